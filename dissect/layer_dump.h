#pragma once
// The whole layer dump of one frame: a "Frame" heading, one heading per layer
// with its fields indented below, then the lengths of what no layer covers.
// ASCII only; wire bytes that are not printable appear escaped.
#include "dissect/byte_reader.h"
#include "dissect/dump_writer.h"
#include "dissect/layer_list.h"

#include <cstdint>
#include <string>

namespace kestrune::dissect {

// Replaces the contents of `out`; a caller that keeps `out` between frames
// saves an allocation per dump.
void layer_dump_text(int link_type, const ByteReader& frame, const LayerList& layers,
                     std::int64_t wire_length, DumpBuffer& out);

}  // namespace kestrune::dissect
