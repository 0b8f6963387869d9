/*
 * Answers a find request in two stages: PacketMatcher::make checks the query once and prepares
 * what its mode needs, then find_packet walks the displayed positions, maps each to a store row
 * and asks matches about it. The mode picks the test: a compiled filter, a text search in the
 * layer dump, or a byte search in the frame. A query that cannot be prepared comes back as a
 * message instead of a matcher.
 */
#include "display_filter/packet_find.h"

#include "display_filter/store_matches.h"

#include <QRegularExpression>

namespace kestrune {
namespace {

std::optional<QByteArray> hex_bytes(const QString& text) {
    // "00 1a ff", "001aff", "00:1a:ff" as Wireshark takes them.
    QString digits = text;
    // Separators go wherever they stand, so only the total digit count matters: "0 01a" gives 00
    // 1a, while "1a f" has three digits and is refused.
    digits.remove(QRegularExpression(QStringLiteral("[\\s:.-]")));
    if (digits.isEmpty() || digits.size() % 2 != 0) return std::nullopt;
    static const QRegularExpression only_hex(QStringLiteral("^[0-9A-Fa-f]+$"));
    if (!only_hex.match(digits).hasMatch()) return std::nullopt;
    return QByteArray::fromHex(digits.toLatin1());
}

// Folds ASCII letters only, so bytes of 0x80 and up, such as those of accented letters in UTF-8,
// still have to match exactly.
QByteArray lowered(QByteArrayView bytes) {
    QByteArray copy(bytes.data(), bytes.size());
    for (char& c : copy)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return copy;
}

}  // namespace

std::variant<PacketMatcher, QString> PacketMatcher::make(const FindQuery& query) {
    PacketMatcher matcher;
    matcher._mode = query.mode;
    matcher._case_sensitive = query.case_sensitive;
    switch (query.mode) {
        case FindMode::DisplayFilter: {
            auto compiled = display_filter::DisplayFilter::compile(query.text);
            if (auto* error = std::get_if<display_filter::FilterError>(&compiled)) return error->message;
            matcher._filter = std::get<display_filter::DisplayFilter>(std::move(compiled));
            if (matcher._filter.empty()) return QStringLiteral("nothing to find");
            return matcher;
        }
        case FindMode::LayerText:
            if (query.text.isEmpty()) return QStringLiteral("nothing to find");
            matcher._text = query.text;
            return matcher;
        case FindMode::FrameString:
            if (query.text.isEmpty()) return QStringLiteral("nothing to find");
            matcher._bytes = query.case_sensitive ? query.text.toUtf8() : lowered(query.text.toUtf8());
            return matcher;
        case FindMode::FrameHex:
            if (auto bytes = hex_bytes(query.text)) {
                matcher._bytes = *bytes;
                // matches lowers the frame when case does not count; a needle byte 0x41 would then
                // face 0x61 and be missed, so a hex search is forced to exact bytes.
                matcher._case_sensitive = true;
                return matcher;
            }
            return QStringLiteral("expected hex bytes such as 00 1a ff, not \"%1\"").arg(query.text);
    }
    return QStringLiteral("nothing to find");
}

bool PacketMatcher::matches(const PacketStore& store, std::uint32_t row) const {
    if (row >= std::uint32_t(store.size())) return false;
    switch (_mode) {
        case FindMode::DisplayFilter: return display_filter::matches_store_row(store, _filter, row);
        case FindMode::LayerText:
            return store.payloads.at(row).layers_text().contains(
                _text, _case_sensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
        case FindMode::FrameString:
        case FindMode::FrameHex: {
            const PacketPayloadList::FrameView frame = store.payloads.frame_at(row);
            if (frame.unreadable) return false;
            if (_case_sensitive) return frame.bytes.indexOf(_bytes) >= 0;
            return QByteArrayView(lowered(frame.bytes)).indexOf(_bytes) >= 0;
        }
    }
    return false;
}

FindOutcome find_packet(const PacketStore& store, const DisplayedRows& shown, std::optional<std::size_t> from,
                        bool backward, const PacketMatcher& matcher, const std::atomic_bool* cancel,
                        const std::function<void(std::size_t asked)>& progress) {
    FindOutcome outcome;
    const std::size_t count = shown.count(std::size_t(store.size()));
    if (count == 0) return outcome;
    // A pick past the end, say position 7 of 5, counts as no pick, and `wrapped` then stays false.
    if (from && *from >= count) from.reset();
    // Without a pick the search begins at the first (last) packet, which is
    // then the first asked, not the last.
    const std::size_t start = from ? *from : (backward ? 0 : count - 1);
    for (std::size_t step = 1; step <= count; ++step) {
        if (step % 1024 == 0) {
            if (cancel && cancel->load(std::memory_order_relaxed)) {
                outcome.cancelled = true;
                return outcome;
            }
            if (progress) progress(step);
        }
        // Adding `count` before subtracting keeps the unsigned value from going below zero: with 5
        // shown, start 1 and step 3, backward gives (1 + 5 - 3) % 5 = 3. At step 5 the remainder
        // is 0, which lands on the start itself.
        const std::size_t position = backward ? (start + count - step % count) % count : (start + step) % count;
        if (matcher.matches(store, shown.store_row(position))) {
            outcome.position = position;
            // Forward from 3, a hit at 1 or at 3 itself counts as wrapped; a hit at 4 does not.
            outcome.wrapped = from && (backward ? position >= start : position <= start);
            return outcome;
        }
    }
    return outcome;
}

}  // namespace kestrune
