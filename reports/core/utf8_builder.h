#pragma once
// UTF-8 for the reports. Every report text is UTF-16 in memory and UTF-8 in
// its file; the conversion is written once, here, for the text and HTML
// reports' Utf8Builder and for both JSON sinks.
#include <QByteArray>
#include <QIODevice>
#include <QStringView>

#include <string>
#include <string_view>

namespace kestrune {

namespace utf8 {
// The bytes a UTF-8 text of `units` UTF-16 units may take, at most.
constexpr qsizetype max_size(qsizetype units) { return 3 * units; }
// The bytes `text` takes in UTF-8, but for a surrogate pair, which is counted
// six bytes long for the four it takes.
qsizetype size_of(QStringView text);
// Writes `text` in UTF-8 at `out`, which has room for it; returns the end of
// what it wrote. A lone surrogate becomes U+FFFD.
char* write(char* out, QStringView text);
// Long texts go in by pieces, so that the room asked for (max_size) never has
// to be made for the whole text at once.
inline constexpr qsizetype kPieceUnits = 1 << 16;
}  // namespace utf8

// Appends `text` in UTF-8 to a growing QByteArray or std::string.
template <typename Bytes>
void append_as_utf8(Bytes& out, QStringView text) {
    using Size = decltype(out.size());
    while (!text.isEmpty()) {
        qsizetype cut = text.size();
        if (cut > utf8::kPieceUnits) {
            cut = utf8::kPieceUnits;
            // Never split a surrogate pair between two pieces.
            if (text[cut - 1].isHighSurrogate()) --cut;
        }
        const Size old_size = out.size();
        out.resize(old_size + Size(utf8::max_size(cut)));
        char* end = utf8::write(out.data() + old_size, text.first(cut));
        out.resize(Size(end - out.data()));
        text = text.sliced(cut);
    }
}

// `text` in UTF-8 in a string of its own, which takes no more room than the
// text needs (a report's JSON value holds many).
std::string to_utf8_string(QStringView text);

// The UTF-8 of a report as it is made. The text and HTML reports are built
// here rather than in a QString: a report is mostly ASCII, which takes one
// byte a character in UTF-8 against two in UTF-16, and the file wants UTF-8
// anyway. Given a device, the builder writes what it holds to it whenever
// that passes kFlushBytes, so a report of gigabytes takes a few hundred
// kilobytes of memory on its way to the file; without one it grows into one
// buffer that take() hands over.
class Utf8Builder {
public:
    explicit Utf8Builder(qsizetype expected_bytes = 0) { buffer_.reserve(expected_bytes); }
    explicit Utf8Builder(QIODevice& device) : device_(&device) { buffer_.reserve(kFlushBytes + 4096); }

    // A text of the program's own, already UTF-8 (source literals).
    void append_utf8(std::string_view bytes) {
        buffer_.append(bytes.data(), qsizetype(bytes.size()));
        flush_if_full();
    }
    void append(char c) { buffer_.append(c); }
    void append(QStringView text) {
        append_as_utf8(buffer_, text);
        flush_if_full();
    }
    void append_repeated(char c, qsizetype count);
    // Decimal digits, with leading zeros up to `min_digits`.
    void append_number(qint64 value, int min_digits = 0);

    qsizetype size() const { return buffer_.size(); }
    QByteArray take() { return std::move(buffer_); }
    // Writes what is still held to the device (throws std::runtime_error
    // with the device's message when it refuses a write).
    void finish() { flush(); }

    static constexpr qsizetype kFlushBytes = 1 << 16;

private:
    void flush_if_full() {
        if (device_ && buffer_.size() >= kFlushBytes) flush();
    }
    void flush();

    QByteArray buffer_;
    QIODevice* device_ = nullptr;
};

}  // namespace kestrune
