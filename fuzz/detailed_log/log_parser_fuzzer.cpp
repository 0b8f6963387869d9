// The detailed log parser over arbitrary text: it reads back whatever the
// log view holds, and the view holds what operators type and what the
// capture worker reports, so it must never fail, hang or read out of bounds.
#include "detailed_log/log_parser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const kestrune::ParsedLog parsed = kestrune::parse_detailed_log(text);
    // Every value read back comes from the text itself.
    for (const kestrune::ParsedPacket& p : parsed.packets) {
        if (p.length < 0 || p.src_ip.size() > text.size() || p.dst_ip.size() > text.size()) __builtin_trap();
        (void)kestrune::strip_ipv6_brackets(p.src_ip);
    }
    for (const kestrune::ParsedEvent& e : parsed.events)
        if (e.message.size() > text.size()) __builtin_trap();
    return 0;
}
