#pragma once
// Edit, Find Packet as the Wireshark GUI has it: the next (or previous)
// packet shown that a display filter matches, whose layer dump holds a
// string, or whose frame bytes hold a string or a sequence of hex bytes. The
// search starts after the packet picked and wraps past the last (or first)
// packet shown. Pure code over a copy of the store (PacketStore::for_reading)
// and of what is shown, so it runs on a worker and can be called off.
#include "display_filter/display_filter.h"
#include "records/displayed_rows.h"
#include "records/packet_store.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <variant>

namespace kestrune {

enum class FindMode { DisplayFilter, LayerText, FrameString, FrameHex };

struct FindQuery {
    FindMode mode = FindMode::DisplayFilter;
    QString text;
    bool case_sensitive = false;  // for the string modes
};

// A query made ready to ask frame after frame.
class PacketMatcher {
public:
    // Why the query finds nothing: the display filter's message, "expected
    // hex bytes such as 00 1a ff, not \"xyz\"", "nothing to find".
    static std::variant<PacketMatcher, QString> make(const FindQuery& query);
    bool matches(const PacketStore& store, std::uint32_t row) const;

private:
    FindMode _mode = FindMode::DisplayFilter;
    display_filter::DisplayFilter _filter;
    QString _text;
    QByteArray _bytes;  // the frame modes' needle; lower case when the case does not count
    bool _case_sensitive = false;
};

struct FindOutcome {
    std::optional<std::size_t> position;  // where among the packets shown; none: not found
    bool wrapped = false;                 // found only past the end (or the start)
    bool cancelled = false;
};

// The first position after `from` (before it, with `backward`) among the
// `shown` packets that `matcher` matches, wrapping around; `from` none starts
// at the first (last) packet. `from` itself is asked last. `progress` hears
// how many packets were asked, now and then.
FindOutcome find_packet(const PacketStore& store, const DisplayedRows& shown, std::optional<std::size_t> from,
                        bool backward, const PacketMatcher& matcher, const std::atomic_bool* cancel = nullptr,
                        const std::function<void(std::size_t asked)>& progress = {});

}  // namespace kestrune
