#include "dissect/dump_writer.h"

#include "base/hex_digits.h"
#include "records/address_text.h"

#include <charconv>

namespace kestrune::dissect {
namespace {
constexpr int kIndentWidth = kDumpIndentWidth;
}  // namespace

namespace {
template <typename Out>
void escape_into(Out& out, const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t b = data[i];
        if (b == '\\') {
            out.append("\\\\", 2);
        } else if (b >= 32 && b <= 126) {
            out.push_back(char(b));
        } else {
            const char esc[4] = {'\\', 'x', kLowerHexDigits[b >> 4], kLowerHexDigits[b & 0xF]};
            out.append(esc, 4);
        }
    }
}
}  // namespace

void append_escaped(DumpBuffer& out, const std::uint8_t* data, std::size_t size) {
    escape_into(out, data, size);
}
void append_escaped(std::string& out, const std::uint8_t* data, std::size_t size) {
    escape_into(out, data, size);
}

void DumpBuffer::grow(std::size_t n) {
    std::size_t capacity = capacity_ ? capacity_ * 2 : 4096;
    while (capacity - size_ < n) capacity *= 2;
    std::unique_ptr<char[]> bigger(new char[capacity]);
    if (size_) std::memcpy(bigger.get(), data_.get(), size_);
    data_ = std::move(bigger);
    capacity_ = capacity;
}


DumpLine& DumpLine::num(std::uint64_t value) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    w_.out_.append(buf, std::size_t(r.ptr - buf));
    return *this;
}

DumpLine& DumpLine::snum(std::int64_t value) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    w_.out_.append(buf, std::size_t(r.ptr - buf));
    return *this;
}

DumpLine& DumpLine::hex(std::uint64_t value, int digits) {
    char buf[20];
    int n = 0;
    buf[n++] = '0';
    buf[n++] = 'x';
    if (digits > 16) digits = 16;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) buf[n++] = kLowerHexDigits[(value >> shift) & 0xF];
    w_.out_.append(buf, std::size_t(n));
    return *this;
}

DumpLine& DumpLine::hex_bytes(const std::uint8_t* data, std::size_t size) {
    if (!data) return text("(not captured)");
    char* out = w_.out_.tail(2 * size);
    for (std::size_t i = 0; i < size; ++i) {
        out[2 * i] = kLowerHexDigits[data[i] >> 4];
        out[2 * i + 1] = kLowerHexDigits[data[i] & 0xF];
    }
    w_.out_.commit(2 * size);
    return *this;
}

DumpLine& DumpLine::escaped(const std::uint8_t* data, std::size_t size) {
    if (!data) return text("(not captured)");
    append_escaped(w_.out_, data, size);
    return *this;
}

DumpLine& DumpLine::ipv4(const std::uint8_t* address) {
    if (!address) return text("(not captured)");
    char buf[kIpv4TextMax];
    w_.out_.append(buf, format_ipv4(address, buf));
    return *this;
}

DumpLine& DumpLine::ipv6(const std::uint8_t* address) {
    if (!address) return text("(not captured)");
    char buf[kIpv6TextMax];
    w_.out_.append(buf, format_ipv6(address, buf));
    return *this;
}

DumpLine& DumpLine::mac(const std::uint8_t* address) {
    if (!address) return text("(not captured)");
    char buf[kMacTextLength + 1];
    w_.out_.append(buf, format_mac(address, buf));
    return *this;
}

DumpLine& DumpLine::named(const char* name, std::uint64_t value, int digits) {
    text(name ? name : "Unknown").text(" (");
    if (digits > 0)
        hex(value, digits);
    else
        num(value);
    return text(")");
}

DumpLine& DumpLine::bytes_count(std::uint64_t count) {
    return num(count).text(count == 1 ? " byte" : " bytes");
}

void DumpWriter::indent(int extra) {
    const std::size_t n = std::size_t((indent_ + extra) * kIndentWidth);
    std::memset(out_.tail(n), ' ', n);
    out_.commit(n);
}

void DumpWriter::heading(std::string_view title) {
    indent(0);
    out_.append(title);
    out_.push_back('\n');
}

void DumpWriter::heading_truncated(std::string_view title, std::size_t captured, std::size_t needed) {
    indent(0);
    out_.append(title);
    out_.append(" (truncated: ");
    DumpLine(*this).num(captured).text(" of ").num(needed).text(" header bytes captured)");
}

void DumpWriter::heading_malformed(std::string_view title, std::string_view why) {
    indent(0);
    out_.append(title);
    out_.append(" (malformed: ");
    DumpLine(*this).text(why).text(")");
}

DumpLine DumpWriter::heading_line() {
    indent(0);
    return DumpLine(*this);
}

DumpLine DumpWriter::line(std::string_view name) {
    // Indent, name and ": " in one reservation: this runs for every field.
    const std::size_t spaces = std::size_t((indent_ + 1) * kIndentWidth);
    char* out = out_.tail(spaces + name.size() + 2);
    std::memset(out, ' ', spaces);
    std::memcpy(out + spaces, name.data(), name.size());
    out[spaces + name.size()] = ':';
    out[spaces + name.size() + 1] = ' ';
    out_.commit(spaces + name.size() + 2);
    return DumpLine(*this);
}

void DumpWriter::note(std::string_view ascii) {
    indent(1);
    out_.append(ascii);
    out_.push_back('\n');
}

void DumpWriter::field_flags(std::string_view name, std::uint32_t value, int digits,
                             const FlagName* names, std::size_t count) {
    DumpLine l = line(name);
    l.hex(value, digits).text(" (");
    bool any = false;
    for (std::size_t i = 0; i < count; ++i) {
        if (!(value & names[i].bit)) continue;
        if (any) l.text(", ");
        l.text(names[i].name);
        any = true;
    }
    l.text(any ? ")" : "none)");
}

void DumpWriter::field_checksum(std::string_view name, std::uint16_t value, bool verified,
                                bool correct, std::uint16_t expected, std::string_view why_not) {
    DumpLine l = line(name);
    l.hex(value, 4);
    if (!verified) {
        l.text(" (not verified");
        if (!why_not.empty()) l.text(": ").text(why_not);
        l.text(")");
    } else if (correct) {
        l.text(" (correct)");
    } else {
        l.text(" (incorrect, should be ").hex(expected, 4).text(")");
    }
}

}  // namespace kestrune::dissect
