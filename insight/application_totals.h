#pragma once
// The Protocol Hierarchy window's Applications tab: the TCP and UDP
// conversations of each application nDPI named, and their packets and bytes,
// most packets first (then by name). Conversations nDPI named none of are
// left out.
#include "applications/application_detector.h"
#include "statistics/conversation_tally.h"

#include <QString>

#include <vector>

namespace kestrune {

struct ApplicationTotal {
    QString application;
    qint64 conversations = 0;
    TrafficTotals traffic;
};

std::vector<ApplicationTotal> application_totals(const ConversationList& port_pairs,
                                                 const applications::ApplicationTable& applications);

}  // namespace kestrune
