#pragma once
// The option lists of IPv4 and TCP share one encoding: a kind byte, where 0
// ends the list and 1 pads it, and otherwise a length byte that counts the
// kind and itself. This walks such a list into "Option" lines; the caller
// writes what follows an option's name.
#include "dissect/protocols.h"

namespace kestrune::dissect {

// `name_of(kind)` gives the option's name or null; `describe(line, kind,
// offset, length)` appends the option's value to its line.
template <typename NameOf, typename Describe>
void dump_tlv_options(DumpContext& c, std::uint32_t start, std::uint32_t end, NameOf name_of,
                      Describe describe) {
    const ByteReader& f = c.frame;
    c.w.line("Options").bytes_count(end - start);
    c.w.indent_in();
    std::uint32_t i = start;
    while (i < end) {
        const std::uint8_t kind = f.u8(i);
        if (kind == 0 || kind == 1) {
            c.w.line("Option").named(name_of(kind), kind, 0);
            ++i;
            if (kind == 0) break;
            continue;
        }
        const std::uint8_t length = i + 1 < end ? f.u8(i + 1) : 0;
        if (length < 2 || i + length > end) {
            c.w.line("Option").named(name_of(kind), kind, 0).text(", malformed length ").num(length);
            break;
        }
        DumpLine line = c.w.line("Option");
        line.named(name_of(kind), kind, 0);
        describe(line, kind, i, length);
        i += length;
    }
    c.w.indent_out();
}

}  // namespace kestrune::dissect
