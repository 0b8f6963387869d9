// The control bar (target address, START, STOP, CLEAR) and the intake that
// turns every reported packet into a row, a list item and a log block.
#include "window/monitor_window.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>

namespace kestrune {
namespace {

// How long STOP waits for the worker to notice before it shows Stopped anyway.
constexpr int kStopWaitMs = 500;

const QString kFilterCleared = QStringLiteral("Filter cleared (All Traffic)");

}  // namespace

void MonitorWindow::apply_filter() {
    const QString address = ip_edit->text().trimmed();
    if (address.isEmpty() || address.compare(QStringLiteral("all traffic"), Qt::CaseInsensitive) == 0) {
        filter_ip.reset();
        lbl_filter->setText(QStringLiteral("None"));
        log(kFilterCleared);
        return;
    }
    filter_ip = address;
    lbl_filter->setText(address);
    log(QStringLiteral("Filter applied: ") + address);
}

void MonitorWindow::clear_filter() {
    ip_edit->setText(QString());
    filter_ip.reset();
    lbl_filter->setText(QStringLiteral("None"));
    log(kFilterCleared);
}

void MonitorWindow::start_monitoring() {
    if (sniffer && sniffer->isRunning()) return;
    // The worker filters by its own copy for its whole life.
    sniffer = std::make_unique<PacketSniffer>(filter_ip);
    // The worker stops reading while too many events wait here; each one
    // counts down once taken in. The connection holds the backlog, so late
    // events of an ended, replaced worker still count down safely.
    connect(sniffer.get(), &PacketSniffer::packet, this,
            [this, backlog = sniffer->limit_backlog()](const PacketEvent& event) {
                _on_packet(event);
                backlog->taken(event);
            },
            Qt::QueuedConnection);
    connect(sniffer.get(), &PacketSniffer::error, this, &MonitorWindow::_on_sniffer_error,
            Qt::QueuedConnection);
    sniffer->start();
    btn_start->setEnabled(false);
    btn_stop->setEnabled(true);
    lbl_status->setText(QStringLiteral("ACTIVE"));
    statusBar()->showMessage(QStringLiteral("Capturing packets…"));
    log(QStringLiteral("▶ Monitoring started"));
}

void MonitorWindow::stop_monitoring() {
    if (sniffer && sniffer->isRunning()) {
        sniffer->stop();
        sniffer->wait(kStopWaitMs);
    }
    btn_start->setEnabled(true);
    btn_stop->setEnabled(false);
    lbl_status->setText(QStringLiteral("STOPPED"));
    statusBar()->showMessage(QStringLiteral("Ready"));
    log(QStringLiteral("⬛ Monitoring stopped"));
}

void MonitorWindow::clear_log() {
    console->clear();
    layers_view->clear();
    hex_view->clear();
    packet_list->clear();
    payloads.clear();
    captured.clear();
    packet_count = 0;
    lbl_packets_big->setText(QStringLiteral("0"));
    table->setRowCount(0);
    _update_packets_tab_title();
    log(QStringLiteral("Log cleared"));
}

void MonitorWindow::_on_sniffer_error(const QString& message) { log(QStringLiteral("⚠ ") + message); }

void MonitorWindow::_on_packet(const PacketEvent& event) {
    const QString src_ep = _format_endpoint(event.src_ip, event.src_port);
    const QString dst_ep = _format_endpoint(event.dst_ip, event.dst_port);
    captured.append(event.row());
    payloads.append(event.payload());
    ++packet_count;
    lbl_packets_big->setText(QString::number(packet_count));
    const PacketRow& row = captured.constLast();
    _append_table(row);
    _append_list_item(row);
    _append_log_display(event.time, event.protocol, src_ep, dst_ep, event.length, event.mac_src,
                        event.mac_dst, event.icmp_type, event.icmp_code);
}

void MonitorWindow::_append_table(const PacketRow& row) {
    const int index = table->rowCount();
    table->insertRow(index);
    const auto texts = column_texts(row);
    for (int column = 0; column < kColumnCount; ++column)
        table->setItem(index, column, new QTableWidgetItem(texts[column]));
}

void MonitorWindow::_append_list_item(const PacketRow& row) {
    const qsizetype number = captured.size();
    // Concatenated rather than formatted with arg(): a received text that
    // holds "%1" must appear as itself, not be taken for a place marker.
    const QString text = QLatin1Char('#') + QString::number(number).rightJustified(4, QLatin1Char('0')) +
                         QStringLiteral("  [") + row.time + QStringLiteral("]  ") + row.protocol +
                         QStringLiteral("  ") + row.src_ip + QStringLiteral(" → ") + row.dst_ip +
                         QStringLiteral("  (") + QString::number(row.length) + QStringLiteral(" bytes)");
    packet_list->addItem(text);
    _owe_list_scroll();
    if (number == 1) packet_list->setCurrentRow(0);
    _update_packets_tab_title();
}

void MonitorWindow::_owe_list_scroll() {
    list_scroll_owed_ = true;
    if (!list_scroll_timer_->isActive()) list_scroll_timer_->start();
}

void MonitorWindow::_pay_list_scroll() {
    if (!list_scroll_owed_ || !packet_list->isVisible()) return;
    list_scroll_owed_ = false;
    packet_list->scrollToBottom();
}

void MonitorWindow::_update_packets_tab_title() {
    tabs->setTabText(packets_tab_index,
                     QStringLiteral("📦 PACKETS (") + QString::number(captured.size()) + QLatin1Char(')'));
}

}  // namespace kestrune
