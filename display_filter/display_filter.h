#pragma once
// A display filter as Wireshark users write it ("tcp.port in {80, 443}",
// "ip.addr == 10.0.0.0/8 && !dns"), compiled once and then asked about frame
// after frame. A frame is its bytes, its link type, its number and its
// times; the filter reads only the fields it names, through the dissector.
#include "display_filter/frame_fields.h"

#include <QString>

#include <memory>
#include <variant>

namespace kestrune::display_filter {

struct FilterProgram;

struct FilterError {
    QString message;  // "tcp.prot: unknown field", "expected a value after == at column 13"
    int column = 0;   // where, 1-based in characters
};

class DisplayFilter {
public:
    // The empty filter: every frame matches.
    DisplayFilter() = default;

    // Text that is empty or only white space gives the empty filter.
    static std::variant<DisplayFilter, FilterError> compile(const QString& text);

    bool matches(const FilterFrame& frame) const;
    bool empty() const { return !program_; }
    // Whether matches() reads the frame's bytes: a filter on frame numbers,
    // lengths and times alone does not, so a caller that holds frames on
    // disk need not read them back for it (and may pass no data).
    bool reads_bytes() const;
    // Whether matches() reads tcp.stream or udp.stream, which a frame has
    // only from a numbering of every frame before it (FrameSequence).
    bool reads_streams() const;
    const QString& text() const { return text_; }

private:
    std::shared_ptr<const FilterProgram>
        program_;  // shared: copies are cheap, and one may serve many threads
    QString text_;
};

}  // namespace kestrune::display_filter
