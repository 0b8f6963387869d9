// DHCP (RFC 2131, 2132) and its BOOTP base: the fixed fields, then the
// options after the magic cookie.
#include "dissect/protocols.h"

namespace kestrune::dissect {
namespace {

// Bytes before the cookie: the last of the fixed fields, the boot file name, starts at 108 and
// takes 128, which makes 236.
constexpr std::uint32_t kFixed = 236;
constexpr std::uint32_t kCookie = 0x63825363;

const char* message_type_name(std::uint8_t type) {
    static constexpr const char* kNames[] = {"Discover", "Offer", "Request", "Decline", "Ack",
                                             "Nak", "Release", "Inform"};
    // Type 0 and types above 8 give null instead of an index outside the table; type 3 reads entry
    // 2, "Request".
    return type >= 1 && type <= 8 ? kNames[type - 1] : nullptr;
}

const char* option_name(std::uint8_t code) {
    switch (code) {
    case 1: return "Subnet mask";
    case 3: return "Router";
    case 6: return "Domain name server";
    case 12: return "Host name";
    case 15: return "Domain name";
    case 28: return "Broadcast address";
    case 42: return "NTP servers";
    case 50: return "Requested IP address";
    case 51: return "Lease time";
    case 53: return "Message type";
    case 54: return "Server identifier";
    case 55: return "Parameter request list";
    case 57: return "Maximum message size";
    case 58: return "Renewal time";
    case 59: return "Rebinding time";
    case 60: return "Vendor class identifier";
    case 61: return "Client identifier";
    case 81: return "Client FQDN";
    case 82: return "Relay agent information";
    case 119: return "Domain search";
    default: return nullptr;
    }
}

// Options holding one or more IPv4 addresses. The code alone does not settle it: dump_options also
// wants a length that is a nonzero multiple of 4, and otherwise shows the bytes in hex.
bool is_address_option(std::uint8_t code) {
    return code == 1 || code == 3 || code == 6 || code == 28 || code == 42 || code == 50 || code == 54;
}
bool is_text_option(std::uint8_t code) { return code == 12 || code == 15 || code == 60; }
bool is_seconds_option(std::uint8_t code) { return code == 51 || code == 58 || code == 59; }

// Walks the options with `at` on a code byte at the top of each pass. A pad moves it by one byte
// and any other option it steps over by at least two, the code and the length, so even zero-length
// options bring the loop to its end. Options are held to `end`, since the frame may go on past the
// layer.
void dump_options(DumpContext& c, std::uint32_t at, std::uint32_t end) {
    const ByteReader& f = c.frame;
    c.w.indent_in();
    while (at < end) {
        const std::uint8_t code = f.u8(at);
        if (code == 0) {  // pad
            ++at;
            continue;
        }
        if (code == 255) {
            c.w.line("Option").text("End (255)");
            break;
        }
        // The first test makes sure the length byte lies inside the layer before it is read. With
        // `end` 300 and `at` 296, a length of 2 just fits and 3 reaches 301. The walk stops there
        // because the place of the next option is not known.
        if (at + 2 > end || at + 2 + f.u8(at + 1) > end) {
            c.w.line("Option").named(option_name(code), code, 0).text(", truncated");
            break;
        }
        const std::uint8_t length = f.u8(at + 1);
        const std::uint32_t data = at + 2;
        DumpLine line = c.w.line("Option");
        line.named(option_name(code), code, 0).text(": ");
        if (code == 53 && length == 1) {
            line.named(message_type_name(f.u8(data)), f.u8(data), 0);
        } else if (is_address_option(code) && length >= 4 && length % 4 == 0) {
            for (std::uint32_t a = 0; a < length; a += 4) line.text(a ? ", " : "").ipv4(f.bytes(data + a, 4));
        } else if (is_text_option(code)) {
            line.text("\"").escaped(f.bytes(data, length), length).text("\"");
        } else if (is_seconds_option(code) && length == 4) {
            line.num(f.be32(data)).text(" s");
        } else if (code == 55) {
            for (std::uint32_t i = 0; i < length; ++i) line.text(i ? ", " : "").num(f.u8(data + i));
        } else {
            line.bytes_count(length).text(", ").hex_bytes(f.bytes(data, length), length);
        }
        at = data + length;
    }
    c.w.indent_out();
}

}  // namespace

void dump_dhcp(DumpContext& c) {
    const Layer& l = c.layer();
    const ByteReader& f = c.frame;
    const std::uint32_t o = l.offset;
    // Past this check the fixed fields lie inside the layer; the furthest one read below ends at
    // 108 + 128 = 236.
    if (l.end - o < kFixed) {
        c.w.heading_truncated("DHCP", l.end - o, kFixed);
        return;
    }
    c.w.heading("DHCP");
    const std::uint8_t op = f.u8(o);
    c.w.field_named("Message", op == 1 ? "Boot request" : op == 2 ? "Boot reply" : nullptr, op, 0);
    c.w.field_named("Hardware type", f.u8(o + 1) == 1 ? "Ethernet" : nullptr, f.u8(o + 1), 0);
    c.w.field_num("Hardware address length", f.u8(o + 2));
    c.w.field_num("Hops", f.u8(o + 3));
    c.w.field_hex("Transaction ID", f.be32(o + 4), 8);
    c.w.line("Seconds elapsed").num(f.be16(o + 8));
    static constexpr FlagName kFlags[] = {{0x8000, "Broadcast"}};
    c.w.field_flags("Flags", f.be16(o + 10), 4, kFlags, 1);
    c.w.line("Client address").ipv4(f.bytes(o + 12, 4));
    c.w.line("Your address").ipv4(f.bytes(o + 16, 4));
    c.w.line("Server address").ipv4(f.bytes(o + 20, 4));
    c.w.line("Relay agent address").ipv4(f.bytes(o + 24, 4));
    // The address field has 16 bytes, from 28 up to the server name at 44, so a larger stated
    // length is cut: 200 still shows 16 bytes.
    const std::uint8_t hlen = f.u8(o + 2);
    if (f.u8(o + 1) == 1 && hlen == 6)
        c.w.line("Client hardware address").mac(f.bytes(o + 28, 6));
    else
        c.w.line("Client hardware address").hex_bytes(f.bytes(o + 28, hlen > 16 ? 16 : hlen), hlen > 16 ? 16 : hlen);
    const std::uint8_t* sname = f.bytes(o + 44, 64);
    const std::uint8_t* file = f.bytes(o + 108, 128);
    // A name may fill its field with no closing zero, so the count also stops at the field's size,
    // 64 or 128.
    auto text_length = [](const std::uint8_t* p, std::size_t max) {
        std::size_t n = 0;
        while (n < max && p[n]) ++n;
        return n;
    };
    if (sname && sname[0]) c.w.line("Server name").text("\"").escaped(sname, text_length(sname, 64)).text("\"");
    if (file && file[0]) c.w.line("Boot file").text("\"").escaped(file, text_length(file, 128)).text("\"");
    // The length is tested first, so a layer shorter than 240 bytes is taken as plain BOOTP
    // without a cookie being read from whatever follows it in the frame.
    if (l.end - o < kFixed + 4 || f.be32(o + kFixed) != kCookie) {
        c.w.note("No DHCP magic cookie: plain BOOTP");
        return;
    }
    c.w.line("Magic cookie").hex(kCookie, 8);
    dump_options(c, o + kFixed + 4, l.end);
}

}  // namespace kestrune::dissect
