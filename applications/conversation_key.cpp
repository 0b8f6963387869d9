#include "applications/conversation_key.h"

namespace kestrune::applications {

QString conversation_key(const QString& transport, const QString& address_a, quint16 port_a,
                         const QString& address_b, quint16 port_b) {
    const int order = QString::compare(address_a, address_b);
    const bool a_first = order < 0 || (order == 0 && port_a <= port_b);
    const QString& low = a_first ? address_a : address_b;
    const QString& high = a_first ? address_b : address_a;
    const quint16 low_port = a_first ? port_a : port_b, high_port = a_first ? port_b : port_a;
    return transport + u' ' + low + u' ' + QString::number(low_port) + u' ' + high + u' ' +
           QString::number(high_port);
}

}  // namespace kestrune::applications
