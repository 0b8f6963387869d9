// Construction of the window: its state, the whole widget tree, and the
// objects it assembles over them.
#include "window/monitor_window.h"

#include "base/app_constants.h"
#include "detailed_log/gui/detailed_log_view.h"
#include "records/memory_limit.h"
#include "statistics/gui/conversation_owners.h"
#include "window/capture_controller.h"
#include "window/capture_menu.h"
#include "window/elided_label.h"
#include "window/insight_feed.h"
#include "window/packet_navigation.h"
#include "window/packet_views.h"
#include "window/report_exporter.h"
#include "statistics/gui/statistics_windows.h"
#include "window/themes.h"
#include "window/display_filter_bar.h"
#include "window/display_filter_controller.h"
#include "window/view_feeder.h"

#include <QDir>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextOption>
#include <QVBoxLayout>

namespace kestrune {
namespace {

constexpr int kWindowWidth = 1400;
constexpr int kWindowHeight = 860;
constexpr int kColumnWidths[] = {130, 90, 200, 200, 90, 90, 80, 150, 150, 100, 100};
// The longest text a packet list item can have, for the list's first width.
const QString kWidestListItem = QStringLiteral(
    "#00000  [00:00:00.000]  ICMP  255.255.255.255 → 255.255.255.255  (00000 bytes)");

QFont log_font() { return QFont(QStringLiteral("Courier"), 9); }

// The read-only text views only ever grow by appends or are replaced
// whole: an undo history would keep a copy of every edit for nothing.
template <typename View>
View* read_only_text_view() {
    auto* view = new View;
    view->setReadOnly(true);
    view->setUndoRedoEnabled(false);
    view->setFont(log_font());
    // The views hold left-to-right text; a fixed direction spares laying
    // out each new line a search for the direction of its first letter.
    QTextOption option = view->document()->defaultTextOption();
    option.setTextDirection(Qt::LeftToRight);
    view->document()->setDefaultTextOption(option);
    return view;
}

}  // namespace

const QStringList& MonitorWindow::column_titles() {
    static const QStringList titles = [] {
        QStringList names;
        for (QStringView name : kColumnNames) names << name.toString();
        return names;
    }();
    return titles;
}

MonitorWindow::MonitorWindow()
    : settings(ORG_NAME, APP_NAME), dark_mode(dark_mode_from_setting(settings.value(kDarkModeKey))) {
    // Read before the widgets take their share of the memory free.
    const std::size_t memory_limit = default_store_limit(read_memory_headroom());
    register_packet_metatypes();
    // Frame bytes past the first megabyte wait on disk, not in memory.
    payloads.set_spill_directory(QDir::tempPath());
    _build_ui();
    _assemble();
    _capture->set_memory_limit(memory_limit);
    apply_theme();
    setAcceptDrops(true);  // capture files dropped on the window are opened
}

void MonitorWindow::closeEvent(QCloseEvent* event) {
    _flush_views();
    QMainWindow::closeEvent(event);
}

MonitorWindow::~MonitorWindow() {
    // The worker goes first, so that it cannot outlive the widgets.
    _capture->shut();
    // The views' models read `captured`, which goes before the widgets do:
    // they show nothing from here on.
    _feeder->shut();
}

QWidget* MonitorWindow::_card(const QString& title, QWidget* body_widget) {
    auto* card = new QWidget;
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(12, 8, 12, 8);
    auto* title_label = new QLabel(title);
    title_label->setStyleSheet(QStringLiteral("font-size:11px; font-weight:700; color:#00cc88;"));
    layout->addWidget(title_label);
    layout->addWidget(body_widget);
    return card;
}

// The window's parts top to bottom, then what is not a widget of a part: the
// menus (after the tabs) and the status bar.
void MonitorWindow::_build_ui() {
    setWindowTitle(APP_NAME);
    resize(kWindowWidth, kWindowHeight);

    auto* central = new QWidget;
    auto* root = new QVBoxLayout(central);
    root->setContentsMargins(10, 10, 10, 10);
    setCentralWidget(central);

    root->addWidget(_build_control_bar());
    root->addWidget(_build_cards());
    display_filter_bar = new DisplayFilterBar(settings);
    root->addWidget(display_filter_bar);
    tabs = new QTabWidget;
    root->addWidget(tabs, 1);
    // The tabs' indices are fixed: 0 the log, 1 the table, 2 the packets tab.
    tabs->addTab(_build_log_tab(), QStringLiteral("📝 DETAILED LOG"));
    tabs->addTab(_build_table_tab(), QStringLiteral("📊 PACKET TABLE"));
    packets_tab_index = tabs->addTab(_build_packets_tab(), QStringLiteral("📦 PACKETS (0)"));

    _build_menus();
    _build_status_bar();
}

// The objects that do the window's work, each told the widgets and data it
// works on, and connected to what the window shows of it.
void MonitorWindow::_assemble() {
    _feeder = new ViewFeeder({table, packet_list, console, lbl_packets_big, tabs, packets_tab_index}, captured,
                             _displayed_rows,
                             [this] { return _capture->taken_in(); },
                             [this] {
                                 _capture->tell_spill_trouble();
                                 _display_filter->show_count();
                             },
                             this);
    _capture = std::make_unique<CaptureController>(
        CaptureController::Window{
            store, *_capture_menu, statusBar(), [this] { return filter_ip; },
            // The statistics' counts and the display filter's matches and stream numbers.
            [this](std::size_t store_bytes) {
                return (statistics_windows ? statistics_windows->memory_bytes_beside(store_bytes) : 0) +
                       _displayed_rows.memory_bytes() + (_insight ? _insight->memory_bytes() : 0) +
                       (_display_filter ? _display_filter->memory_bytes() : 0);
            },
            // The log's entries grow beside the store; their vector doubles,
            // the old one held while it moves.
            [this] { return 2 * std::size_t(console->entries().entry_count()) * LogEntries::kBytesPerEntry; },
            [this] { _feeder->packet_taken(); }},
        nullptr);
    connect(_capture.get(), &CaptureController::log_line, this, &MonitorWindow::log);
    connect(_capture.get(), &CaptureController::controls_changed, this, &MonitorWindow::_show_controls);
    connect(_capture.get(), &CaptureController::run_starting, this,
            [this](PacketSniffer& sniffer, bool on_this_host) {
                if (statistics_windows) statistics_windows->owners->capture_started(sniffer, on_this_host);
            });
    connect(_capture.get(), &CaptureController::file_read_ended, this, [this] {
        if (statistics_windows) statistics_windows->refresh_now();
        if (_insight) _insight->capture_ended();
    });
    connect(_capture.get(), &CaptureController::controls_changed, this, [this](bool capturing) {
        if (!capturing && _insight) _insight->capture_ended();
    });
    connect(_capture.get(), &CaptureController::memory_limit_reached, this, [this] {
        if (_insight) _insight->memory_limit_reached();
    });
    _reports = std::make_unique<ReportExporter>(ReportExporter::Sources{
        store, *console, *lbl_filter, [this] { _flush_views(); }, [this] { _capture->tell_spill_trouble(); },
        [this]() -> const DisplayedRows& { return _displayed_rows; }});
    _assemble_display_filter();
}

// Each builder makes its part's widgets and connects its own controls, once.
QWidget* MonitorWindow::_build_control_bar() {
    auto* controls = new QWidget;
    auto* layout = new QHBoxLayout(controls);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("🎯 Target IP:")));
    ip_edit = new QLineEdit;
    ip_edit->setPlaceholderText(QStringLiteral("All Traffic"));
    ip_edit->setFixedWidth(220);
    layout->addWidget(ip_edit);
    btn_apply = new QPushButton(QStringLiteral("🔍 Apply"));
    layout->addWidget(btn_apply);
    btn_clear = new QPushButton(QStringLiteral("✖ Clear"));
    layout->addWidget(btn_clear);
    layout->addSpacing(16);
    btn_start = new QPushButton(QStringLiteral("▶ START"));
    layout->addWidget(btn_start);
    btn_stop = new QPushButton(QStringLiteral("⬛ STOP"));
    btn_stop->setEnabled(false);
    layout->addWidget(btn_stop);
    btn_log_clear = new QPushButton(QStringLiteral("🗑 CLEAR"));
    layout->addWidget(btn_log_clear);
    layout->addStretch(1);

    connect(btn_apply, &QPushButton::clicked, this, &MonitorWindow::apply_filter);
    connect(btn_clear, &QPushButton::clicked, this, &MonitorWindow::clear_filter);
    connect(btn_start, &QPushButton::clicked, this, &MonitorWindow::start_monitoring);
    connect(btn_stop, &QPushButton::clicked, this, &MonitorWindow::stop_monitoring);
    connect(btn_log_clear, &QPushButton::clicked, this, &MonitorWindow::clear_log);
    return controls;
}

QWidget* MonitorWindow::_build_cards() {
    auto* cards = new QWidget;
    auto* layout = new QHBoxLayout(cards);
    layout->setContentsMargins(0, 0, 0, 0);
    lbl_packets_big = new QLabel(QStringLiteral("0"));
    lbl_packets_big->setStyleSheet(QStringLiteral("font-size:22px; font-weight:700;"));
    layout->addWidget(_card(QStringLiteral("📦 PACKETS"), lbl_packets_big));
    // The card shows the address as typed, even when it looks like markup,
    // and cuts a long one short instead of widening the window for it.
    lbl_filter = new ElidedLabel(QStringLiteral("None"));
    layout->addWidget(_card(QStringLiteral("🎯 FILTER"), lbl_filter));
    lbl_status = new QLabel(QStringLiteral("IDLE"));
    layout->addWidget(_card(QStringLiteral("⚡ STATUS"), lbl_status));
    return cards;
}

QWidget* MonitorWindow::_build_log_tab() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    // A view over the log's entries: it holds each packet block as its row's
    // index and lays out only the lines on screen, where a text document
    // would hold and lay out the text of every block.
    console = new DetailedLogView([this](qsizetype index) { return _log_block(index); },
                                  [this](qsizetype index) { return _log_block_measure(index); });
    console->setFont(log_font());
    layout->addWidget(console);
    return page;
}

QWidget* MonitorWindow::_build_table_tab() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    // Eleven columns, titled by its model.
    table = new PacketTableView(captured, _displayed_rows);
    table->verticalHeader()->setVisible(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    for (int column = 0; column < int(std::size(kColumnWidths)); ++column)
        table->setColumnWidth(column, kColumnWidths[column]);
    layout->addWidget(table);

    connect(table, &QWidget::customContextMenuRequested, this, &MonitorWindow::_show_context_menu);
    connect(table, &PacketTableView::itemSelectionChanged, this, &MonitorWindow::_sync_from_table);
    return page;
}

// The packet list beside the viewer.
QWidget* MonitorWindow::_build_packets_tab() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* splitter = new QSplitter(Qt::Horizontal);
    packet_list = new PacketListView(captured, _displayed_rows);
    // Every item is one line of the same font: with uniform sizes the list
    // measures one item instead of laying out the text of all of them each
    // time an item is added.
    packet_list->setUniformItemSizes(true);
    splitter->addWidget(packet_list);
    splitter->addWidget(_build_viewer());
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    // The list's own size hint would cut every item off after its source
    // address; it starts wide enough for a whole item instead.
    const int item_width = packet_list->fontMetrics().horizontalAdvance(kWidestListItem) + 40;
    splitter->setSizes({item_width, kWindowWidth - item_width});
    layout->addWidget(splitter);

    connect(packet_list, &PacketListView::currentRowChanged, this, &MonitorWindow::_sync_from_packets);
    return page;
}

// The right-hand panel of the packets tab: the viewer's commands above the
// selected packet's layer dump and hex dump.
QWidget* MonitorWindow::_build_viewer() {
    auto* viewer = new QWidget;
    auto* layout = new QVBoxLayout(viewer);
    layout->setContentsMargins(4, 0, 0, 0);
    auto* actions = new QWidget;
    auto* actions_layout = new QHBoxLayout(actions);
    actions_layout->setContentsMargins(0, 0, 0, 0);
    btn_copy_hex = new QPushButton(QStringLiteral("📋 Copy Hex"));
    actions_layout->addWidget(btn_copy_hex);
    btn_copy_layers = new QPushButton(QStringLiteral("📋 Copy Layers"));
    actions_layout->addWidget(btn_copy_layers);
    btn_save_raw = new QPushButton(QStringLiteral("💾 Save Raw"));
    actions_layout->addWidget(btn_save_raw);
    actions_layout->addStretch(1);
    layout->addWidget(actions);
    layout->addWidget(new QLabel(QStringLiteral("Layers")));
    layers_view = read_only_text_view<QTextEdit>();
    layout->addWidget(layers_view, 1);
    layout->addWidget(new QLabel(QStringLiteral("Hex / ASCII")));
    hex_view = read_only_text_view<QTextEdit>();
    layout->addWidget(hex_view, 1);

    connect(btn_copy_hex, &QPushButton::clicked, this, &MonitorWindow::_copy_hex);
    connect(btn_copy_layers, &QPushButton::clicked, this, &MonitorWindow::_copy_layers);
    connect(btn_save_raw, &QPushButton::clicked, this, &MonitorWindow::_save_raw);
    return viewer;
}

void MonitorWindow::_build_status_bar() {
    setStatusBar(new QStatusBar);
    connect(statusBar(), &QStatusBar::messageChanged, this, &MonitorWindow::_restore_state_text);
    _show_state_text(QStringLiteral("Ready"));
}

}  // namespace kestrune
