#pragma once
// kestrune-inspect FILE [--target ADDRESS] [-Y FILTER] [--layers | --log]
// [--line-buffered]: every frame of a capture file or stream ("-" is
// standard input) through the same decoding the capture worker uses, one
// JSON line per outcome on `out` (or, when asked, each frame's layer dump or
// its detailed log block), failures on `err`; with a display filter, only
// the frames it matches. Lines go out one by one when `out` is no regular file (a pipe, a
// terminal: someone reads them as the stream comes) or when asked.
#include <QString>
#include <QStringList>

#include <cstdio>
#include <optional>
#include <variant>

namespace kestrune {

inline constexpr int kInspectOk = 0;
inline constexpr int kInspectUnreadable = 1;
inline constexpr int kInspectUsage = 2;

// What is written of each frame: its packet record as a JSON line, its layer
// dump as the viewer shows it, or its block as the detailed log shows it.
enum class InspectOutput { kRecords, kLayers, kLog };

struct InspectArguments {
    QString file;
    InspectOutput output = InspectOutput::kRecords;
    std::optional<QString> target;
    std::optional<QString> display_filter;  // -Y, --display-filter
    bool line_buffered = false;  // --line-buffered: each line is flushed as it is written
};
struct InspectHelp {};
struct InspectUsageError {
    QString message;
};

using ParsedInspectArguments = std::variant<InspectArguments, InspectHelp, InspectUsageError>;

// The arguments after the program's name.
ParsedInspectArguments parse_inspect_arguments(const QStringList& arguments);

QString inspect_usage();

// Reads the file and writes the lines; returns the exit status.
int inspect_capture_file(const InspectArguments& arguments, std::FILE* out, std::FILE* err);

// The whole command: arguments after the program's name in, exit status out.
int run_frame_records_command(const QStringList& arguments, std::FILE* out, std::FILE* err);

}  // namespace kestrune
