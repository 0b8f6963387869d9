// How long each report takes to build and to write, and how much memory it
// needs beyond the window's own data, for a capture file decoded as the
// window would hold it.
//
//   report_bench [capture-file] [output-dir] [window]
//
// "window": only the exports as the window's worker makes them, the log's
// text made from its entries.
//
// Prints one line per format; "json_build_write_s=" is for compare_tshark.sh.
#include "capture_files/pcap_file_reader.h"
#include "detailed_log/log_entries.h"
#include "detailed_log/log_parser.h"
#include "detailed_log/log_writer.h"
#include "detailed_log/row_block.h"
#include "dissect/dissected_frame.h"
#include "records/frame_decoder.h"
#include "reports/core/json_report.h"
#include "reports/core/report_export.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <malloc.h>

#include <cstdio>
#include <fstream>
#include <string>

using namespace kestrune;

namespace {

long status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
    return -1;
}

// Gives freed memory back and restarts the high-water mark at the present
// resident size, so that the next peak is what the next step adds.
long reset_peak() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    return status_kib("VmRSS");
}

long peak_growth_bytes(long baseline_kib) { return (status_kib("VmHWM") - baseline_kib) * 1024; }

struct Capture {
    kestrune::PacketRowList rows;
    kestrune::PacketPayloadList payloads;
    QString log_text;
    // The log as the window holds it: event lines as text, blocks as rows.
    LogEntries entries;
    qint64 failures = 0;
};

// The window's lists and the log's plain text: each entry a paragraph, a
// block's final line feed an empty paragraph, paragraphs joined by line feeds.
bool decode(const QString& path, Capture& out) {
    PcapFileReader reader(path);
    if (!reader.is_open()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(reader.error()));
        return false;
    }
    const QTime start_time = QTime::currentTime();
    out.log_text = event_line(start_time, QStringLiteral("\u25B6 Monitoring started"));
    out.entries.append_event(out.log_text);
    out.log_text.reserve(1 << 20);
    DecodeOptions options;
    const auto failure = reader.read_raw([&](const RawFrame& raw) {
        const DissectedFrame frame(raw.link_type, raw.data, raw.captured_length, raw.wire_length);
        const DecodeOutcome outcome = decode_frame(frame, options);
        if (const auto* event = std::get_if<PacketEvent>(&outcome)) {
            out.rows.append(event->row());
            out.payloads.append(event->payload());
            const qsizetype row = out.rows.size() - 1;
            out.log_text += u'\n';
            out.log_text += packet_block_of(out.rows.at(row));
            const LogTextMeasure measure = packet_block_measure_at(out.rows, row);
            out.entries.append_packet(row, measure.lines, measure.chars);
        } else if (const auto* failed = std::get_if<FrameFailed>(&outcome)) {
            ++out.failures;
            out.log_text += u'\n';
            const QString line = event_line(start_time,
                                            QStringLiteral("\u26A0 packet parse error: ") + failed->message);
            out.log_text += line;
            out.entries.append_event(line);
        }
    });
    if (failure) std::fprintf(stderr, "%s breaks off: %s\n", qPrintable(path), qPrintable(*failure));
    out.log_text.squeeze();
    return true;
}

struct Figures {
    double export_s = 0;  // the export command's whole step: the report made as it is written
    qint64 file_bytes = 0;
    long peak_bytes = 0;  // resident memory the export adds at its peak
};

void print(const char* name, const Figures& f) {
    std::printf("%-5s export %7.3f s  file %11lld bytes  peak +%11ld bytes (%.2f x file)\n", name, f.export_s,
                static_cast<long long>(f.file_bytes), f.peak_bytes,
                f.file_bytes ? double(f.peak_bytes) / double(f.file_bytes) : 0.0);
}

double seconds(const QElapsedTimer& clock) { return clock.nsecsElapsed() / 1e9; }

void report_failure(const std::optional<QString>& failure) {
    if (failure) std::fprintf(stderr, "export failed: %s\n", qPrintable(*failure));
}

// Every format is made while it is written (no whole report in between).
Figures measure_streamed_export(const QString& file, const ReportSnapshot& snapshot) {
    Figures f;
    const long baseline = reset_peak();
    QElapsedTimer clock;
    clock.start();
    report_failure(export_report(file, snapshot));
    f.export_s = seconds(clock);
    f.peak_bytes = peak_growth_bytes(baseline);
    f.file_bytes = QFileInfo(file).size();
    return f;
}

// The export as File > Export runs it on its worker: the log's text made
// from the window's entries, the report built and written from it.
Figures measure_window_export(const QString& file, const Capture& run) {
    ReportSnapshot snapshot{run.rows, run.payloads, QString(), QStringLiteral("None"),
                            QDateTime::currentDateTime()};
    set_log_from_entries(snapshot, run.entries, run.rows);
    return measure_streamed_export(file, snapshot);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString capture = args.size() > 1 ? args[1] : QStringLiteral(KESTRUNE_BENCH_CAPTURE);
    QTemporaryDir temp;
    const QString out_dir = args.size() > 2 ? args[2] : temp.path();

    // "window": only the exports as the window makes them, from its entries.
    const bool window_only = args.size() > 3 && args[3] == QStringLiteral("window");

    Capture run;
    QElapsedTimer clock;
    clock.start();
    if (!decode(capture, run)) return 1;
    if (window_only) {
        run.log_text = QString();
        for (const char* name : {"json", "txt", "html"}) {
            const QString file = QDir(out_dir).filePath(QStringLiteral("window.") + QLatin1String(name));
            print(name, measure_window_export(file, run));
        }
        return 0;
    }
    std::printf("decoded %lld packets (%lld failures) in %.3f s; log text %lld characters\n",
                static_cast<long long>(run.rows.size()), static_cast<long long>(run.failures),
                clock.nsecsElapsed() / 1e9, static_cast<long long>(run.log_text.size()));

    const ReportSnapshot snapshot{run.rows, run.payloads, run.log_text, QStringLiteral("None"),
                                  QDateTime::currentDateTime()};
    clock.restart();
    const ParsedLog parsed = parse_detailed_log(run.log_text);
    std::printf("parser: %lld events, %lld packets in %.3f s\n", static_cast<long long>(parsed.events.size()),
                static_cast<long long>(parsed.packets.size()), clock.nsecsElapsed() / 1e9);

    const QString json_file = QDir(out_dir).filePath(QStringLiteral("report.json"));
    const QString text_file = QDir(out_dir).filePath(QStringLiteral("report.txt"));
    const QString html_file = QDir(out_dir).filePath(QStringLiteral("report.html"));

    const Figures json = measure_streamed_export(json_file, snapshot);
    print("json", json);
    {
        // The value the window's own builder returns, for comparison; the
        // export does not make it.
        const long baseline = reset_peak();
        clock.restart();
        const nlohmann::ordered_json value = json_report(snapshot);
        std::printf("json value (not made by the export): build %.3f s, peak +%ld bytes\n", seconds(clock),
                    peak_growth_bytes(baseline));
    }
    print("text", measure_streamed_export(text_file, snapshot));
    print("html", measure_streamed_export(html_file, snapshot));
    std::printf("json_build_write_s=%.3f\n", json.export_s);
    return 0;
}
