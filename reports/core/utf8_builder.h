#pragma once
// One growing UTF-8 buffer for a whole report. The text and HTML reports are
// built here rather than in a QString: a report is mostly ASCII, which takes
// one byte a character in UTF-8 against two in UTF-16, and the file wants
// UTF-8 anyway, so the buffer is written out as it stands.
#include <QByteArray>
#include <QStringConverter>
#include <QStringView>

#include <string_view>

namespace kestrune {

class Utf8Builder {
public:
    explicit Utf8Builder(qsizetype expected_bytes = 0) { buffer_.reserve(expected_bytes); }

    // A text of the program's own, already UTF-8 (source literals).
    void append_utf8(std::string_view bytes) { buffer_.append(bytes.data(), qsizetype(bytes.size())); }
    void append(char c) { buffer_.append(c); }
    void append(QStringView text);
    void append_repeated(char c, qsizetype count);
    // Decimal digits, with leading zeros up to `min_digits`.
    void append_number(qint64 value, int min_digits = 0);

    qsizetype size() const { return buffer_.size(); }
    QByteArray take() { return std::move(buffer_); }

private:
    void append_chunk(QStringView text);

    QByteArray buffer_;
    QStringEncoder encoder_{QStringEncoder::Utf8, QStringConverter::Flag::Stateless};
};

}  // namespace kestrune
