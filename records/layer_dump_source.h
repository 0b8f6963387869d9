#pragma once
// The recipe of a frame's layer dump, for holding the bytes without the text.
#include <QByteArray>
#include <QString>

namespace kestrune {

// How a frame's layer dump is made again from the frame's bytes: the
// dissector's entry point and the two things it reads besides the bytes. The
// dump is a pure function of these three, so whatever holds the bytes and
// this need not hold the dump's text as well. Empty (no `make`) when the dump
// did not come from the dissector alone.
struct LayerDumpSource {
    using Maker = QString (*)(int link_type, const QByteArray& bytes, qint64 wire_length);
    Maker make = nullptr;
    int link_type = 0;
    qint64 wire_length = 0;
    // The frame_source_index() of the source the frame came from, named in
    // the dump, when a run took frames from several at once; -1 otherwise.
    int source = -1;

    explicit operator bool() const { return make != nullptr; }
    friend bool operator==(const LayerDumpSource&, const LayerDumpSource&) = default;
};

}  // namespace kestrune
