#pragma once
// The program's only window. It holds the run's data (the packet store, the
// target address) and the whole widget tree, and assembles the objects that
// do the work, each with state of its own:
//   CaptureController  (capture_controller.*)  START/STOP runs, capture files and
//                      streams, the intake of packets within the memory bound
//   CaptureMenu        (capture_menu.*)        the Capture menu's interface, filter
//                      and remote hosts, and their settings
//   ViewFeeder         (view_feeder.*)         the display tick that brings the
//                      table, list and log up to the store
//   ReportExporter     (report_exporter.*)     File > Export and the reports' snapshot
//   DisplayFilterController (display_filter_controller.*)  the display filter bar's
//                      filter, asked of the held packets, and the rows it leaves shown
//   StatisticsWindows  (statistics/gui/statistics_windows.*)  the Statistics
//                      menu's windows, given what they need of the window
//   FindBar, GoToPacket, TableSort, ExportPacketsDialog  (find_bar.*,
//                      go_to_packet.*, table_sort.*, export_packets_dialog.*)
//                      Find Packet, the Go menu, the table's sort and Export
//                      Packets, given the views (packet_navigation.h)
//   InsightFeed        (insight_feed.*)        names from captured DNS and nDPI's
//                      applications, and View's names toggle
// The window's own implementation is split by concern:
//   monitor_window_layout.cpp    construction, the widget tree, the assembly
//   monitor_window_controls.cpp  the control bar and what the operator does with it
//   monitor_window_log.cpp       the detailed log's entries
//   monitor_window_viewer.cpp    the packet viewer and the selection mirroring
//   monitor_window_menus.cpp     menus, edit commands, About
//   monitor_window_themes.cpp    the two themes and their setting
//   monitor_window_files.cpp     capture files opened and dropped
//   monitor_window_reports.cpp   the export command and the report builders
//   monitor_window_statistics.cpp  the Statistics menu and what its windows are given
//   monitor_window_display_filter.cpp  the display filter's commands and what its controller is given
//   monitor_window_find.cpp      the Find, Go and Export Packets entries and what they are given
// Its state is private; tests reach it through MonitorWindowTestAccess
// (monitor_window_test_access.h).
//
// Names in window/: everything is lower case with underscores. The commands
// the operator gives have plain names (`start_monitoring`, `apply_filter`),
// as do the window's state and widget fields though private (`captured`,
// `btn_start`, `dark_mode_action`); the window's internal steps, handlers
// and guards carry a leading underscore (`_on_packet`, `_sync_from_table`,
// `_syncing`), and so does every other private helper and member of a
// window/ class, functions and data alike (`_show_controls`, `_feeder`,
// `_edit_actions`); no name has a trailing underscore. Constants are kName
// (`kViewTickMs`, `kDarkStyleSheet`); only the product names and start-up
// flags are upper case (`APP_NAME`, `HAS_CAPTURE`).
#include "capture/helper_capture_source.h"
#include "capture/remote_capture_command.h"
#include "detailed_log/log_entries.h"
#include "detailed_log/log_parser.h"
#include "records/displayed_rows.h"
#include "records/packet_records.h"
#include "records/packet_store.h"
#include "reports/core/report_snapshot.h"

#include <nlohmann/json_fwd.hpp>

#include <QAction>
#include <QList>
#include <QMainWindow>
#include <QSettings>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QMenu;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTextEdit;
class QDragEnterEvent;
class QDropEvent;

namespace kestrune {

class CaptureController;
class CaptureMenu;
class DetailedLogView;
class DisplayFilterBar;
class DisplayFilterController;
class ExportPacketsDialog;
class FindBar;
class GoToPacket;
class MonitorWindowTestAccess;
class PacketListView;
class PacketTableView;
class ReportExporter;
class FollowStreams;
class StatisticsWindows;
class TableSort;
class InsightFeed;
class ViewFeeder;
struct PacketViews;

class MonitorWindow : public QMainWindow {
    Q_OBJECT
public:
    MonitorWindow();
    // Ends a running capture before the widgets go, so that no packet can
    // arrive into a half-destroyed window.
    ~MonitorWindow() override;

    // The column list shared by the table and the reports.
    static const QStringList& column_titles();

    // --- what the command line sets before the window is shown ---------------
    // `--max-memory`, in bytes (CaptureController::memory_limit).
    void set_memory_limit(std::size_t bytes);
    // The target address, as if typed and applied.
    void set_target_address(const QString& address);
    // The command line's capture filter, told in the log at every START; the
    // capture source applies it.
    void set_capture_filter(const std::optional<QString>& filter);
    // What the command line set for live capture; its options win over the
    // Capture menu's, each for its run.
    void set_startup_capture(const HelperCaptureOptions& capture);
    // The hosts of --remote, which START captures on for the whole run: the
    // menu shows them ticked and not to be changed.
    void set_command_line_remote_hosts(const std::vector<RemoteTarget>& hosts);

    // STOP is enabled: a capture (or a stream being read) is shown as running.
    bool stop_enabled() const;

    // --- detailed log ------------------------------------------------------
    void log(const QString& msg);

    // --- the display filter ---------------------------------------------------
    // Applies `expression` to the table, the list and the log, as Enter in
    // the display filter bar does (empty: every packet shows). False, and
    // nothing changed, when it does not compile: the bar then says why. The
    // held packets are asked off the GUI thread; until display_filter_running()
    // ends, the views show the filter before it.
    bool apply_display_filter(const QString& expression);
    bool display_filter_running() const;
    // Which held packets the views show, in their order.
    const DisplayedRows& displayed_rows() const { return _displayed_rows; }

    // --- capture files -------------------------------------------------------
    // Takes in every frame of a capture file as if it had been captured, on
    // a worker of its own; files are read one after another, in the order
    // asked. The log says "Opened FILE: N frames" or "Cannot open FILE: why".
    void open_capture_file(const QString& path);
    // File, Open…: each file picked in a file dialog, opened as
    // open_capture_file opens it.
    void open_file_dialog();

public slots:
    // capture controls
    void apply_filter();
    void clear_filter();
    void start_monitoring();
    void stop_monitoring();
    void clear_log();
    // A worker's warning; also --write's, posted from the capture thread.
    void _on_sniffer_error(const QString& message);

    void toggle_auto_switch();

    // themes
    void apply_theme();
    void apply_light_theme();
    void apply_dark_theme();
    void toggle_dark_mode();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // The views are brought up to date before the window goes.
    void closeEvent(QCloseEvent* event) override;

private:
    friend class MonitorWindowTestAccess;

    // --- the intake, the views and the viewer --------------------------------
    void _on_packet(const kestrune::PacketEvent& event);
    // Shows every packet owed to the views (ViewFeeder::flush).
    void _flush_views();
    void _sync_from_table();
    void _sync_from_packets(int row_idx);
    // `row_idx` is a row of the views: a place among the packets shown.
    void _display_packet_payload(int row_idx);
    // The held row that row of the views shows; -1 outside them.
    qsizetype _held_row(int view_row) const;
    void _copy_hex();
    void _copy_layers();
    void _save_raw();
    void _show_controls(bool capturing);

    // --- detailed log ------------------------------------------------------
    // Appends a packet block made from these fields, held as its text. The
    // intake does not come this way: the feeder appends its packets' blocks
    // as the index of their row, made again when drawn.
    void _append_log_display(const QString& time_s, const QString& protocol, const QString& src_ep,
                             const QString& dst_ep, qint64 length, const std::optional<QString>& mac_src,
                             const std::optional<QString>& mac_dst, std::optional<int> icmp_type,
                             std::optional<int> icmp_code);
    // The writer's block of the packet at `index` of `captured`, which the
    // log's view makes again whenever it draws or reads that block.
    QString _log_block(qsizetype index) const;
    // What that block takes in the log, without making its text.
    LogTextMeasure _log_block_measure(qsizetype index) const;
    QString _format_endpoint(const std::optional<QString>& ip, const std::optional<QString>& port) const;
    // The detailed log's plain text read back into events and packets.
    ParsedLog _parse_detailed_log() const;

    // --- reports, built from what the window holds now ----------------------
    ReportSnapshot _report_snapshot() const;
    nlohmann::ordered_json _json_report() const;
    QString _txt_report() const;
    QString _html_report() const;
    void _export_dialog();

    // --- menus and edit commands ---------------------------------------------
    void _show_context_menu(const QPoint& pos);
    void _undo();
    void _redo();
    void _cut();
    void _copy();
    void _paste();
    void _select_all();
    void _about();
    void _focused_call(const char* method_name);
    // A new action with that text, the shortcut only when it is not empty,
    // and `triggered` connected to the handler.
    template <typename Handler>
    QAction* _act(const QString& text, const QString& shortcut, Handler handler) {
        QAction* action = _new_action(text, shortcut);
        connect(action, &QAction::triggered, this, handler);
        return action;
    }
    QAction* _new_action(const QString& text, const QString& shortcut);

    // --- layout ------------------------------------------------------------
    // Builds the widget tree, one part after another (the builders below).
    void _build_ui();
    QWidget* _card(const QString& title, QWidget* body_widget);
    // The parts `_build_ui` puts together, in its order; each returns its
    // part's widget and connects the controls in it.
    QWidget* _build_control_bar();
    QWidget* _build_cards();
    QWidget* _build_log_tab();
    QWidget* _build_table_tab();
    QWidget* _build_packets_tab();
    QWidget* _build_viewer();  // the packets tab's right-hand panel
    void _build_status_bar();
    // The objects that do the work, once their widgets are there.
    void _assemble();
    void _assemble_display_filter();
    void _build_menus();
    // The Analyze menu, between View and Statistics, and the packet list's
    // context menu (window/monitor_window_follow.cpp).
    void _build_follow_menu();
    // The Statistics menu, between View and Help (window/monitor_window_statistics.cpp).
    void _build_statistics_menu();
    // Export Packets… in File, Find in Edit and the Go menu after View,
    // with the objects behind them (window/monitor_window_find.cpp).
    void _build_find_menus(QMenu* file_menu, QMenu* edit_menu);
    PacketViews _packet_views();
    void _open_export_packets();
    // The packet at that row of the store becomes the table's and the list's pick.
    void _pick_packet(qsizetype packet);
    // The statistics could not count on within the memory bound.
    void _statistics_at_memory_limit();
    std::size_t _memory_limit() const;

    // The status bar's state text ("Ready", "Capturing packets…"): shown at
    // once, and shown again whenever a timed message runs out.
    void _show_state_text(const QString& text);
    void _restore_state_text(const QString& shown);
    QString _state_text;

    // --- the run's data --------------------------------------------------------
    PacketStore store;  // every packet taken in, compactly
    PacketRowList& captured = store.rows;
    PacketPayloadList& payloads = store.payloads;  // index-aligned with `captured`
    std::optional<QString> filter_ip;              // absent: all traffic
    bool _syncing = false;                         // stops the two selection handlers re-entering
    bool auto_switch = true;                       // never stored
    QSettings settings;
    bool dark_mode = true;
    // What the views show of the store: the one record of it, which the
    // display filter's controller writes.
    DisplayedRows _displayed_rows;

    // --- widgets, in the order the layout builder makes them --------------
    QLineEdit* ip_edit = nullptr;
    QPushButton* btn_apply = nullptr;
    QPushButton* btn_clear = nullptr;
    QPushButton* btn_start = nullptr;
    QPushButton* btn_stop = nullptr;
    QPushButton* btn_log_clear = nullptr;
    QLabel* lbl_packets_big = nullptr;
    QLabel* lbl_filter = nullptr;
    QLabel* lbl_status = nullptr;
    DisplayFilterBar* display_filter_bar = nullptr;
    QTabWidget* tabs = nullptr;
    DetailedLogView* console = nullptr;
    PacketTableView* table = nullptr;
    PacketListView* packet_list = nullptr;
    QPushButton* btn_copy_hex = nullptr;
    QPushButton* btn_copy_layers = nullptr;
    QPushButton* btn_save_raw = nullptr;
    QTextEdit* layers_view = nullptr;
    QTextEdit* hex_view = nullptr;
    int packets_tab_index = -1;
    QAction* dark_mode_action = nullptr;
    QAction* auto_switch_action = nullptr;
    // The six edit commands, made once by `_build_menus`: the Edit menu and
    // the table's context menu both hold these same actions.
    struct EditActions {
        QAction* undo = nullptr;
        QAction* redo = nullptr;
        QAction* cut = nullptr;
        QAction* copy = nullptr;
        QAction* paste = nullptr;
        QAction* select_all = nullptr;
        QList<QAction*> all() const { return {undo, redo, cut, copy, paste, select_all}; }
    };
    EditActions _edit_actions;

    // --- the objects the window assembles --------------------------------------
    CaptureMenu* _capture_menu = nullptr;
    // Its worker is ended first when the window goes: it must not outlive the widgets.
    std::unique_ptr<CaptureController> _capture;
    ViewFeeder* _feeder = nullptr;
    std::unique_ptr<ReportExporter> _reports;
    DisplayFilterController* _display_filter = nullptr;
    // The Statistics menu's windows and the statistics they show.
    StatisticsWindows* statistics_windows = nullptr;
    TableSort* _table_sort = nullptr;
    FindBar* _find_bar = nullptr;
    GoToPacket* _go_to_packet = nullptr;
    ExportPacketsDialog* _export_packets = nullptr;  // made when first opened
    InsightFeed* _insight = nullptr;
    // Follow Stream's entries and the windows they open.
    FollowStreams* _follow_streams = nullptr;
};

}  // namespace kestrune
