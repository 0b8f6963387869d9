#include "reports/core/utf8_builder.h"

#include <charconv>

namespace kestrune {
namespace {
// Long texts go in by pieces, so that the room the encoder asks for (three
// bytes a UTF-16 unit) never has to be reserved for the whole text at once.
constexpr qsizetype kChunkUnits = 1 << 16;
}  // namespace

void Utf8Builder::append_chunk(QStringView text) {
    const qsizetype old_size = buffer_.size();
    buffer_.resize(old_size + encoder_.requiredSpace(text.size()));
    char* end = encoder_.appendToBuffer(buffer_.data() + old_size, text);
    buffer_.resize(end - buffer_.constData());
}

void Utf8Builder::append(QStringView text) {
    while (text.size() > kChunkUnits) {
        qsizetype cut = kChunkUnits;
        // Never split a surrogate pair between two pieces.
        if (text[cut - 1].isHighSurrogate()) --cut;
        append_chunk(text.first(cut));
        text = text.sliced(cut);
    }
    if (!text.isEmpty()) append_chunk(text);
}

void Utf8Builder::append_repeated(char c, qsizetype count) {
    if (count > 0) buffer_.append(count, c);
}

void Utf8Builder::append_number(qint64 value, int min_digits) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    const qsizetype length = result.ptr - digits;
    if (value >= 0) append_repeated('0', min_digits - length);
    buffer_.append(digits, length);
}

}  // namespace kestrune
