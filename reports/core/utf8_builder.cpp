/*
 * Converts UTF-16 to UTF-8 and gathers report text in a buffer, which is emptied into the device
 * if there is one.
 */
#include "reports/core/utf8_builder.h"

#include "reports/core/atomic_file.h"

#include <QStringConverter>

#include <charconv>

namespace kestrune {

// Every unit at or above 0x80 and at or above 0x800 adds a byte.
qsizetype utf8::size_of(QStringView text) {
    qsizetype extra = 0;
    for (const QChar c : text) extra += qsizetype(c.unicode() >= 0x80) + qsizetype(c.unicode() >= 0x800);
    return text.size() + extra;
}

char* utf8::write(char* out, QStringView text) {
    // Stateless, so a call keeps no half of a surrogate pair for the next one.
    QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    return encoder.appendToBuffer(out, text);
}

std::string to_utf8_string(QStringView text) {
    std::string out(size_t(utf8::size_of(text)), '\0');
    // Cuts the surplus: a surrogate pair was given six bytes but fills four.
    out.resize(size_t(utf8::write(out.data(), text) - out.data()));
    return out;
}

void Utf8Builder::append_repeated(char c, qsizetype count) {
    if (count > 0) buffer_.append(count, c);
    flush_if_full();
}

void Utf8Builder::flush() {
    if (!device_ || buffer_.isEmpty()) return;
    write_all(*device_, buffer_);
    // Keeps the reserved capacity for the next fill.
    buffer_.resize(0);
}

void Utf8Builder::append_number(qint64 value, int min_digits) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    const qsizetype length = result.ptr - digits;
    // 7 with four digits becomes 0007; a longer number makes the count negative, which adds
    // nothing.
    if (value >= 0) append_repeated('0', min_digits - length);
    buffer_.append(digits, length);
}

}  // namespace kestrune
