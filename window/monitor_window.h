#pragma once
// The program's only window: it holds everything the run knows (the captured
// packets, the target address, the packet counter, the capture worker) and
// the whole widget tree. Its implementation is split by concern:
//   monitor_window_layout.cpp    construction and the widget tree
//   monitor_window_controls.cpp  the control bar and the intake of packets
//   monitor_window_log.cpp       the detailed log's entries
//   monitor_window_viewer.cpp    the packet viewer and the selection mirroring
//   monitor_window_menus.cpp     menus, edit commands, About
//   monitor_window_themes.cpp    the two themes and their setting
//   monitor_window_reports.cpp   the export command and the report builders
//   monitor_window_files.cpp     capture files opened into the window
//   monitor_window_capture_menu.cpp  the Capture menu's interface, filter and remote hosts
// Fields are public so that tests can reach every widget and every datum.
//
// Names in window/: everything is lower case with underscores. The commands
// the operator gives have plain names (`start_monitoring`, `apply_filter`),
// as do the window's state and widget fields (`captured`, `btn_start`,
// `dark_mode_action`); the window's internal steps, handlers and guards carry
// a leading underscore (`_on_packet`, `_sync_from_table`, `_syncing`), and so
// does every private helper and private member of a window/ class, functions
// and data alike (`_show_stopped`, `_view_tick`, `_edit_actions`); no name has
// a trailing underscore. Constants are kName (`kViewTickMs`,
// `kDarkStyleSheet`); only the product names and start-up flags are upper
// case (`APP_NAME`, `HAS_CAPTURE`).
#include "capture/capture_choices.h"
#include "capture/helper_capture_source.h"
#include "capture/packet_sniffer.h"
#include "capture/pcap_interfaces.h"
#include "detailed_log/log_entries.h"
#include "detailed_log/log_parser.h"
#include "records/memory_limit.h"
#include "records/packet_records.h"
#include "records/packet_store.h"
#include "reports/core/report_snapshot.h"

#include <nlohmann/json.hpp>

#include <QAction>
#include <QElapsedTimer>
#include <QList>
#include <QMainWindow>
#include <QSettings>
#include <QString>

#include <memory>
#include <optional>

class QActionGroup;
class QLabel;
class QMenu;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTimer;
class QTextEdit;
class QDragEnterEvent;
class QDropEvent;

namespace kestrune {

class CaptureFilterCheck;
class CaptureFilterDialog;
class RemoteHostDialog;
class DetailedLogView;
struct FileReadOutcome;
class FileReadProgress;
class PacketListView;
class PacketTableView;
class WorkerHandover;
class StatisticsWindows;
class FollowStreams;

class MonitorWindow : public QMainWindow {
    Q_OBJECT
public:
    MonitorWindow();
    // Ends a running capture before the widgets go, so that no packet can
    // arrive into a half-destroyed window.
    ~MonitorWindow() override;

    // --- state, in the order the constructor sets it ---------------------
    std::unique_ptr<PacketSniffer> sniffer;  // the worker of the latest START
    // What `sniffer` emitted and the window has not yet taken in.
    std::shared_ptr<WorkerHandover> handover;
    PacketStore store;                       // every packet taken in, compactly
    PacketRowList& captured = store.rows;
    PacketPayloadList& payloads = store.payloads;  // index-aligned with `captured`
    std::optional<QString> filter_ip;        // absent: all traffic
    // The command line's capture filter, told in the log at every START; the
    // capture source applies it.
    std::optional<QString> capture_filter;
    qint64 packet_count = 0;
    bool _syncing = false;                   // stops the two selection handlers re-entering
    bool auto_switch = true;                 // never stored
    QSettings settings;
    bool dark_mode = true;
    // The most `store` and the statistics' counts together may hold, in
    // bytes: `--max-memory`, or by default a share of the memory free at
    // start-up (default_store_limit). A packet that would take them past it
    // stops the run instead.
    std::size_t memory_limit = 0;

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
    // The Statistics menu's windows and the statistics they show.
    StatisticsWindows* statistics_windows = nullptr;
    // Follow Stream: the Analyze menu's entries and the windows they open.
    FollowStreams* follow_streams = nullptr;

    // --- the Capture menu: choices that apply from the next START ------------
    // Read from the settings store at construction, stored when chosen.
    std::optional<QString> capture_interface_choice;
    std::optional<QString> capture_filter_choice;
    // Ticked ones: START captures on them over ssh instead of on this host.
    std::vector<RemoteHostChoice> remote_host_choices;
    // What the command line set for live capture; its options win over the
    // menu's, each for its run.
    std::optional<HelperCaptureOptions> startup_capture;
    std::vector<RemoteTarget> command_line_remote_hosts;  // --remote
    QMenu* capture_menu = nullptr;
    QAction* capture_filter_action = nullptr;
    CaptureFilterDialog* capture_filter_dialog = nullptr;  // made when first opened
    QAction* add_remote_host_action = nullptr;
    QMenu* remove_remote_host_menu = nullptr;        // an entry per remote host
    RemoteHostDialog* remote_host_dialog = nullptr;  // made when first opened
    // The interface entries, from a fresh list each time the menu opens.
    void fill_interface_entries(const std::vector<CaptureInterface>& interfaces,
                                const std::optional<QString>& default_name, const QString& list_error = {});
    void choose_capture_interface(const QString& name);
    // Empty: no filter. Refused (false) when libpcap cannot compile it.
    bool choose_capture_filter(const QString& expression);
    void open_capture_filter_dialog();
    // Adds the host ticked (or ticks it when it is listed already). Refused
    // (false) when it is no [USER@]HOST[:INTERFACE] that --remote would take,
    // or when the menu holds kMaxRemoteHostChoices already.
    bool add_remote_host(const QString& value);
    // `name` as the menu shows it (RemoteTarget::display_name).
    void choose_remote_host(const QString& name, bool ticked);
    void remove_remote_host(const QString& name);
    void open_remote_host_dialog();
    // The hosts of --remote, which START captures on for the whole run: the
    // menu shows them ticked and not to be changed.
    void set_command_line_remote_hosts(const std::vector<RemoteTarget>& hosts);

    // The column list shared by the table and the reports.
    static const QStringList& column_titles();

    // --- layout ------------------------------------------------------------
    // Builds the widget tree, one part after another (the builders below).
    void _build_ui();
    QWidget* _card(const QString& title, QWidget* body_widget);

    // --- the views and the data they show --------------------------------
    // `captured`, `payloads` and `packet_count` take in every packet at once;
    // the views (table, list, log, PACKETS card, packets tab title, the list's
    // scroll) follow once per display tick, all together, and end up exactly
    // as packet-by-packet processing would leave them. Whatever reads a view
    // or acts on one calls this first; it does nothing when no packet is owed.
    void _flush_views();
    // How long a packet may wait before the views show it. Long enough that
    // the layout and paint each tick costs are shared by hundreds of packets
    // on a busy link, short enough to look live (25 updates a second) and to
    // stay under the 50 ms a display may lag even when the timer fires late.
    static constexpr int kViewTickMs = 40;

    // --- detailed log ------------------------------------------------------
    void log(const QString& msg);
    // Appends a packet block made from these fields, held as its text. The
    // intake does not come this way: it appends its packets' blocks as the
    // index of their row (`_append_log_blocks`), made again when drawn.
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
    nlohmann::ordered_json _json_report() const;
    QString _txt_report() const;
    QString _html_report() const;

public slots:
    // capture controls
    void apply_filter();
    void clear_filter();
    void start_monitoring();
    void stop_monitoring();
    void clear_log();
    void _on_packet(const kestrune::PacketEvent& event);
    void _on_sniffer_error(const QString& message);

    // viewer and selection
    void _sync_from_table();
    void _sync_from_packets(int row_idx);
    void _copy_hex();
    void _copy_layers();
    void _save_raw();

    // menus and edit commands
    void _show_context_menu(const QPoint& pos);
    void _undo();
    void _redo();
    void _cut();
    void _copy();
    void _paste();
    void _select_all();
    void _about();
    void toggle_auto_switch();

    // themes
    void apply_theme();
    void apply_light_theme();
    void apply_dark_theme();
    void toggle_dark_mode();

    // reports
    void _export_dialog();

public:
    // The views' share of the intake, for packets already in `captured`:
    // the table and the list show rows `from` to `to` - 1, then the log's
    // blocks of the same rows go in at once.
    void _append_table(qsizetype from, qsizetype to);
    void _append_list_items(qsizetype from, qsizetype to);
    void _append_log_blocks(qsizetype from, qsizetype to);
    void _update_packets_tab_title();
    void _display_packet_payload(int row_idx);
    void _build_menus();
    void _build_capture_menu();
    void _refresh_interface_entries();
    // Ticks the interface a START would capture on, or none when it captures on remote hosts.
    void _tick_interface_entry();
    void _refresh_remote_entries();
    void _read_capture_choices();
    // What START takes from the menu's choices: the capture source when they
    // take part in the run (absent: make_capture_source()'s), the filter it
    // then applies, and log lines for what of them it cannot use.
    struct MenuCapture {
        std::optional<CaptureSourceFactory> source;
        std::optional<QString> filter;
        QStringList warnings;
        bool remote = false;  // the source captures on hosts over ssh
    };
    MenuCapture _menu_capture(const FilterProblem& filter_problem);
    // The menu's filter when it takes part in the next run and has not been
    // checked in this run of the program: START checks it first, off the
    // GUI thread, and the capture run begins with the answer.
    std::optional<QString> _unchecked_menu_filter() const;
    void _on_start_filter_checked(const QString& expression, const std::optional<QString>& problem);
    // Starts the capture run with the menu's choices, logging what of them
    // it cannot use; `announced`: the controls and the log show it already.
    void _begin_capture_run(const FilterProblem& filter_problem, bool announced);
    CaptureFilterCheck* _start_filter_check = nullptr;  // made at the first START that needs it
    bool _start_waits_for_filter_check = false;
    // The Statistics menu, between View and Help (window/monitor_window_statistics.cpp).
    void _build_statistics_menu();
    // The statistics could not count on within `memory_limit`: the run stops
    // as at the bound, with its line, unless it already has.
    void _statistics_at_memory_limit();
    // A new action with that text, the shortcut only when it is not empty,
    // and `triggered` connected to the handler.
    template <typename Handler>
    QAction* _act(const QString& text, const QString& shortcut, Handler handler) {
        QAction* action = _new_action(text, shortcut);
        connect(action, &QAction::triggered, this, handler);
        return action;
    }
    QAction* _new_action(const QString& text, const QString& shortcut);
    void _focused_call(const char* method_name);
    // What a report is built from, as the window holds it now.
    ReportSnapshot _report_snapshot() const;

    // The status bar's state text ("Ready", "Capturing packets…"): shown at
    // once, and shown again whenever a timed message runs out.
    void _show_state_text(const QString& text);

    // --- capture files -------------------------------------------------------
    // Takes in every frame of a capture file as if it had been captured, on
    // a worker of its own; files are read one after another, in the order
    // asked. The log says "Opened FILE: N frames" or "Cannot open FILE: why".
    void open_capture_file(const QString& path);
    // File, Open…: each file picked in a file dialog, opened as
    // open_capture_file opens it.
    void open_file_dialog();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // The views are brought up to date before the window goes.
    void closeEvent(QCloseEvent* event) override;

private:
    // The parts `_build_ui` puts together, in its order; each returns its
    // part's widget and connects the controls in it.
    QWidget* _build_control_bar();
    QWidget* _build_cards();
    QWidget* _build_log_tab();
    QWidget* _build_table_tab();
    QWidget* _build_packets_tab();
    QWidget* _build_viewer();  // the packets tab's right-hand panel
    void _build_view_tick();
    void _build_status_bar();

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

    // Connects the new worker's `packet` and `error` signals, holding it to
    // `bound` events waiting for the window.
    void _connect_worker(BacklogBound bound);
    // START hands the new worker to this before its thread starts: when that
    // run ends with a failure, the controls return to Stopped.
    void _watch_capture_end();
    void _on_capture_ended(quint64 run);
    // What STOP and a failed run both leave: START enabled, STOP disabled,
    // "STOPPED", "Ready".
    void _show_stopped();
    // What START and a stream being read both show: START disabled, STOP
    // enabled, "ACTIVE", "Capturing packets…".
    void _show_capturing();
    void _restore_state_text(const QString& shown);
    quint64 _capture_runs = 0;  // runs started so far, numbering them
    quint64 _watched_run = 0;   // the run shown as capturing; 0 when none
    QString _state_text;

    // The packet that would pass `memory_limit` came: the run (or the file
    // being read) stops as STOP would stop it, and the log says why.
    void _stop_at_memory_limit();
    // Packets taken in since the latest START or file read began, and
    // whether that run met the limit: it takes in nothing more.
    qsizetype _taken_in_run = 0;
    bool _run_at_memory_limit = false;
    // Under an address-space limit the room left is watched as packets come:
    // running out of it would end the program with no word.
    AddressSpaceWatch _address_space;
    // The spill file's troubles, each told in the log once (again after
    // CLEAR, which tries the file anew): blocks that stay in memory, and
    // frames that cannot be read back.
    void _tell_spill_trouble();
    bool _told_spill_failure = false;
    bool _told_spill_read_failure = false;
    void _begin_run_count();

    void _read_next_capture_file();
    void _capture_file_read(const QString& path, const FileReadOutcome& outcome);
    // A stream (standard input, a FIFO) is read as a live capture: STOP ends it.
    void _read_capture_stream(const QString& path);
    QStringList _capture_files_waiting;
    bool _reading_capture_file = false;
    // The status bar's bar for a long read; made with the first file.
    FileReadProgress* _file_progress = nullptr;

    // The list is brought to its bottom once per tick, and not at all while
    // its tab is hidden (then when its tab comes to the front): a scroll
    // makes a hidden list lay out every item it holds.
    void _pay_list_scroll();
    bool _list_scroll_owed = false;
    // Set while the display tick flushes: the list may let new rows wait
    // while laying it out is costly; any other flush shows them all.
    bool _list_may_wait = false;
    // Packets of `captured` that the views already show; the rest are owed.
    qsizetype _views_shown = 0;
    QTimer* _view_tick = nullptr;
    QElapsedTimer _last_flush;  // since the views last showed new packets

    QActionGroup* _interface_group = nullptr;
    QAction* _interface_section = nullptr;
    std::optional<QString> _listed_default_interface;  // as the interface entries were last listed
    QList<QAction*> _remote_entries;  // the hosts, each between the section and "Add Remote Host…"
    void _store_remote_host_choices();
};

}  // namespace kestrune
