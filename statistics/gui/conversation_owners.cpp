/*
 * Ties a live capture's packets to socket lookups and turns the answers into text for a
 * conversation. Starting a capture on this host connects a watch to the sniffer, and the watch
 * feeds the intake of a lookup made on first need. Answers, starts and clears all funnel into one
 * delayed changed() signal, after which text() reads the stored results for both ends.
 */
#include "statistics/gui/conversation_owners.h"

#include "capture/packet_sniffer.h"

#include <QTimer>

namespace kestrune {

QString conversation_owner_text(const std::optional<SocketOwner>& a, const std::optional<SocketOwner>& b) {
    if (!a && !b) return {};
    // Of two ends of this host, one whose socket is gone says nothing the other does not.
    const auto known = [](const std::optional<SocketOwner>& o) {
        return o && o->kind != SocketOwner::Kind::Unknown;
    };
    // At least one end is set here. With `a` absent and `b` Unknown this picks `b`; with `b`
    // absent it picks `a`, even if Unknown, so an empty optional is never dereferenced.
    if (!known(b)) return socket_owner_text(known(a) || !b ? *a : *b);
    if (!known(a)) return socket_owner_text(*b);
    const QString text_a = socket_owner_text(*a), text_b = socket_owner_text(*b);
    return text_a == text_b ? text_a : text_a + QStringLiteral(", ") + text_b;
}

ConversationOwners::ConversationOwners(QObject* parent) : QObject(parent) {}

void ConversationOwners::capture_started(PacketSniffer& sniffer, bool on_this_host) {
    if (lookup) lookup->forget();
    const bool was_shown = _shown;
    _shown = on_this_host;
    _live_run = on_this_host ? &sniffer : nullptr;
    if (on_this_host) {
        // Run on the worker's thread as it hands each packet on, not on the GUI thread.
        connect(
            &sniffer, &PacketSniffer::packet, &sniffer,
            [watch = start_watch()](const PacketEvent& event) { watch->see(event); }, Qt::DirectConnection);
    }
    // Also signalled when the column goes away, hence the earlier value kept in was_shown.
    if (was_shown || _shown) _change_soon();
}

std::shared_ptr<LocalSocketWatch> ConversationOwners::start_watch(std::optional<QSet<QString>> addresses) {
    if (!lookup) {
        lookup = new ProcessLookup(this);
        connect(lookup, &ProcessLookup::answered, this, &ConversationOwners::_change_soon);
    }
    return std::make_shared<LocalSocketWatch>(lookup->intake(), std::move(addresses));
}

void ConversationOwners::store_cleared() {
    // Without a lookup no watch was ever started, so _shown is still false.
    if (!lookup) return;
    lookup->forget();
    _shown = _live_run && _live_run->isRunning();
    _change_soon();
}

QString ConversationOwners::text(const Conversation& conversation) const {
    if (!lookup || conversation.transport.isEmpty()) return {};
    const SocketProtocol protocol = conversation.transport == u"UDP" ? SocketProtocol::Udp
                                                                     : SocketProtocol::Tcp;
    const auto owner = [&](const QString& address, const QString& port) {
        return lookup->result({address, quint16(port.toUInt()), protocol});
    };
    return conversation_owner_text(owner(conversation.address_a, conversation.port_a),
                                   owner(conversation.address_b, conversation.port_b));
}

// Later requests join the pending timer without restarting it, so a steady stream of answers
// cannot postpone the signal.
void ConversationOwners::_change_soon() {
    if (_change_owed) return;
    _change_owed = true;
    QTimer::singleShot(kChangesShownMs, this, [this] {
        // Reset before emitting, so that a change requested by a slot schedules another signal.
        _change_owed = false;
        emit changed();
    });
}

}  // namespace kestrune
