#pragma once
// Which packets an export takes, as the Wireshark GUI's packet range picks
// them: all of them, the selected one, or a range of packet numbers written
// "1-10,15" ("-5" from the first, "20-" to the last); each either among the
// packets captured or only among those displayed. A packet's number is its
// 1-based place in capture order, the number the packet list shows.
#include "records/displayed_rows.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace kestrune {

class PacketRange {
public:
    // The ranges of `text`, or why it is none: "expected a packet number or
    // a range at \"x\"", "the range 9-3 ends before it begins".
    static std::variant<PacketRange, QString> parse(const QString& text);
    bool contains(std::uint64_t number) const;

private:
    struct Span {
        std::uint64_t first, last;
    };
    std::vector<Span> _spans;
};

enum class PacketScope { All, Selected, Range };

struct PacketPick {
    PacketScope scope = PacketScope::All;
    bool displayed_only = true;                // "Displayed", else "Captured"
    std::optional<std::uint32_t> selected;     // the store row of the selected packet
    std::optional<PacketRange> range;          // for PacketScope::Range
};

// The store rows the pick takes, in capture order, of `held` rows of which
// `displayed` are shown.
std::vector<std::uint32_t> picked_rows(const PacketPick& pick, const DisplayedRows& displayed, std::size_t held);

}  // namespace kestrune
