// The detailed log's entries: event lines and packet blocks. Their texts are
// made by the pure writer; this file only puts them into the view, which
// holds them as plain text (nothing in it is ever read as markup).
#include "window/monitor_window.h"

#include "detailed_log/log_parser.h"
#include "detailed_log/log_writer.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTime>

namespace kestrune {

void MonitorWindow::log(const QString& msg) {
    // After the blocks of every packet taken in before it.
    _flush_views();
    console->appendPlainText(event_line(QTime::currentTime(), msg));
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
    // Appending "a" and then "b" as paragraphs gives the text of appending
    // "a\nb" once, so the blocks of a tick are joined by line feeds.
    if (!_log_blocks.isEmpty()) _log_blocks += QLatin1Char('\n');
    _log_blocks += packet_block(fields);
}

void MonitorWindow::_commit_log_blocks() {
    if (_log_blocks.isEmpty()) return;
    // One append for all the blocks of a tick: the view then lays out and
    // repaints once, and only the lines that are on screen.
    console->appendPlainText(_log_blocks);
    _log_blocks.clear();
    console->moveCursor(QTextCursor::End);
}

ParsedLog MonitorWindow::_parse_detailed_log() const {
    // Reading the view brings it up to date first; the data is not changed.
    const_cast<MonitorWindow*>(this)->_flush_views();
    return parse_detailed_log(console->toPlainText());
}

QString MonitorWindow::_format_endpoint(const std::optional<QString>& ip,
                                        const std::optional<QString>& port) const {
    return format_endpoint(ip, port);
}

}  // namespace kestrune
