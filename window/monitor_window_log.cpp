// The detailed log's entries: event lines and packet blocks. Their texts are
// made by the pure writer; the view holds event lines as text and packet
// blocks as the index of their row, and asks for a block's text when it
// draws or reads it (nothing in it is ever read as markup).
#include "window/monitor_window.h"

#include "detailed_log/gui/detailed_log_view.h"
#include "detailed_log/log_parser.h"
#include "detailed_log/log_writer.h"
#include "detailed_log/row_block.h"

#include <QTime>

namespace kestrune {

void MonitorWindow::log(const QString& msg) {
    // After the blocks of every packet taken in before it.
    _flush_views();
    console->append_event(event_line(QTime::currentTime(), msg));
}

void MonitorWindow::_append_log_display(const QString& time_s, const QString& protocol, const QString& src_ep,
                                        const QString& dst_ep, qint64 length,
                                        const std::optional<QString>& mac_src,
                                        const std::optional<QString>& mac_dst, std::optional<int> icmp_type,
                                        std::optional<int> icmp_code) {
    // After the blocks of every packet taken in before it, as an event line.
    _flush_views();
    console->append_event(
        packet_block({time_s, protocol, src_ep, dst_ep, length, mac_src, mac_dst, icmp_type, icmp_code}));
}

QString MonitorWindow::_log_block(qsizetype index) const { return packet_block_of(captured.at(index)); }

LogTextMeasure MonitorWindow::_log_block_measure(qsizetype index) const {
    return packet_block_measure_at(captured, index);
}

ParsedLog MonitorWindow::_parse_detailed_log() const {
    // Reading the view brings it up to date first; the data is not changed.
    const_cast<MonitorWindow*>(this)->_flush_views();
    return parse_detailed_log(console->all_plain_text());
}

QString MonitorWindow::_format_endpoint(const std::optional<QString>& ip,
                                        const std::optional<QString>& port) const {
    return format_endpoint(ip, port);
}

}  // namespace kestrune
