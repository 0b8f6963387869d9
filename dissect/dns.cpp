// DNS (RFC 1035) and multicast DNS (RFC 6762), over UDP, or over TCP behind
// a two-byte length. Names are read with a cap on compression jumps and on
// length, so a pointer loop or a chain of pointers cannot run away.
#include "dissect/dns_names.h"
#include "dissect/protocols.h"

#include <string>

namespace kestrune::dissect {
namespace {
constexpr int kMaxJumps = 32;
constexpr std::size_t kMaxNameText = 1024;  // escaped text of a 255-byte name
}  // namespace

std::uint32_t read_dns_name(const ByteReader& msg, std::uint32_t offset, std::string& text) {
    text.clear();
    std::uint32_t at = offset;
    std::uint32_t after = 0;
    int jumps = 0;
    std::size_t wire_length = 0;
    while (true) {
        if (!msg.has(at, 1)) return 0;
        const std::uint8_t length = msg.u8(at);
        if ((length & 0xC0) == 0xC0) {
            if (!msg.has(at, 2) || ++jumps > kMaxJumps) return 0;
            if (after == 0) after = at + 2;
            at = msg.be16(at) & 0x3FFF;
            continue;
        }
        if (length & 0xC0) return 0;  // extended label types are not in use
        if (length == 0) {
            if (after == 0) after = at + 1;
            break;
        }
        wire_length += length + 1u;
        if (wire_length > 255 || !msg.has(at + 1, length)) return 0;
        if (!text.empty()) text.push_back('.');
        append_escaped(text, msg.bytes(at + 1, length), length);
        if (text.size() > kMaxNameText) return 0;
        at += 1 + length;
    }
    if (text.empty()) text = "<root>";
    return after;
}

namespace {

constexpr std::uint32_t kHeader = 12;
constexpr std::uint32_t kMaxListed = 64;    // records shown; a dump stays readable

const char* type_name(std::uint16_t type) {
    switch (type) {
    case 1: return "A";
    case 2: return "NS";
    case 5: return "CNAME";
    case 6: return "SOA";
    case 12: return "PTR";
    case 13: return "HINFO";
    case 15: return "MX";
    case 16: return "TXT";
    case 28: return "AAAA";
    case 33: return "SRV";
    case 35: return "NAPTR";
    case 41: return "OPT";
    case 43: return "DS";
    case 46: return "RRSIG";
    case 47: return "NSEC";
    case 48: return "DNSKEY";
    case 50: return "NSEC3";
    case 64: return "SVCB";
    case 65: return "HTTPS";
    case 252: return "AXFR";
    case 255: return "ANY";
    case 257: return "CAA";
    default: return nullptr;
    }
}

const char* class_name(std::uint16_t cls) {
    switch (cls) {
    case 1: return "IN";
    case 3: return "CH";
    case 4: return "HS";
    case 254: return "NONE";
    case 255: return "ANY";
    default: return nullptr;
    }
}

const char* opcode_name(unsigned opcode) {
    switch (opcode) {
    case 0: return "Query";
    case 1: return "Inverse query";
    case 2: return "Status";
    case 4: return "Notify";
    case 5: return "Update";
    default: return nullptr;
    }
}

const char* rcode_name(unsigned rcode) {
    static constexpr const char* kNames[] = {"No error", "Format error", "Server failure",
                                             "No such name", "Not implemented", "Refused"};
    return rcode < 6 ? kNames[rcode] : nullptr;
}

// A run of length-prefixed strings (TXT, HINFO), escaped and quoted.
void append_strings(DumpLine& line, const ByteReader& msg, std::uint32_t at, std::uint32_t end) {
    bool first = true;
    while (at < end) {
        const std::uint8_t length = msg.u8(at);
        if (at + 1 + length > end) break;
        line.text(first ? "\"" : " \"").escaped(msg.bytes(at + 1, length), length).text("\"");
        first = false;
        at += 1 + length;
    }
}

void dump_rdata(DumpContext& c, const ByteReader& msg, std::uint16_t type, std::uint32_t at,
                std::uint16_t length, std::string& scratch) {
    DumpLine line = c.w.line("Data");
    const std::uint32_t end = at + length;
    switch (type) {
    case 1:
        if (length == 4) line.ipv4(msg.bytes(at, 4));
        else line.bytes_count(length);
        return;
    case 28:
        if (length == 16) line.ipv6(msg.bytes(at, 16));
        else line.bytes_count(length);
        return;
    case 2:
    case 5:
    case 12:
        line.text(read_dns_name(msg, at, scratch) ? std::string_view(scratch) : "(malformed name)");
        return;
    case 15:
        line.text("preference ").num(msg.be16(at)).text(", ");
        line.text(read_dns_name(msg, at + 2, scratch) ? std::string_view(scratch) : "(malformed name)");
        return;
    case 33:
        line.text("priority ").num(msg.be16(at)).text(", weight ").num(msg.be16(at + 2))
            .text(", port ").num(msg.be16(at + 4)).text(", ");
        line.text(read_dns_name(msg, at + 6, scratch) ? std::string_view(scratch) : "(malformed name)");
        return;
    case 16:
    case 13:
        append_strings(line, msg, at, end);
        return;
    case 6: {
        const std::uint32_t after_mname = read_dns_name(msg, at, scratch);
        if (!after_mname) {
            line.text("(malformed name)");
            return;
        }
        line.text(scratch).text(" ");
        const std::uint32_t after_rname = read_dns_name(msg, after_mname, scratch);
        if (!after_rname) {
            line.text("(malformed name)");
            return;
        }
        line.text(scratch).text(" serial ").num(msg.be32(after_rname));
        return;
    }
    default: line.bytes_count(length); return;
    }
}

}  // namespace

void dump_dns(DumpContext& c) {
    const Layer& l = c.layer();
    const bool over_tcp = c.index > 0 && c.layers.items[std::size_t(c.index - 1)].proto == Proto::Tcp;
    std::uint32_t start = l.offset;
    const char* title = "DNS";
    if (c.index > 0 && c.layers.items[std::size_t(c.index - 1)].proto == Proto::Udp) {
        const std::uint32_t udp = c.layers.items[std::size_t(c.index - 1)].offset;
        if (c.frame.be16(udp) == 5353 || c.frame.be16(udp + 2) == 5353) title = "mDNS";
    }
    std::uint32_t declared = l.end - l.offset;
    if (over_tcp) {
        if (l.end - l.offset < 2) {
            c.w.heading_truncated("DNS over TCP", l.end - l.offset, 2 + kHeader);
            return;
        }
        declared = c.frame.be16(l.offset);
        start += 2;
    }
    const ByteReader msg = c.frame.sub(start, declared);
    if (msg.size() < kHeader) {
        c.w.heading_truncated(title, msg.size(), kHeader);
        return;
    }
    c.w.heading(title);
    if (over_tcp) c.w.line("Length").num(declared);
    const std::uint16_t flags = msg.be16(2);
    c.w.field_hex("Transaction ID", msg.be16(0), 4);
    {
        DumpLine line = c.w.line("Flags");
        line.hex(flags, 4).text(" (").text((flags & 0x8000) ? "Response" : "Query").text(", ")
            .named(opcode_name((flags >> 11) & 0xF), (flags >> 11) & 0xF, 0);
        static constexpr FlagName kBits[] = {{0x0400, "Authoritative"}, {0x0200, "Truncated"},
                                             {0x0100, "Recursion desired"}, {0x0080, "Recursion available"},
                                             {0x0020, "Authentic data"}, {0x0010, "Checking disabled"}};
        for (const FlagName& bit : kBits)
            if (flags & bit.bit) line.text(", ").text(bit.name);
        if (flags & 0x8000) line.text(", ").named(rcode_name(flags & 0xF), flags & 0xF, 0);
        line.text(")");
    }
    const std::uint16_t counts[4] = {msg.be16(4), msg.be16(6), msg.be16(8), msg.be16(10)};
    c.w.field_num("Questions", counts[0]);
    c.w.field_num("Answers", counts[1]);
    c.w.field_num("Authority records", counts[2]);
    c.w.field_num("Additional records", counts[3]);

    std::string name;
    std::string scratch;
    std::uint32_t at = kHeader;
    std::uint32_t shown = 0;
    static constexpr const char* kSections[] = {"Question", "Answer", "Authority", "Additional"};
    for (int section = 0; section < 4; ++section) {
        for (std::uint32_t i = 0; i < counts[section]; ++i) {
            if (at >= msg.size()) {
                c.w.note("Records end early: the message is shorter than its counts");
                return;
            }
            if (shown == kMaxListed) {
                c.w.note("Further records not shown");
                return;
            }
            ++shown;
            const std::uint32_t after = read_dns_name(msg, at, name);
            const std::size_t fixed = section == 0 ? 4 : 10;
            if (!after || !msg.has(after, fixed)) {
                c.w.line(kSections[section]).text("(malformed or truncated)");
                return;
            }
            const std::uint16_t type = msg.be16(after), cls = msg.be16(after + 2);
            const std::uint16_t rdlength = section == 0 ? 0 : msg.be16(after + 8);
            const std::uint32_t rdata = after + 10;
            const bool data_captured = section == 0 || msg.has(rdata, rdlength);
            {
                DumpLine line = c.w.line(kSections[section]);
                line.text(name).text(" ").named(type_name(type), type, 0).text(" ");
                if (type == 41) {
                    line.text("UDP payload size ").num(cls);
                } else {
                    line.named(class_name(cls & 0x7FFF), cls & 0x7FFF, 0);
                    if (cls & 0x8000) line.text(section == 0 ? " unicast response" : " cache flush");
                }
                if (section != 0) line.text(" TTL ").num(msg.be32(after + 4));
                if (!data_captured) line.text(" (data truncated)");
            }
            if (section == 0) {
                at = after + 4;
                continue;
            }
            if (!data_captured) return;
            c.w.indent_in();
            dump_rdata(c, msg, type, rdata, rdlength, scratch);
            c.w.indent_out();
            at = rdata + rdlength;
        }
    }
    if (at < msg.size()) c.w.line("Extra bytes").num(msg.size() - at);
}

}  // namespace kestrune::dissect
