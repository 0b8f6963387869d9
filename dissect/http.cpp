// HTTP/1.x: the request or status line and the header lines, each escaped.
#include "dissect/protocols.h"

#include <cstring>

namespace kestrune::dissect {
namespace {
constexpr int kMaxHeaderLines = 100;
}  // namespace

// A request line's method or a status line's version at the payload's start.
bool looks_like_http(const ByteReader& frame, const Span& payload) {
    static constexpr const char* kStarts[] = {"GET ",    "POST ",  "PUT ",     "HEAD ",
                                              "DELETE ", "PATCH ", "OPTIONS ", "CONNECT ",
                                              "TRACE ",  "HTTP/1."};
    for (const char* start : kStarts) {
        const std::size_t n = std::strlen(start);
        if (payload.available() < n) continue;
        const std::uint8_t* p = frame.bytes(payload.offset, n);
        if (p && std::memcmp(p, start, n) == 0) return true;
    }
    return false;
}

void dump_http(DumpContext& c) {
    const Layer& l = c.layer();
    const ByteReader msg = c.frame.sub(l.offset, l.end - l.offset);
    const std::uint8_t* p = msg.data();
    const std::size_t size = msg.size();
    c.w.heading("HTTP");
    std::size_t at = 0;
    int lines = 0;
    bool ended = false;
    while (at < size) {
        const void* found = std::memchr(p + at, '\n', size - at);
        if (!found) break;
        std::size_t stop = std::size_t(static_cast<const std::uint8_t*>(found) - p);
        const std::size_t next = stop + 1;
        if (stop > at && p[stop - 1] == '\r') --stop;
        if (stop == at) {  // the empty line ends the header
            at = next;
            ended = true;
            break;
        }
        if (lines == kMaxHeaderLines) {
            c.w.note("Further header lines not shown");
            break;
        }
        if (lines == 0) {
            const bool response = size >= 5 && std::memcmp(p, "HTTP/", 5) == 0;
            c.w.line(response ? "Status line" : "Request line").escaped(p + at, stop - at);
        } else {
            // "Name: value" as sent; the whole line escaped, so nothing in it is trusted.
            c.w.line("Header").escaped(p + at, stop - at);
        }
        ++lines;
        at = next;
    }
    if (!ended) {
        if (at < size && lines < kMaxHeaderLines) {
            c.w.line(lines == 0 ? "Start line (incomplete)" : "Header (incomplete)").escaped(p + at, size - at);
        }
        c.w.note("Header continues beyond the captured bytes");
        return;
    }
    if (at < size) c.w.line("Body").bytes_count(size - at);
}

}  // namespace kestrune::dissect
