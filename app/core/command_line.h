#pragma once
// The program's command line: what the window is to start with (capture
// files to open, a target address, the capture interface, a capture file to
// write), or a command that prints something and ends the program before any
// window or splash exists. Qt's own options (-platform, -style, ...) are
// accepted and left for the application object.
#include "capture/remote_capture_command.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <optional>
#include <vector>

namespace kestrune {

// Exit status of a command-line error, as for any usage error.
inline constexpr int kUsageErrorStatus = 2;

struct StartupOptions {
    QStringList files;                       // --read FILEs, then FILE arguments, read in this order
    std::optional<QString> target;           // set as Apply sets it, before any file is read
    std::optional<QString> interface_name;   // live capture's interface instead of the default one
    std::optional<QString> write_path;       // every frame of every capture run also goes there
    std::optional<QString> capture_filter;   // only frames it passes are captured (tcpdump's syntax)
    std::optional<qint64> max_memory_mb;     // the most the held packets may take, in MiB
    std::optional<QString> display_filter;   // applied to the views before any file is read
    std::vector<RemoteTarget> remotes;       // START captures on these hosts over ssh instead

    bool changes_live_capture() const {
        return interface_name || write_path || capture_filter || !remotes.empty();
    }
};

enum class StartupCommand { OpenWindow, Help, Version, ListInterfaces, UsageError };

struct CommandLine {
    StartupCommand command = StartupCommand::OpenWindow;
    StartupOptions options;
    QString error;  // for UsageError: what was wrong
};

// `arguments` as the process got them, the program's name first.
CommandLine parse_command_line(const QStringList& arguments);

QString command_line_usage();
// "Kestrune 0.1.0" and the libpcap in use.
QString version_text();

// Carries out a command other than OpenWindow: prints on `out` (or, for a
// usage error, the error and the usage on `err`) and returns the exit status.
int run_command_line_command(const CommandLine& command_line, std::FILE* out, std::FILE* err);

}  // namespace kestrune
