/*
 * Reads each DNS layer of a frame as one message and turns its address records into pairs.
 * dns_message() cuts the message out, then message_names() goes through questions and records in
 * one forward pass, collecting addresses and aliases apart. Aliases are followed back after that
 * pass, since a CNAME may stand behind the address record it leads to. Nothing is carried from one
 * message to the next.
 */
#include "names/dns_answer_names.h"

#include "dissect/dns_names.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace kestrune::names {
namespace {

constexpr std::uint32_t kHeader = 12;
constexpr std::uint16_t kTypeA = 1, kTypeCname = 5, kTypeAaaa = 28, kClassIn = 1;

// DNS names compare without regard to ASCII case; the escaped text keeps
// every other byte apart.
bool same_name(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

struct Alias {
    std::string owner, target;
};

// The message of a DNS layer: over TCP behind its two-byte length.
dissect::ByteReader dns_message(const dissect::LayerList& layers, int index,
                                const dissect::ByteReader& frame) {
    const dissect::Layer& l = layers.items[std::size_t(index)];
    if (l.end < l.offset) return {};
    const bool over_tcp = index > 0 && layers.items[std::size_t(index - 1)].proto == dissect::Proto::Tcp;
    if (!over_tcp) return frame.sub(l.offset, l.end - l.offset);
    if (l.end - l.offset < 2) return {};
    // The smaller of the announced and the held length counts: a prefix of 100 with 38 bytes after
    // it gives 38.
    return frame.sub(l.offset + 2, std::min<std::uint32_t>(frame.be16(l.offset), l.end - l.offset - 2));
}

void message_names(const dissect::ByteReader& msg, std::vector<AddressName>& out) {
    if (msg.size() < kHeader || !(msg.be16(2) & 0x8000)) return;  // a query names nothing
    const std::uint32_t questions = msg.be16(4);
    const std::uint32_t records = std::uint32_t(msg.be16(6)) + msg.be16(8) + msg.be16(10);
    std::vector<Alias> aliases;
    std::vector<AddressName> found;
    std::string name;
    std::uint32_t at = kHeader;
    // Questions count towards the cap too, so a message with 256 questions yields no pairs.
    for (std::uint32_t i = 0; i < questions + records && i < std::uint32_t(kMaxRecords); ++i) {
        const std::uint32_t after = dissect::read_dns_name(msg, at, name);
        if (!after && i < questions) return;  // no answer can be found past it
        if (!after) break;
        if (i < questions) {
            if (!msg.has(after, 4)) return;
            at = after + 4;
            continue;
        }
        // Type, class, TTL and data length take 10 bytes. A record cut off here ends the pass, but
        // pairs found before it are still handed on.
        if (!msg.has(after, 10)) break;
        const std::uint16_t type = msg.be16(after),
                            cls = msg.be16(after + 2) & 0x7FFF;  // mDNS's cache flush bit
        const std::uint16_t length = msg.be16(after + 8);
        const std::uint32_t data = after + 10;
        if (!msg.has(data, length)) break;
        // Set before class and type are looked at, so a skipped record still leads to the next
        // one.
        at = data + length;
        if (cls != kClassIn) continue;
        if (type == kTypeA && length == 4)
            found.push_back({NetAddress::ipv4(msg.bytes(data, 4)), name});
        else if (type == kTypeAaaa && length == 16)
            found.push_back({NetAddress::ipv6(msg.bytes(data, 16)), name});
        else if (type == kTypeCname) {
            std::string target;
            // Read from the whole message because compressed names point to offsets counted from
            // its start.
            if (dissect::read_dns_name(msg, data, target)) aliases.push_back({name, std::move(target)});
        }
    }
    for (AddressName& pair : found) {
        // Back along the chain to the name that was asked for. A chain that
        // loops has no head: the record's own name stands.
        std::string head = pair.name;
        for (int link = 0; link <= kMaxChain; ++link) {
            const auto alias = std::find_if(aliases.begin(), aliases.end(),
                                            [&](const Alias& a) { return same_name(a.target, head); });
            if (alias == aliases.end()) {
                pair.name = head;
                break;
            }
            head = alias->owner;
        }
        out.push_back(std::move(pair));
    }
}

}  // namespace

void dns_answer_names(const dissect::LayerList& layers, const dissect::ByteReader& frame,
                      std::vector<AddressName>& out) {
    for (int i = 0; i < layers.count; ++i)
        if (layers.items[std::size_t(i)].proto == dissect::Proto::Dns)
            message_names(dns_message(layers, i, frame), out);
}

}  // namespace kestrune::names
