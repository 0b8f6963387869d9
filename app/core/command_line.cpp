/*
 * Turns the program's arguments into a CommandLine and carries out the commands that print
 * something and end the program. parse_command_line registers the options, settles the early-exit
 * commands first and then checks the values, gathering problems in one shared error text; if any
 * is left at the end, the result becomes a UsageError. run_command_line_command maps the chosen
 * command to output and an exit status. Parsing works without an application object, so it can run
 * before any display is needed.
 */
#include "app/core/command_line.h"

#include "base/app_constants.h"
#include "capture/capture_filter_check.h"
#include "capture/pcap_default_interface.h"
#include "capture/pcap_interfaces.h"
#include "capture_files/pcap_library.h"
#include "display_filter/display_filter.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <array>
#include <variant>

#ifndef KESTRUNE_VERSION
// Must be a string literal, quotes included: version_text joins it to its neighbours by literal
// concatenation.
#define KESTRUNE_VERSION "unknown"
#endif

namespace kestrune {
namespace {

// The options Qt's application object reads itself (QGuiApplication,
// QApplication and the platform plugins). They are parsed here only so that
// they are not taken for unknown ones; Qt gets them unchanged from argv.
constexpr std::array kQtOptionsWithValue = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "geometry",
    "qwindowtitle", "title", "qwindowicon", "icon", "session", "display", "name", "style",
    "stylesheet", "qmljsdebugger", "dialogs", "fontengine", "visual", "ncols", "cmap", "im",
    "inputstyle"};
// Options without a value. The split matters: an option with a value listed here would leave that
// value over as a FILE to open ("offscreen" after -platform), and a flag listed above would
// swallow the argument that follows it.
constexpr std::array kQtFlagOptions = {"reverse", "widgetcount", "nograb", "dograb", "sync",
                                       "testability", "qdevel"};

// Encodes in the locale's 8-bit encoding and writes by length, so the stream receives no
// terminating zero byte.
void write_text(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
}

// Takes a copy so that the flag can be set on a temporary and the result passed straight to
// addOption.
QCommandLineOption hidden(QCommandLineOption option) {
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    return option;
}

// A value that must not be empty, or absent when the option was not given.
std::optional<QString> value_of(const QCommandLineParser& parser, const QCommandLineOption& option,
                                QString& error) {
    // `error` is touched only for an empty value, so several calls can share one text. An empty
    // value also replaces an earlier error: with both --interface "" and --write "" the message
    // names --write. The empty value is still returned, so callers have to look at `error` before
    // using it. For a repeated option the last value counts: "-i a -i b" gives b.
    if (!parser.isSet(option)) return std::nullopt;
    const QString value = parser.value(option);
    if (value.isEmpty()) error = QStringLiteral("--") + option.names().constLast() + QStringLiteral(" needs a value");
    return value;
}

}  // namespace

// Written by hand, since the options in parse_command_line are registered with empty descriptions.
// An option added there has to be described here too. It serves both --help and the text after a
// usage error.
QString command_line_usage() {
    return QStringLiteral(
        "Usage: kestrune [OPTION...] [FILE...]\n"
        "\n"
        "Opens Kestrune's window. Each capture FILE (pcap or pcapng, either also\n"
        "gzip-compressed) is taken in as if its frames had been captured live, one\n"
        "file after another; START and STOP capture live afterwards, after the file's\n"
        "packets. A FILE that is a stream, a FIFO or - (standard input), is read as a\n"
        "live capture that STOP ends.\n"
        "\n"
        "  -r, --read FILE     open FILE as well (the same as naming it)\n"
        "  --target ADDRESS    set the target address at start, as Apply does, before\n"
        "                      any FILE is read\n"
        "  -i, --interface NAME\n"
        "                      capture live on NAME instead of the interface of the\n"
        "                      default route\n"
        "  --filter EXPRESSION capture only the frames EXPRESSION passes, a capture\n"
        "                      filter in tcpdump's syntax (also for --write)\n"
        "  --remote [USER@]HOST[:INTERFACE]\n"
        "                      START captures on HOST instead, over ssh (your own\n"
        "                      config and keys, no password prompt), with tcpdump on\n"
        "                      INTERFACE there (its default when none is given); may\n"
        "                      be given several times, for several hosts at once\n"
        "  -D, --list-interfaces\n"
        "                      print the interfaces libpcap sees and exit\n"
        "  -w, --write FILE    also write every frame each capture run reads (whatever\n"
        "                      the target address) to FILE, a pcap file: the first run\n"
        "                      starts it afresh, later runs append to it\n"
        "  -Y, --display-filter FILTER\n"
        "                      show only the packets FILTER matches, a display filter\n"
        "                      in Wireshark's language, applied before any FILE is read\n"
        "  --max-memory MB     hold at most MB megabytes (MiB) of packets; a capture run\n"
        "                      or file that would pass it stops (by default half of\n"
        "                      the memory free at start-up)\n"
        "  -h, --help          show this help and exit\n"
        "  -v, --version       show the version and exit\n"
        "\n"
        "Qt's own options (-platform, -style, ...) are passed on to Qt.\n"
        "Exit status: the window's, 0 after a normal close; 2 for a usage error.\n");
}

QString version_text() {
    QString text = APP_NAME + QStringLiteral(" " KESTRUNE_VERSION "\n");
    const PcapLibrary& pcap = PcapLibrary::instance();
    // The library's functions are called only once it is known to be loaded; otherwise the reason
    // for the failure takes the version's place, and --version still succeeds.
    if (pcap.available())
        text += QString::fromLocal8Bit(pcap.fn().lib_version()) + QLatin1Char('\n');
    else
        text += QStringLiteral("libpcap could not be loaded: ") + pcap.load_error() + QLatin1Char('\n');
    return text;
}

CommandLine parse_command_line(const QStringList& arguments) {
    QCommandLineParser parser;
    // Qt's own options are written with one dash: -platform offscreen.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // The option objects are kept in named constants because they serve twice: to register the
    // option and later to ask the parser for its value.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, QString());
    // The one-letter forms are tcpdump's, so that its users' habits carry
    // over. The long name comes last: the "needs a value" error names it.
    const QCommandLineOption read({QStringLiteral("r"), QStringLiteral("read")}, QString(), QStringLiteral("FILE"));
    const QCommandLineOption target(QStringLiteral("target"), QString(), QStringLiteral("ADDRESS"));
    const QCommandLineOption interface_option({QStringLiteral("i"), QStringLiteral("interface")}, QString(),
                                              QStringLiteral("NAME"));
    const QCommandLineOption list_interfaces({QStringLiteral("D"), QStringLiteral("list-interfaces")}, QString());
    const QCommandLineOption write({QStringLiteral("w"), QStringLiteral("write")}, QString(), QStringLiteral("FILE"));
    const QCommandLineOption filter(QStringLiteral("filter"), QString(), QStringLiteral("EXPRESSION"));
    const QCommandLineOption max_memory(QStringLiteral("max-memory"), QString(), QStringLiteral("MB"));
    const QCommandLineOption remote(QStringLiteral("remote"), QString(), QStringLiteral("HOST"));
    // As tshark and kestrune-inspect name it.
    const QCommandLineOption display_filter_option({QStringLiteral("Y"), QStringLiteral("display-filter")},
                                                   QString(), QStringLiteral("FILTER"));
    parser.addOptions({help, version, read, target, interface_option, list_interfaces, write, filter, max_memory,
                       remote, display_filter_option});
    for (const char* name : kQtOptionsWithValue)
        parser.addOption(hidden(QCommandLineOption(QString::fromLatin1(name), QString(), QStringLiteral("value"))));
    for (const char* name : kQtFlagOptions)
        parser.addOption(hidden(QCommandLineOption(QString::fromLatin1(name), QString())));
    parser.addPositionalArgument(QStringLiteral("FILE"), QString());

    CommandLine result;
    // parse() only reports failure, whereas process() would print and exit by itself. It fails on
    // an unknown option or a missing value, and this comes before the commands below, so "--help
    // --bogus" is a usage error.
    if (!parser.parse(arguments)) {
        result.command = StartupCommand::UsageError;
        result.error = parser.errorText();
        return result;
    }
    // The three commands return before any value is checked: "--help --max-memory 0" prints the
    // help. Given together, help wins over version, and version over the interface list.
    if (parser.isSet(help)) {
        result.command = StartupCommand::Help;
        return result;
    }
    if (parser.isSet(version)) {
        result.command = StartupCommand::Version;
        return result;
    }
    if (parser.isSet(list_interfaces)) {
        result.command = StartupCommand::ListInterfaces;
        return result;
    }

    // The checks below run in a fixed order and mostly leave an earlier message in place. Options
    // may be filled in although an error was found, so the result's command has to be looked at
    // first.
    QString error;
    StartupOptions& options = result.options;
    // The target address may be empty: Apply then clears it.
    if (parser.isSet(target)) options.target = parser.value(target);
    options.interface_name = value_of(parser, interface_option, error);
    options.write_path = value_of(parser, write, error);
    options.capture_filter = value_of(parser, filter, error);
    // The expression is checked only while there is no error, which also keeps an empty one,
    // already refused by value_of, from being checked again.
    if (error.isEmpty() && options.capture_filter) {
        if (const auto problem = capture_filter_problem(*options.capture_filter))
            error = QStringLiteral("--filter: ") + *problem;
    }
    // An empty one is no filter, as an empty bar is.
    if (parser.isSet(display_filter_option)) {
        options.display_filter = parser.value(display_filter_option);
        // Compiled only to find mistakes early; the compiled form is dropped and the text itself
        // is handed on in the options.
        const auto compiled = display_filter::DisplayFilter::compile(*options.display_filter);
        if (const auto* bad = std::get_if<display_filter::FilterError>(&compiled); bad && error.isEmpty())
            error = QStringLiteral("--display-filter: ") + bad->message;
    }
    if (const auto megabytes = value_of(parser, max_memory, error); megabytes && error.isEmpty()) {
        bool ok = false;
        // `ok` turns false for text such as "12x" and for numbers too large for 64 bits, so both
        // get the same message as a value out of range. The upper limit, 2^30 MiB, is 2^50 bytes,
        // which leaves ample room in 64 bits when the figure is turned into bytes.
        const qint64 value = megabytes->toLongLong(&ok);
        // Up to a pebibyte: a figure past it is a typing error, not a machine.
        if (!ok || value < 1 || value > (qint64(1) << 30))
            error = QStringLiteral("--max-memory needs a number of megabytes from 1 to 1073741824");
        else
            options.max_memory_mb = value;
    }
    // Refused here, before any ssh runs: a value that ssh could take for an
    // option, or that a shell would read as more than a name.
    for (const QString& value : parser.values(remote)) {
        // The result holds either a parsed target or the reason for refusing it. The loop goes on
        // after a refusal, but only the first reason is reported.
        auto parsed = parse_remote_target(value);
        if (const QString* why = std::get_if<QString>(&parsed)) {
            if (error.isEmpty()) error = QStringLiteral("--remote ") + value + QStringLiteral(": ") + *why;
        } else {
            options.remotes.push_back(std::get<RemoteTarget>(std::move(parsed)));
        }
    }
    // Conflicts are looked for last, so that a mistake in a single value is reported first.
    // --filter is not among them: it applies to remote capture as well.
    if (error.isEmpty() && !options.remotes.empty() && options.interface_name)
        error = QStringLiteral(
            "--interface is for capture on this host; name a remote one as --remote HOST:INTERFACE");
    if (error.isEmpty() && !options.remotes.empty() && options.write_path)
        error = QStringLiteral("--write does not take frames from --remote hosts");
    // Values of --read come first wherever they stand: "a.pcap -r b.pcap" reads b.pcap, then
    // a.pcap. A lone "-" counts as a positional argument, not as an option.
    options.files = parser.values(read) + parser.positionalArguments();
    // A null QString equals an empty one, so this finds an argument given as "". Its message
    // replaces any earlier one.
    if (options.files.contains(QString())) error = QStringLiteral("a FILE name is empty");
    if (!error.isEmpty()) {
        result.command = StartupCommand::UsageError;
        result.error = error;
    }
    return result;
}

int run_command_line_command(const CommandLine& command_line, std::FILE* out, std::FILE* err) {
    switch (command_line.command) {
    case StartupCommand::Help:
        write_text(out, command_line_usage());
        return 0;
    case StartupCommand::Version:
        write_text(out, version_text());
        return 0;
    case StartupCommand::ListInterfaces: {
        QString error;
        const auto interfaces = capture_interfaces(&error);
        // Status 1 sets a failure to list the interfaces apart from a mistake in the command line,
        // which gives 2.
        if (!interfaces) {
            write_text(err, QStringLiteral("kestrune: cannot list the interfaces: ") + error + QLatin1Char('\n'));
            return 1;
        }
        write_text(out, interface_list_text(*interfaces, default_capture_interface()));
        return 0;
    }
    case StartupCommand::UsageError:
        // Goes to `err`, unlike the requested help, so that output piped from `out` does not mix
        // with it.
        write_text(err, QStringLiteral("kestrune: ") + command_line.error + QStringLiteral("\n\n") +
                            command_line_usage());
        return kUsageErrorStatus;
    // Nothing to print: run_application opens the window itself and does not come here for this
    // command. Without a default label, compilers can warn when a new command is not handled.
    case StartupCommand::OpenWindow:
        break;
    }
    return 0;
}

}  // namespace kestrune
