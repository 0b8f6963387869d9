/*
 * Turns a command line into an exit status and a capture into text, frame by frame. The arguments
 * become run settings, a help request or a usage error; for a run, the display filter is compiled,
 * the capture opened, and one callback then numbers, decodes, filters and writes the frames in
 * order. A filter that mentions "ndpi." adds an earlier pass that fills a detector, whose table
 * the main pass looks up. A frame that fails to decode counts as a result: it leaves the exit
 * status alone.
 */
#include "tools/frame_records/frame_records_command.h"

#include "applications/application_detector.h"
#include "applications/conversation_key.h"
#include "base/app_constants.h"
#include "capture_files/pcap_file_reader.h"
#include "detailed_log/outside_text.h"
#include "detailed_log/row_block.h"
#include "display_filter/display_filter.h"
#include "display_filter/frame_sequence.h"
#include "dissect/dissected_frame.h"
#include "records/frame_decoder.h"
#include "records/stamped_frame.h"
#include "tools/frame_records/packet_event_json.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace kestrune {
namespace {

// Writes by length, so a zero byte inside the text does not cut the line short. Text that already
// ends in a line feed gets an empty line after it, which the log output relies on.
void write_line(std::FILE* stream, const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
}

void write_line(std::FILE* stream, const QString& line) { write_line(stream, line.toStdString()); }

// A regular file is read when the run is over; anything else (a pipe, a
// terminal) may be read line by line as the frames come.
bool is_regular_file(std::FILE* stream) {
    struct stat info {};
    return ::fstat(::fileno(stream), &info) == 0 && S_ISREG(info.st_mode);
}

// Hands back a reader even when opening failed, so the caller must ask is_open() before reading.
// Closing a reader made for "-" leaves standard input itself open.
std::unique_ptr<PcapFileReader> open_reader(const QString& file) {
    if (file != QLatin1String("-")) return std::make_unique<PcapFileReader>(file);
    // A copy of standard input, which the reader closes with its stream.
    const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    std::FILE* stream = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
    if (!stream) {
        // fdopen() takes the descriptor over only when it succeeds; after a failure it would leak
        // unless closed here.
        if (fd >= 0) ::close(fd);
        return std::make_unique<PcapFileReader>(QStringLiteral("/dev/stdin"));
    }
    return std::make_unique<PcapFileReader>(stream);
}

// One decoding outcome in the form asked for.
void write_outcome(std::FILE* out, InspectOutput output, qint64 frame_number, const DecodeOutcome& outcome) {
    // At most one of the two is set; a rejected frame leaves both null and would write nothing in
    // any form.
    const auto* event = std::get_if<PacketEvent>(&outcome);
    const auto* failed = std::get_if<FrameFailed>(&outcome);
    switch (output) {
    case InspectOutput::kRecords:
        if (event) write_line(out, json_line(packet_event_json(frame_number, *event)));
        if (failed) write_line(out, json_line(frame_error_json(frame_number, failed->message)));
        return;
    case InspectOutput::kLayers:
        // The number leads, so that a dump is found by its frame; a blank
        // line parts the dumps, which hold none of their own.
        if (event)
            write_line(out, QStringLiteral("frame %1\n").arg(frame_number) + event->payload().layers_text() + u'\n');
        // Escaping keeps a line break in the message from starting what looks like another dump.
        // The second line feed, which makes the blank line, comes from write_line().
        if (failed)
            write_line(out, QStringLiteral("frame %1: ").arg(frame_number) +
                                escape_outside_text(failed->message) + u'\n');
        return;
    case InspectOutput::kLog:
        // The block ends with its line feed; the log shows an empty line
        // after it, before whatever comes next.
        if (event) write_line(out, packet_block_of(event->row()));
        return;
    }
}

}  // namespace

// Ends with its own line feed, so it is printed with fputs(). The options are listed by hand: a
// change in parse_inspect_arguments() has to be repeated here.
QString inspect_usage() {
    return QStringLiteral(
        "Usage: kestrune-inspect FILE [--target ADDRESS] [-Y FILTER] [--layers | --log]\n"
        "                        [--line-buffered]\n"
        "\n"
        "Reads a pcap or pcapng capture file, or a capture stream (a FIFO, or \"-\" for\n"
        "standard input, as from tcpdump -U -w -), and writes what Kestrune's live capture\n"
        "would take in from each frame: one JSON object per line, in frame order.\n"
        "An accepted frame gives its packet record, led by \"frame\" (its number in the\n"
        "file); a frame that cannot be decoded gives {\"frame\": N, \"error\": \"...\"}.\n"
        "\n"
        "  --target ADDRESS  keep only frames from or to ADDRESS, compared as exact text\n"
        "                    (write IPv6 addresses as Kestrune shows them)\n"
        "  -Y, --display-filter FILTER\n"
        "                    write only the frames that match FILTER, a display filter\n"
        "                    as Wireshark's (tcp.port == 443, ip.addr == 10.0.0.0/8, ...);\n"
        "                    frame numbers still count every frame of the file\n"
        "  --layers          write each frame's layer dump as the packet viewer shows it,\n"
        "                    under a \"frame N\" line, in place of the JSON lines\n"
        "  --log             write each accepted frame's block as the detailed log shows\n"
        "                    it, in place of the JSON lines (failed frames write nothing)\n"
        "  --line-buffered   write each line out at once, also into a regular file\n"
        "                    (into a pipe or a terminal it always is)\n"
        "  --help            show this help and exit\n"
        "\n"
        "Exit status: 0 when the file was read to its end, 1 when it cannot be read,\n"
        "is not a capture file or breaks off, 2 for a usage error or a bad FILTER.\n");
}

// Reads from left to right and returns at the first argument that settles the matter: "--help
// --bogus" gives the help, "--bogus --help" a usage error. A repeated --target or -Y replaces the
// earlier value.
ParsedInspectArguments parse_inspect_arguments(const QStringList& arguments) {
    InspectArguments parsed;
    bool have_file = false;
    bool options_done = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (!options_done && (a == QLatin1String("--help") || a == QLatin1String("-h"))) return InspectHelp{};
        if (!options_done && a == QLatin1String("--")) {
            options_done = true;
        } else if (!options_done && a == QLatin1String("--target")) {
            if (i + 1 >= arguments.size())
                return InspectUsageError{QStringLiteral("--target needs an address")};
            // The next argument is taken whatever it looks like: "--target --log" makes "--log"
            // the address. Stepping i keeps the loop from reading the value again as an option or
            // as FILE.
            parsed.target = arguments[++i];
        } else if (!options_done && a.startsWith(QLatin1String("--target="))) {
            // sizeof counts the literal's closing NUL, so 10 - 1 = 9 characters of prefix are cut
            // off. With nothing after the equals sign the target is set to empty text, not left
            // unset.
            parsed.target = a.mid(int(sizeof("--target=")) - 1);
        } else if (!options_done && (a == QLatin1String("-Y") || a == QLatin1String("--display-filter"))) {
            if (i + 1 >= arguments.size())
                return InspectUsageError{a + QStringLiteral(" needs a display filter")};
            parsed.display_filter = arguments[++i];
        } else if (!options_done && a.startsWith(QLatin1String("--display-filter="))) {
            parsed.display_filter = a.mid(int(sizeof("--display-filter=")) - 1);
        } else if (!options_done && (a == QLatin1String("--layers") || a == QLatin1String("--log"))) {
            const InspectOutput output = a == QLatin1String("--layers") ? InspectOutput::kLayers
                                                                        : InspectOutput::kLog;
            // kRecords stands for "no form chosen yet", so repeating the same option passes and
            // only a mix of the two is refused.
            if (parsed.output != InspectOutput::kRecords && parsed.output != output)
                return InspectUsageError{QStringLiteral("--layers and --log cannot both be given")};
            parsed.output = output;
        } else if (!options_done && a == QLatin1String("--line-buffered")) {
            parsed.line_buffered = true;
        } else if (!options_done && a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            // A lone "-" does not end up here, because of the size test; it goes on to be taken as
            // FILE, meaning standard input.
            return InspectUsageError{QStringLiteral("unknown option: ") + a};
        } else if (have_file) {
            return InspectUsageError{QStringLiteral("only one FILE may be given")};
        } else {
            parsed.file = a;
            have_file = true;
        }
    }
    if (!have_file) return InspectUsageError{QStringLiteral("no FILE given")};
    return parsed;
}

int inspect_capture_file(const InspectArguments& arguments, std::FILE* out, std::FILE* err) {
    display_filter::DisplayFilter filter;
    if (arguments.display_filter) {
        // Compiled before the capture is opened, so a bad filter gives status 2 even when the file
        // cannot be read either. Only the message is written, without the usage text.
        auto compiled = display_filter::DisplayFilter::compile(*arguments.display_filter);
        if (const auto* bad = std::get_if<display_filter::FilterError>(&compiled)) {
            write_line(err, QStringLiteral("kestrune-inspect: ") + escape_outside_text(bad->message));
            return kInspectUsage;
        }
        filter = std::get<display_filter::DisplayFilter>(std::move(compiled));
    }
    // The file's name and libpcap's or the system's words are escaped: a
    // line break in either would make one failure read as two lines to
    // whatever reads this stream line by line.
    const QString cannot_read = QStringLiteral("cannot read ") + escape_outside_text(arguments.file) +
                                QStringLiteral(": ");
    const std::unique_ptr<PcapFileReader> opened = open_reader(arguments.file);
    PcapFileReader& reader = *opened;
    if (!reader.is_open()) {
        write_line(err, cannot_read + escape_outside_text(reader.error()));
        return kInspectUnreadable;
    }
    // ndpi.app needs the capture inspected first, as tshark's two passes
    // (-2) would: nDPI decides a conversation only after its first packets.
    std::optional<applications::ApplicationDetector> detector;
    if (arguments.display_filter && arguments.display_filter->contains(QLatin1String("ndpi."))) {
        detector.emplace();
        (void)open_reader(arguments.file)->read_raw([&](const RawFrame& raw) {
            const dissect::ByteReader bytes(raw.data, raw.captured_length);
            dissect::LayerList layers;
            dissect::walk_frame(raw.link_type, bytes, raw.wire_length, layers);
            // The detector is given milliseconds: 12 s and 345678 µs become 12345.
            detector->add(layers, bytes, raw.time.seconds * 1000 + raw.time.microseconds / 1000);
        });
        detector->finish();
    }
    DecodeOptions options;
    options.ip_filter = arguments.target;
    options.has_ipv6 = HAS_IPV6;

    // main() gives standard output a buffer of 1 MiB, so without a flush per frame whoever reads a
    // pipe would wait until it fills.
    const bool flush_each = arguments.line_buffered || !is_regular_file(out);
    display_filter::FrameSequence sequence(filter.reads_streams());
    const std::optional<QString> broken_off = reader.read_raw([&](const RawFrame& raw) {
        // In nanoseconds: 2 s and 5 µs become 2'000'005'000.
        const std::int64_t epoch_ns = raw.time.seconds * 1'000'000'000 + raw.time.microseconds * 1'000;
        // Called ahead of the return below, so that dropped frames are counted too: when frame 2
        // is rejected, the one after it is still frame 3.
        display_filter::FilterFrame seen = sequence.next(raw.link_type, raw.data, raw.captured_length,
                                                         raw.wire_length, epoch_ns);
        // Declared outside the branch so that the text is still there when filter.matches() reads
        // `seen`. It stays empty for a frame without a conversation.
        std::string application;
        if (detector) {
            const dissect::ByteReader bytes(raw.data, raw.captured_length);
            dissect::LayerList layers;
            dissect::walk_frame(raw.link_type, bytes, raw.wire_length, layers);
            if (const auto conversation = applications::frame_conversation(layers, bytes))
                application = detector->table().application_of(conversation->key).toStdString();
            seen.application = application;
        }
        // The target address decides what is taken in, the display filter what is shown.
        const DissectedFrame dissected(raw.link_type, raw.data, raw.captured_length, raw.wire_length);
        const DecodeOutcome outcome = decode_frame(StampedFrame(dissected, raw.time), options);
        // Only rejected frames are dropped outright; one that failed to decode is still put to the
        // filter and, if it matches, handed on as a failure.
        if (std::holds_alternative<FrameRejected>(outcome) || !filter.matches(seen)) return;
        write_outcome(out, arguments.output, qint64(seen.number), outcome);
        if (flush_each) std::fflush(out);
    });
    // The lines of the frames before a break go out before the message.
    std::fflush(out);
    // Empty when the capture was read to its end. After a break the lines already written stand,
    // and the message and status 1 tell that the rest is missing.
    if (broken_off) {
        write_line(err, cannot_read + escape_outside_text(*broken_off));
        return kInspectUnreadable;
    }
    return kInspectOk;
}

// Help that was asked for goes to `out` with status 0; the same text after a mistake goes to `err`
// with status 2, so that `out` holds no usage text in place of results.
int run_frame_records_command(const QStringList& arguments, std::FILE* out, std::FILE* err) {
    const ParsedInspectArguments parsed = parse_inspect_arguments(arguments);
    if (std::holds_alternative<InspectHelp>(parsed)) {
        std::fputs(inspect_usage().toLocal8Bit().constData(), out);
        return kInspectOk;
    }
    if (const auto* usage = std::get_if<InspectUsageError>(&parsed)) {
        // The message quotes the argument it refuses, as given.
        write_line(err, QStringLiteral("kestrune-inspect: ") + escape_outside_text(usage->message));
        std::fputs(inspect_usage().toLocal8Bit().constData(), err);
        return kInspectUsage;
    }
    return inspect_capture_file(std::get<InspectArguments>(parsed), out, err);
}

}  // namespace kestrune
