#pragma once
// One key for a TCP or UDP conversation whichever way its packets go: the
// transport and its two ends, the lower end (by address text, then port)
// first. The tally's entries, a frame's innermost ports and nDPI's results
// meet on it.
#include <QString>

namespace kestrune::applications {

QString conversation_key(const QString& transport, const QString& address_a, quint16 port_a,
                         const QString& address_b, quint16 port_b);

}  // namespace kestrune::applications
