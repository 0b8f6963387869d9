#pragma once
// Builds the layer dump as ASCII text: heading lines, indented "Name: value"
// lines, numbers, hexadecimal and addresses, and bytes from the wire escaped
// so that no packet can put a control character into a view, the clipboard
// or a report. It appends to one std::string (reserved once per dump) and
// never formats through streams, which keeps a dump cheap enough to build for
// every captured frame.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrune::dissect {

// Appends `size` wire bytes: printable ASCII as itself, the backslash as
// "\\", every other byte as "\xNN", so the escaping cannot be forged.
void append_escaped(std::string& out, const std::uint8_t* data, std::size_t size);

class DumpWriter;

// One "Name: value" line; the line feed goes out when the Line ends.
class DumpLine {
public:
    explicit DumpLine(DumpWriter& writer) : w_(writer) {}
    DumpLine(const DumpLine&) = delete;
    DumpLine& operator=(const DumpLine&) = delete;
    ~DumpLine();

    DumpLine& text(std::string_view ascii);  // our own text, never wire bytes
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
    explicit DumpWriter(std::string& out) : out_(out) {}

    std::string& out() { return out_; }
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
    std::string& out_;
    int indent_ = 0;
};

}  // namespace kestrune::dissect
