#pragma once
// Which application each TCP and UDP conversation carries, by nDPI's deep
// packet inspection, as nDPI is meant to be used: a flow of its own per
// conversation, fed the conversation's first packets only (both ways), let
// go as soon as nDPI has decided and has nothing more to learn, or after
// kPacketsPerConversation packets, when it is asked to guess. Only the
// innermost TCP or UDP layer of a frame is inspected (the conversation inside
// a tunnel, not the tunnel's). nDPI reads the frame's bytes from the IP
// header on, no further than the capture holds.
//
// Not thread-safe: one detector is fed from one thread at a time.
#include "dissect/byte_reader.h"
#include "dissect/layer_list.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

namespace kestrune::applications {

// The results alone, cheap to copy (implicitly shared) and to read on
// another thread: a conversation's application as nDPI names it
// ("TLS.Google", "DNS", "HTTP"), found by conversation_key().
class ApplicationTable {
public:
    // Empty when nDPI found none (or the conversation is not decided yet).
    QString application_of(const QString& conversation_key) const;
    qsizetype size() const { return _of.size(); }
    // Every application found, in the order first found.
    const QStringList& applications() const { return _names; }
    // Conversations whose result was not kept: the table was full.
    qint64 left_out() const { return _left_out; }
    std::size_t memory_bytes() const;

private:
    friend class ApplicationDetector;
    static constexpr quint16 kNone = 0xFFFF;
    bool decided(const QString& key) const { return _of.contains(key); }
    // An empty `application`: decided, and nDPI found none (so the
    // conversation is not inspected again).
    void set(const QString& key, const QString& application, qsizetype capacity);
    QHash<QString, quint16> _of;  // index into _names, or kNone
    QStringList _names;
    qint64 _left_out = 0;
};

class ApplicationDetector {
public:
    static constexpr int kPacketsPerConversation = 24;
    // Flows still being inspected at once; a scan's millions of one-packet
    // conversations past it are not inspected (and counted as left out).
    static constexpr qsizetype kMaxOpenFlows = 20000;
    // Conversations whose result is kept.
    static constexpr qsizetype kMaxResults = 1000000;

    ApplicationDetector();
    ~ApplicationDetector();
    ApplicationDetector(const ApplicationDetector&) = delete;
    ApplicationDetector& operator=(const ApplicationDetector&) = delete;

    // Whether nDPI could be set up (it is at the first frame, or here); a
    // detector that is not finds nothing.
    bool available();
    // One frame, seen at `time_ms`.
    void add(const dissect::LayerList& layers, const dissect::ByteReader& frame, std::int64_t time_ms);
    // The capture ended: every conversation still open is decided now, on
    // what was seen of it (nDPI guesses from the ports where it must).
    void finish();
    // Forgets every flow and result, and lets nDPI's tables go.
    void clear();
    // Forgets every flow and result, keeping nDPI's tables for the next
    // capture (a fuzzer's inputs, one after another).
    void forget_flows();

    const ApplicationTable& table() const { return _table; }
    // Open flows left out at kMaxOpenFlows.
    qint64 flows_left_out() const { return _flows_left_out; }
    std::size_t memory_bytes() const;

    // "nDPI 4.2.0 (...)": the library in use.
    static QString library_version();

private:
    struct Flow;
    struct Module;
    bool _set_up();
    void _decide(const QString& key, Flow& flow, bool give_up);
    std::unique_ptr<Module> _module;
    QHash<QString, std::shared_ptr<Flow>> _open;
    ApplicationTable _table;
    qint64 _flows_left_out = 0;
    std::size_t _module_bytes = 0;  // nDPI's own tables
};

}  // namespace kestrune::applications
