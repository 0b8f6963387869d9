/*
 * Sums conversation traffic per application in a single pass. Each conversation is looked up by
 * its transport, addresses and ports, and a hash from application to row position finds the total
 * to add to. Sorting comes last, as it moves the rows those positions refer to.
 */
#include "insight/application_totals.h"

#include "applications/conversation_key.h"

#include <QHash>

#include <algorithm>

namespace kestrune {

std::vector<ApplicationTotal> application_totals(const ConversationList& port_pairs,
                                                 const applications::ApplicationTable& applications) {
    std::vector<ApplicationTotal> totals;
    if (applications.applications().isEmpty()) return totals;
    QHash<QString, std::size_t> index;
    for (const Conversation& c : port_pairs) {
        const QString application = applications.application_of(applications::conversation_key(
            c.transport, c.address_a, c.port_a.toUShort(), c.address_b, c.port_b.toUShort()));
        if (application.isEmpty()) continue;
        auto found = index.find(application);
        if (found == index.end()) {
            // The size before the push is the new row's position, 0 for the first application. It
            // survives a reallocation of the vector, which a pointer would not.
            found = index.insert(application, totals.size());
            totals.push_back({application, 0, {}});
        }
        ApplicationTotal& total = totals[*found];
        ++total.conversations;
        total.traffic.packets += c.total().packets;
        total.traffic.bytes += c.total().bytes;
    }
    std::sort(totals.begin(), totals.end(), [](const ApplicationTotal& a, const ApplicationTotal& b) {
        return a.traffic.packets != b.traffic.packets ? a.traffic.packets > b.traffic.packets
                                                      : a.application < b.application;
    });
    return totals;
}

}  // namespace kestrune
