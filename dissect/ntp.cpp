// NTP (RFC 5905): the 48-byte header and its four timestamps.
#include "dissect/protocols.h"

#include <cstdio>
#include <ctime>

namespace kestrune::dissect {
namespace {

constexpr std::uint32_t kHeader = 48;
// Seconds from the NTP era (1900) to the Unix epoch (1970).
constexpr std::int64_t kNtpToUnix = 2208988800;

// The mask keeps the index within the eight names for any argument, so the result is not null.
const char* mode_name(unsigned mode) {
    static constexpr const char* kNames[] = {"Reserved",  "Symmetric active", "Symmetric passive",
                                             "Client",    "Server",           "Broadcast",
                                             "Control",   "Private"};
    return kNames[mode & 7];
}

void dump_timestamp(DumpContext& c, std::string_view name, std::uint64_t value) {
    DumpLine line = c.w.line(name);
    if (value == 0) {
        line.text("0 (not set)");
        return;
    }
    const std::uint32_t seconds = std::uint32_t(value >> 32);
    const std::uint32_t fraction = std::uint32_t(value);
    // The fraction counts units of 1/2^32 second: 0x80000000 gives 500000. The product needs 64
    // bits, and the result stays below 1000000, so six digits are enough.
    const std::uint64_t micros = (std::uint64_t(fraction) * 1000000u) >> 32;
    // Era 0 only; a timestamp before 1968 is more likely era 1 (after 2036).
    std::int64_t unix_seconds = std::int64_t(seconds) - kNtpToUnix;
    // Values with the top bit clear are moved on by 2^32 seconds: 0 becomes Unix time 2085978496,
    // in 2036. With the bit set, 2208988800 becomes 0, the start of 1970.
    if (seconds < 0x80000000u) unix_seconds += std::int64_t(1) << 32;
    const std::time_t t = std::time_t(unix_seconds);
    std::tm tm{};
    if (!gmtime_r(&t, &tm)) {
        line.num(seconds).text(".").num(micros);
        return;
    }
    char buf[40];
    const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    char frac[8];
    // The zero padding keeps the decimal places right: 5000 microseconds print as .005000. A
    // point, six digits and the terminator fill the 8 bytes exactly.
    std::snprintf(frac, sizeof frac, ".%06u", unsigned(micros));
    line.text(std::string_view(buf, n)).text(frac).text(" UTC");
}

}  // namespace

void dump_ntp(DumpContext& c) {
    const Layer& l = c.layer();
    const ByteReader& f = c.frame;
    const std::uint32_t o = l.offset;
    // The size is checked here against the layer's own bytes, before any field is read; the last
    // timestamp ends at byte 48.
    if (l.end - o < kHeader) {
        c.w.heading_truncated("NTP", l.end - o, kHeader);
        return;
    }
    c.w.heading("NTP");
    // One byte holds three fields of 2, 3 and 3 bits: 0x23 is leap indicator 0, version 4 and mode
    // 3, a client.
    const std::uint8_t first = f.u8(o);
    c.w.field_num("Leap indicator", first >> 6);
    c.w.field_num("Version", (first >> 3) & 7);
    c.w.field_named("Mode", mode_name(first & 7), first & 7, 0);
    c.w.field_num("Stratum", f.u8(o + 1));
    c.w.field_num("Poll interval", f.u8(o + 2));
    // The byte is a signed power of two in seconds, so it goes through int8_t: 0xEC is -20, about
    // a microsecond.
    c.w.line("Precision").snum(std::int8_t(f.u8(o + 3)));
    c.w.field_hex("Root delay", f.be32(o + 4), 8);
    c.w.field_hex("Root dispersion", f.be32(o + 8), 8);
    {
        DumpLine line = c.w.line("Reference ID");
        // At stratum 0 or 1 the four bytes are a text code, so they are escaped as characters;
        // above that they are shown in IPv4 form.
        if (f.u8(o + 1) <= 1)
            line.text("\"").escaped(f.bytes(o + 12, 4), 4).text("\"");
        else
            line.ipv4(f.bytes(o + 12, 4));
    }
    dump_timestamp(c, "Reference timestamp", f.be64(o + 16));
    dump_timestamp(c, "Origin timestamp", f.be64(o + 24));
    dump_timestamp(c, "Receive timestamp", f.be64(o + 32));
    dump_timestamp(c, "Transmit timestamp", f.be64(o + 40));
}

}  // namespace kestrune::dissect
