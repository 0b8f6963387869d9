/*
 * Reads a typed packet range into inclusive spans of packet numbers, and turns an export's choice
 * into store rows. Spans stay as written, unsorted and possibly overlapping, because they are only
 * tested for membership. Rows count from 0 and packet numbers from 1, so one is added to a row
 * before the range is asked. Parsing stops at the first bad part and returns a message in place of
 * a range.
 */
#include "records/packet_range.h"

#include <QStringList>

#include <algorithm>
#include <limits>

namespace kestrune {
namespace {

// Zero is refused because numbering starts at 1; empty text, stray characters and values beyond 64
// bits fail the conversion itself.
std::optional<std::uint64_t> packet_number(const QString& text) {
    bool ok = false;
    const qulonglong value = text.trimmed().toULongLong(&ok);
    if (!ok || value == 0) return std::nullopt;
    return value;
}

}  // namespace

std::variant<PacketRange, QString> PacketRange::parse(const QString& text) {
    PacketRange range;
    const QStringList parts = text.split(QLatin1Char(','));
    for (const QString& raw : parts) {
        const QString part = raw.trimmed();
        const auto bad = [&part] {
            return QStringLiteral("expected a packet number or a range at \"%1\"").arg(part);
        };
        if (part.isEmpty()) {
            // Splitting an empty text still gives one empty part, so it gets its own message,
            // while the gap in "1,,3" is a bad part.
            if (parts.size() == 1) return QStringLiteral("no packet number given");
            return bad();
        }
        const qsizetype dash = part.indexOf(QLatin1Char('-'));
        Span span{};
        if (dash < 0) {
            const auto number = packet_number(part);
            if (!number) return bad();
            span = {*number, *number};
        } else {
            const QString from = part.left(dash).trimmed();
            const QString to = part.mid(dash + 1).trimmed();
            // An open end takes the extreme: "-5" becomes 1 to 5, and "20-" runs to the largest
            // 64-bit number. A lone "-" has neither end and is refused below. Only the first dash
            // splits, so "1-2-3" leaves "2-3", which is no number.
            const auto first = from.isEmpty() ? std::optional<std::uint64_t>(1) : packet_number(from);
            const auto last = to.isEmpty() ? std::optional(std::numeric_limits<std::uint64_t>::max())
                                           : packet_number(to);
            if (!first || !last || (from.isEmpty() && to.isEmpty())) return bad();
            if (*last < *first) return QStringLiteral("the range %1 ends before it begins").arg(part);
            span = {*first, *last};
        }
        range._spans.push_back(span);
    }
    return range;
}

bool PacketRange::contains(std::uint64_t number) const {
    return std::any_of(_spans.begin(), _spans.end(),
                       [number](const Span& span) { return number >= span.first && number <= span.last; });
}

std::vector<std::uint32_t> picked_rows(const PacketPick& pick, const DisplayedRows& displayed, std::size_t held) {
    std::vector<std::uint32_t> rows;
    const auto shown = [&](std::uint32_t row) {
        return !pick.displayed_only || displayed.position_of(row, held).has_value();
    };
    switch (pick.scope) {
        case PacketScope::Selected:
            // A selection at or past `held` gives no row, nor does a hidden one when only
            // displayed packets are wanted.
            if (pick.selected && *pick.selected < held && shown(*pick.selected)) rows.push_back(*pick.selected);
            return rows;
        case PacketScope::All:
        case PacketScope::Range:
            break;
    }
    const auto wanted = [&](std::uint32_t row) {
        // A Range pick without a range takes nothing. Widening before adding one keeps the highest
        // 32-bit row from wrapping to 0.
        return pick.scope != PacketScope::Range || (pick.range && pick.range->contains(std::uint64_t(row) + 1));
    };
    if (pick.displayed_only) {
        const std::size_t count = displayed.count(held);
        for (std::size_t position = 0; position < count; ++position) {
            const std::uint32_t row = displayed.store_row(position);
            if (wanted(row)) rows.push_back(row);
        }
        return rows;
    }
    for (std::size_t row = 0; row < held; ++row)
        if (wanted(std::uint32_t(row))) rows.push_back(std::uint32_t(row));
    return rows;
}

}  // namespace kestrune
