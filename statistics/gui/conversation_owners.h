#pragma once
// The process that owns each TCP and UDP conversation of a live capture of
// this host, for the Conversations window's "Process" column. The capture
// worker's own thread asks for each end of this host as soon as it is first
// seen (LocalSocketWatch); the lookup answers and files the answers on its
// worker; the GUI thread hears once per batch and reads the answers of the
// cells it shows. Nothing of it runs per packet on the GUI thread, and
// nothing blocks it.
#include "socket_owners/local_socket_watch.h"
#include "socket_owners/process_lookup.h"
#include "statistics/conversation_tally.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace kestrune {

class PacketSniffer;

// The column's text of a conversation from the answers for its two ends:
// the one of this host, or both (loopback), "" while neither is answered.
QString conversation_owner_text(const std::optional<SocketOwner>& a, const std::optional<SocketOwner>& b);

class ConversationOwners final : public QObject {
    Q_OBJECT
public:
    explicit ConversationOwners(QObject* parent = nullptr);

    // START, before the worker's thread starts. The answers of the runs
    // before are forgotten; a run on this host (not over ssh) has its
    // packets watched from the worker's thread and shows the column.
    void capture_started(PacketSniffer& sniffer, bool on_this_host);
    // CLEAR: the answers are forgotten, and the column stays only while a
    // live capture of this host still runs (its ends are asked anew).
    void store_cleared();
    // A watch for packets of a source of its own (a benchmark's), which
    // takes `addresses` for this host's when given.
    std::shared_ptr<LocalSocketWatch> start_watch(std::optional<QSet<QString>> addresses = std::nullopt);

    // Whether the TCP/UDP tab shows the column.
    bool shown() const { return _shown; }
    // The column's text for an endpoint pair.
    QString text(const Conversation& conversation) const;

    // Made at the first live capture of this host.
    ProcessLookup* lookup = nullptr;

    // Answers are shown together, at most this often: a scan brings many
    // batches a second, and a table sorted by the column sorts again at each.
    static constexpr int kChangesShownMs = 200;

signals:
    // Answers came, or the column came or went: at most once in
    // kChangesShownMs, however many answers came meanwhile.
    void changed();

private:
    void _change_soon();
    bool _shown = false;
    bool _change_owed = false;
    QPointer<PacketSniffer> _live_run;  // the worker of a live capture of this host
};

}  // namespace kestrune
