// The detailed log's entries: event lines and packet blocks. Their texts are
// made by the pure writer; this file only puts them into the view.
#include "window/monitor_window.h"

#include "detailed_log/log_parser.h"
#include "detailed_log/log_writer.h"

#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QTime>

namespace kestrune {
namespace {

// QTextEdit::append guesses the format, and reads a first line that looks
// like a tag ("Filter applied: <b>x") as HTML: the operator's or the
// worker's text would then lose characters, both in the view and in every
// report built from its plain text. Such a text goes in as plain text, as
// a paragraph of its own, exactly where append would have put it.
void append_paragraph(QTextEdit& view, const QString& text) {
    if (!Qt::mightBeRichText(text)) {
        view.append(text);
        return;
    }
    QScrollBar* scroll = view.verticalScrollBar();
    const bool at_bottom = scroll->value() >= scroll->maximum();
    QTextCursor cursor(view.document());
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    if (!view.document()->isEmpty()) cursor.insertBlock();
    cursor.insertText(text);
    cursor.endEditBlock();
    if (at_bottom) scroll->setValue(scroll->maximum());
}

}  // namespace

void MonitorWindow::log(const QString& msg) {
    append_paragraph(*console, event_line(QTime::currentTime(), msg));
}

void MonitorWindow::_append_log_display(const QString& time_s, const QString& protocol, const QString& src_ep,
                                        const QString& dst_ep, qint64 length,
                                        const std::optional<QString>& mac_src,
                                        const std::optional<QString>& mac_dst, std::optional<int> icmp_type,
                                        std::optional<int> icmp_code) {
    PacketBlockFields fields;
    fields.time = time_s;
    fields.protocol = protocol;
    fields.src_ep = src_ep;
    fields.dst_ep = dst_ep;
    fields.length = length;
    fields.mac_src = mac_src;
    fields.mac_dst = mac_dst;
    fields.icmp_type = icmp_type;
    fields.icmp_code = icmp_code;
    // One append per block, so that it enters the view as one edit.
    append_paragraph(*console, packet_block(fields));
    console->moveCursor(QTextCursor::End);
}

ParsedLog MonitorWindow::_parse_detailed_log() const { return parse_detailed_log(console->toPlainText()); }

QString MonitorWindow::_format_endpoint(const std::optional<QString>& ip,
                                        const std::optional<QString>& port) const {
    return format_endpoint(ip, port);
}

}  // namespace kestrune
