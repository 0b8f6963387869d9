// File > Export and the three report builders, each handing the window's
// data to the pure builders of the reports library.
#include "window/monitor_window.h"

#include "reports/core/html_report.h"
#include "reports/core/json_report.h"
#include "reports/core/text_report.h"
#include "reports/gui/export_command.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>

namespace kestrune {
namespace {

// How long the log's copy for an export holds the event loop at a time.
constexpr qint64 kCopySliceMs = 25;

// What QTextDocument::toPlainText() makes of a paragraph's own characters.
void append_plain(QString& out, const QString& paragraph) {
    const qsizetype from = out.size();
    out += paragraph;
    QChar* const end = out.data() + out.size();
    for (QChar* c = out.data() + from; c != end; ++c) {
        switch (c->unicode()) {
        case QChar::ParagraphSeparator:
        case QChar::LineSeparator:
        case 0xFDD0:  // a frame's start and end
        case 0xFDD1: *c = u'\n'; break;
        case QChar::Nbsp: *c = u' '; break;
        default: break;
        }
    }
}

// The plain text of the log's first `count` paragraphs, exactly as
// toPlainText() gives it when they are all there are. A long log's copy
// takes seconds; it goes paragraph by paragraph and lets the event loop run
// between slices, so the window goes on painting and taking in packets. No
// input is handled meanwhile (only CLEAR could take paragraphs away, and it
// waits); whatever else the log gets goes after the paragraphs copied.
QString log_text_in_slices(const QTextDocument& document, int count) {
    QString text;
    text.reserve(qsizetype(document.characterCount()));
    QElapsedTimer slice;
    slice.start();
    QTextBlock block = document.begin();
    for (int i = 0; i < count && block.isValid(); ++i, block = block.next()) {
        if (i > 0) text += u'\n';
        append_plain(text, block.text());
        if (slice.elapsed() >= kCopySliceMs) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            slice.restart();
        }
    }
    return text;
}

}  // namespace

ReportSnapshot MonitorWindow::_report_snapshot() const {
    // A report reads the log view: it is brought up to date first (the data
    // itself is not changed by that).
    const_cast<MonitorWindow*>(this)->_flush_views();
    return ReportSnapshot{captured, payloads, console->toPlainText(), lbl_filter->text(),
                          QDateTime::currentDateTime()};
}

nlohmann::ordered_json MonitorWindow::_json_report() const { return json_report(_report_snapshot()); }
QString MonitorWindow::_txt_report() const { return text_report(_report_snapshot()); }
QString MonitorWindow::_html_report() const { return html_report(_report_snapshot()); }

void MonitorWindow::_export_dialog() {
    _flush_views();
    // The report is made on a worker while packets go on arriving, so it
    // reads copies of the two lists as they stood when the file was chosen.
    // A copy shares the window's data until the window next appends, so
    // taking it costs next to nothing. The log's text is copied as it stood
    // at that moment too, while the window goes on.
    std::optional<decltype(captured)> rows;
    std::optional<decltype(payloads)> held_payloads;
    const auto snapshot = [&] {
        _flush_views();
        rows.emplace(captured);
        held_payloads.emplace(payloads);
        const QString filter_text = lbl_filter->text();
        const QDateTime now = QDateTime::currentDateTime();
        QString log_text = log_text_in_slices(*console->document(), console->document()->blockCount());
        return ReportSnapshot{*rows, *held_payloads, std::move(log_text), filter_text, now};
    };
    // The empty check asks the list itself: a snapshot would copy the whole log first.
    run_export_dialog(this, snapshot, [this] { return !captured.isEmpty(); });
}

}  // namespace kestrune
