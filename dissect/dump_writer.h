#pragma once
// Builds the layer dump as ASCII text: heading lines, indented "Name: value"
// lines, numbers, hexadecimal and addresses, and bytes from the wire escaped
// so that no packet can put a control character into a view, the clipboard
// or a report. It appends to one DumpBuffer (kept by the caller from frame to
// frame) and never formats through streams, which keeps a dump cheap enough
// to build for every captured frame.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace kestrune::dissect {

// A growable run of ASCII characters whose appends are inline and whose
// storage survives clear(), so a worker that dumps frame after frame
// allocates only when a dump outgrows every one before it.
class DumpBuffer {
public:
    void clear() { size_ = 0; }
    const char* data() const { return data_.get(); }
    std::size_t size() const { return size_; }

    // Room for `n` more characters; write them, then commit(n).
    // Never null, even for n == 0 (the C library's copies demand that).
    char* tail(std::size_t n) {
        if (capacity_ - size_ <= n) grow(n + 1);
        return data_.get() + size_;
    }
    void commit(std::size_t n) { size_ += n; }
    void append(const char* text, std::size_t n) {
        if (n == 0) return;
        std::memcpy(tail(n), text, n);
        size_ += n;
    }
    void append(std::string_view text) { append(text.data(), text.size()); }
    // A text whose length the compiler knows: the copy becomes a few moves.
    template <std::size_t N>
    void append_fixed(const char* text) {
        std::memcpy(tail(N), text, N);
        size_ += N;
    }
    void push_back(char c) {
        *tail(1) = c;
        ++size_;
    }
    void pop_back() {
        if (size_) --size_;
    }

private:
    void grow(std::size_t n);
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Appends `size` wire bytes: printable ASCII as itself, the backslash as
// "\\", every other byte as "\xNN", so the escaping cannot be forged.
void append_escaped(DumpBuffer& out, const std::uint8_t* data, std::size_t size);
void append_escaped(std::string& out, const std::uint8_t* data, std::size_t size);

class DumpWriter;

// One "Name: value" line; the line feed goes out when the Line ends.
class DumpLine {
public:
    explicit DumpLine(DumpWriter& writer) : w_(writer) {}
    DumpLine(const DumpLine&) = delete;
    DumpLine& operator=(const DumpLine&) = delete;
    inline ~DumpLine();

    inline DumpLine& text(std::string_view ascii);  // our own text, never wire bytes
    template <std::size_t N>
    DumpLine& text(const char (&ascii)[N]);
    DumpLine& num(std::uint64_t value);
    DumpLine& snum(std::int64_t value);
    DumpLine& hex(std::uint64_t value, int digits);  // "0x" and `digits` lower-case digits
    DumpLine& hex_bytes(const std::uint8_t* data, std::size_t size);  // "0a1b2c..."
    DumpLine& escaped(const std::uint8_t* data, std::size_t size);
    DumpLine& ipv4(const std::uint8_t* address);
    DumpLine& ipv6(const std::uint8_t* address);
    DumpLine& mac(const std::uint8_t* address);
    // "Name (0x0800)" or, for an unnamed value, "Unknown (0x0800)"; digits 0 gives decimal.
    DumpLine& named(const char* name, std::uint64_t value, int digits);
    DumpLine& bytes_count(std::uint64_t count);  // "12 bytes" / "1 byte"

private:
    DumpWriter& w_;
};

struct FlagName {
    std::uint32_t bit;
    const char* name;
};

class DumpWriter {
public:
    explicit DumpWriter(DumpBuffer& out) : out_(out) {}

    DumpBuffer& out() { return out_; }
    void indent_in() { ++indent_; }
    void indent_out() { --indent_; }

    // A layer's heading at the current indent.
    void heading(std::string_view title);
    // A heading that says the header was cut short by the capture.
    void heading_truncated(std::string_view title, std::size_t captured, std::size_t needed);
    // A heading for a header whose fields contradict each other; `why` is ours.
    void heading_malformed(std::string_view title, std::string_view why);
    // Starts a line at heading depth (payload and trailer lengths).
    DumpLine heading_line();
    // Starts one field line one level below the current heading.
    DumpLine line(std::string_view name);
    // The same for a literal name: this runs for every field of every frame,
    // so the indent and the name are copied with sizes the compiler knows.
    template <std::size_t N>
    DumpLine line(const char (&name)[N]);
    // A free note line at field depth (our own text).
    void note(std::string_view ascii);

    // Common field shapes.
    void field_num(std::string_view name, std::uint64_t value) { line(name).num(value); }
    void field_hex(std::string_view name, std::uint64_t value, int digits) {
        line(name).hex(value, digits);
    }
    void field_named(std::string_view name, const char* symbol, std::uint64_t value, int digits) {
        line(name).named(symbol, value, digits);
    }
    // "Flags: 0x12 (SYN, ACK)" with the names of the set bits, or "(none)".
    void field_flags(std::string_view name, std::uint32_t value, int digits,
                     const FlagName* names, std::size_t count);
    // "Checksum: 0x1c46 (correct)" / "(incorrect, should be 0x1c47)" / "(not verified, why)".
    void field_checksum(std::string_view name, std::uint16_t value, bool verified, bool correct,
                        std::uint16_t expected, std::string_view why_not = {});

private:
    friend class DumpLine;
    void indent(int extra);
    DumpBuffer& out_;
    int indent_ = 0;
};

inline constexpr int kDumpIndentWidth = 4;
inline constexpr std::size_t kFastIndent = 16;  // four levels
inline constexpr char kSpaces[kFastIndent + 1] = "                ";

template <std::size_t N>
DumpLine DumpWriter::line(const char (&name)[N]) {
    const std::size_t spaces = std::size_t((indent_ + 1) * kDumpIndentWidth);
    if (spaces > kFastIndent) return line(std::string_view(name, N - 1));
    char* out = out_.tail(kFastIndent + N + 1);
    std::memcpy(out, kSpaces, kFastIndent);
    std::memcpy(out + spaces, name, N - 1);
    out[spaces + N - 1] = ':';
    out[spaces + N] = ' ';
    out_.commit(spaces + N + 1);
    return DumpLine(*this);
}

template <std::size_t N>
DumpLine& DumpLine::text(const char (&ascii)[N]) {
    w_.out_.append_fixed<N - 1>(ascii);
    return *this;
}

inline DumpLine::~DumpLine() { w_.out_.push_back('\n'); }
inline DumpLine& DumpLine::text(std::string_view ascii) {
    w_.out_.append(ascii);
    return *this;
}

}  // namespace kestrune::dissect
