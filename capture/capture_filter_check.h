#pragma once
// A capture filter (tcpdump's syntax) checked before any capture starts, so
// that a mistyped expression is refused at start-up rather than at each
// START. The capture helper compiles it again for the real interface.
#include <QString>

#include <optional>

namespace kestrune {

// libpcap's message for an expression it cannot compile (for an Ethernet
// link, the common case), or absent when it compiles. Absent too when
// libpcap cannot be loaded: live capture is then unavailable anyway.
std::optional<QString> capture_filter_problem(const QString& expression);

}  // namespace kestrune
