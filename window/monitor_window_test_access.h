/*
 * Wraps a reference to one window and hands out its widgets, its data and its private steps.
 * Widgets come back as the window's own pointers and most data as references, so a caller reads
 * live state and a write lands in the window with none of its code running. Steps are plain
 * forwards that run the same code the window runs. Packets go in through on_packet and may reach
 * the views later, so flush_views comes before looking at a view directly. The free functions at
 * the end build the wrapper.
 */
#pragma once
// What tests, benchmarks and probes reach inside the window: its widgets,
// its data and the internal steps they drive or watch. The window's state
// is private; this is its one door, made for them and used by nothing the
// program itself runs.
#include "capture/packet_sniffer.h"
#include "streams/gui/follow_streams.h"
#include "window/capture_controller.h"
#include "window/capture_menu.h"
#include "window/checked_line_dialog.h"
#include "window/display_filter_bar.h"
#include "window/display_filter_controller.h"
#include "window/insight_feed.h"
#include "window/monitor_window.h"
#include "window/report_exporter.h"
#include "window/view_feeder.h"

#include <nlohmann/json.hpp>

#include <QMenu>

namespace kestrune {

class MonitorWindowTestAccess {
public:
    // The window is borrowed and has to outlive this object and whatever pointers or references
    // were taken through it.
    explicit MonitorWindowTestAccess(MonitorWindow& window) : _w(window) {}

    // --- the widgets -----------------------------------------------------------
    QLineEdit* ip_edit() const { return _w.ip_edit; }
    QPushButton* btn_apply() const { return _w.btn_apply; }
    QPushButton* btn_clear() const { return _w.btn_clear; }
    QPushButton* btn_start() const { return _w.btn_start; }
    // Its enabled state doubles as the answer to whether a capture is running: the statistics
    // windows' capturing callback reads isEnabled() on it.
    QPushButton* btn_stop() const { return _w.btn_stop; }
    QPushButton* btn_log_clear() const { return _w.btn_log_clear; }
    QLabel* lbl_packets_big() const { return _w.lbl_packets_big; }
    QLabel* lbl_filter() const { return _w.lbl_filter; }
    QLabel* lbl_status() const { return _w.lbl_status; }
    QTabWidget* tabs() const { return _w.tabs; }
    DetailedLogView* console() const { return _w.console; }
    // Once the table is sorted, the same row number here and in packet_list() can mean different
    // packets; the packet model's store_row and position_of translate between them.
    PacketTableView* table() const { return _w.table; }
    PacketListView* packet_list() const { return _w.packet_list; }
    QPushButton* btn_copy_hex() const { return _w.btn_copy_hex; }
    QPushButton* btn_copy_layers() const { return _w.btn_copy_layers; }
    QPushButton* btn_save_raw() const { return _w.btn_save_raw; }
    QTextEdit* layers_view() const { return _w.layers_view; }
    QTextEdit* hex_view() const { return _w.hex_view; }
    int packets_tab_index() const { return _w.packets_tab_index; }
    // Connected through triggered, as auto_switch_action() is: trigger() runs the toggle, while
    // setChecked() moves the tick and leaves the window's flag as it was.
    QAction* dark_mode_action() const { return _w.dark_mode_action; }
    QAction* auto_switch_action() const { return _w.auto_switch_action; }
    StatisticsWindows* statistics_windows() const { return _w.statistics_windows; }
    FollowStreams* follow_streams() const { return _w._follow_streams; }
    DisplayFilterBar* display_filter_bar() const { return _w.display_filter_bar; }
    DisplayFilterController* display_filter() const { return _w._display_filter; }
    TableSort* table_sort() const { return _w._table_sort; }
    FindBar* find_bar() const { return _w._find_bar; }
    GoToPacket* go_to_packet() const { return _w._go_to_packet; }
    // Null until File, Export Packets… first opened it.
    ExportPacketsDialog* export_packets_dialog() const { return _w._export_packets; }
    InsightFeed* insight() const { return _w._insight; }

    // --- the data --------------------------------------------------------------
    PacketStore& store() const { return _w.store; }
    // Indexed by store row, as payloads() is, not by the row a filtered or sorted view shows.
    PacketRowList& captured() const { return _w.captured; }
    PacketPayloadList& payloads() const { return _w.payloads; }
    const std::optional<QString>& filter_ip() const { return _w.filter_ip; }
    qint64 packet_count() const { return _w._capture->taken_in(); }
    // Writing the flag does not move the menu's tick or show the status message;
    // toggle_auto_switch is what flips it for the user.
    bool& auto_switch() const { return _w.auto_switch; }
    // Writing this restyles nothing and saves no setting; apply_theme has to follow for the new
    // value to show.
    bool& dark_mode() const { return _w.dark_mode; }
    // A copy, unlike the flags above: true only while a pick is being mirrored between table and
    // list.
    bool syncing() const { return _w._syncing; }
    std::size_t& memory_limit() const { return _w._capture->_memory_limit; }

    // --- the capture runs ------------------------------------------------------
    // The worker of the latest run, or none.
    PacketSniffer* sniffer() const { return _w._capture->_sniffer.get(); }
    // Borrowed like sniffer(): the controller's smart pointer keeps ownership, so it must not be
    // deleted here or used after the controller lets the object go.
    WorkerHandover* handover() const { return _w._capture->_handover.get(); }

    // --- the Capture menu ------------------------------------------------------
    CaptureMenu& capture_choices() const { return *_w._capture_menu; }
    QMenu* capture_menu() const { return _w._capture_menu->_menu; }
    QAction* capture_filter_action() const { return _w._capture_menu->_filter_action; }
    QAction* add_remote_host_action() const { return _w._capture_menu->_add_remote_host_action; }
    QMenu* remove_remote_host_menu() const { return _w._capture_menu->_remove_remote_host_menu; }
    // The choices as the menu holds them; a test may set them as the
    // settings store would have given them.
    std::optional<QString>& capture_interface_choice() const { return _w._capture_menu->_interface_choice; }
    std::optional<QString>& capture_filter_choice() const { return _w._capture_menu->_filter_choice; }
    std::vector<RemoteHostChoice>& remote_host_choices() const {
        return _w._capture_menu->_remote_host_choices;
    }

    // A checked one-line dialog's parts; all null until it was first opened.
    struct LineDialog {
        CheckedLineDialog* dialog = nullptr;
        QLineEdit* edit = nullptr;
        QLabel* problem_label = nullptr;
        QDialogButtonBox* buttons = nullptr;
    };
    // The parts are read at the moment of the call, so a LineDialog taken before the first opening
    // stays null; ask again afterwards.
    LineDialog capture_filter_dialog() const { return parts_of(_w._capture_menu->_filter_dialog); }
    LineDialog remote_host_dialog() const { return parts_of(_w._capture_menu->_remote_host_dialog); }

    // --- internal steps --------------------------------------------------------
    void on_packet(const PacketEvent& event) const { _w._on_packet(event); }
    void flush_views() const { _w._flush_views(); }
    // Takes a displayed row and does not flush first, so a packet just given to on_packet may need
    // flush_views() before its row is found.
    void display_packet_payload(int row) const { _w._display_packet_payload(row); }
    // Copies the packet's raw_hex(), not the text standing in hex_view(), which is a hex_dump().
    // With no packet held at the list's current row the clipboard keeps its content.
    void copy_hex() const { _w._copy_hex(); }
    // Acts on the widget with the keyboard focus, as select_all() does; with no focus widget, only
    // the flush takes place.
    void copy() const { _w._copy(); }
    void select_all() const { _w._select_all(); }
    // The message box is modal and returns only when closed, so whatever closes it must be
    // scheduled before this call.
    void about() const { _w._about(); }
    void export_dialog() const { _w._export_dialog(); }
    void set_export_progress(ExportProgressOptions options) const {
        _w._reports->set_progress_options(std::move(options));
    }
    void open_export_packets() const { _w._open_export_packets(); }
    // The index is a row of captured(), whatever the display filter hides.
    QString log_block(qsizetype index) const { return _w._log_block(index); }
    QString format_endpoint(const std::optional<QString>& ip, const std::optional<QString>& port) const {
        return _w._format_endpoint(ip, port);
    }
    // Writes the block as event text, so the log gains an entry while captured() and payloads()
    // stay the same length.
    void append_log_display(const QString& time_s, const QString& protocol, const QString& src_ep,
                            const QString& dst_ep, qint64 length, const std::optional<QString>& mac_src,
                            const std::optional<QString>& mac_dst, std::optional<int> icmp_type,
                            std::optional<int> icmp_code) const {
        _w._append_log_display(time_s, protocol, src_ep, dst_ep, length, mac_src, mac_dst, icmp_type,
                               icmp_code);
    }
    // Reads the log view's whole plain text back after a flush, so lines added by log() or
    // append_log_display() are parsed too.
    ParsedLog parse_detailed_log() const { return _w._parse_detailed_log(); }
    // The three report builders below each take a fresh snapshot, so reports built before and
    // after a packet arrives can differ.
    ReportSnapshot report_snapshot() const { return _w._report_snapshot(); }
    nlohmann::ordered_json json_report() const { return _w._json_report(); }
    QString txt_report() const { return _w._txt_report(); }
    QString html_report() const { return _w._html_report(); }

private:
    static LineDialog parts_of(CheckedLineDialog* dialog) {
        if (!dialog) return {};
        return {dialog, dialog->_line_edit, dialog->_problem_label, dialog->_buttons};
    }

    // Being a reference, it lets const methods hand out mutable state, and it keeps the wrapper
    // from being assigned to another window.
    MonitorWindow& _w;
};

}  // namespace kestrune

namespace kestrune {

// `test_access(window).btn_start()`: found by argument-dependent lookup.
inline MonitorWindowTestAccess test_access(MonitorWindow& window) { return MonitorWindowTestAccess(window); }
// The same door for a check that was handed the window to read.
inline MonitorWindowTestAccess test_access(const MonitorWindow& window) {
    // Changing the window through this is defined only if the object itself was not created const.
    return MonitorWindowTestAccess(const_cast<MonitorWindow&>(window));
}

}  // namespace kestrune
