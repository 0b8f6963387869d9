#pragma once
// The names of the sources a capture run takes frames from at once (the
// hosts of several remote captures), for the layer dump to say which one a
// frame came from. Each packet keeps only a small index into this table,
// which lives as long as the program: a run adds its few names once.
#include <QString>

namespace kestrune {

// The index of `name`, added when it is new; callable from any thread.
int frame_source_index(const QString& name);
// The name at `index`, or empty for one that was never given.
QString frame_source_name(int index);
// `dump` (a layer dump, led by its "Frame" heading line) with the line
// naming the source at `index` as the first line under that heading.
QString with_frame_source(const QString& dump, int index);

}  // namespace kestrune
