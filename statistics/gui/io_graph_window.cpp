/*
 * Builds the I/O Graph window and joins three things: the table of graphs, the background counts
 * and the view that draws them. Row n of the table and element n of _graphs are one graph, so both
 * must be changed together. An edit goes to _graph_changed, which compiles the row's filter and
 * keeps or replaces its count; refresh then passes the enabled counts to the counting object, and
 * its counted signal brings control back to _show. _show rebuilds the series and the message from
 * the table and the counts each time.
 */
#include "statistics/gui/io_graph_window.h"

#include "statistics/gui/io_graph_view.h"
#include "statistics/io_graph_text.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <variant>

namespace kestrune {
namespace {

// Index for index with kIoIntervalsUs; the interval box is filled from it in this order, so its
// current index also picks the microseconds.
constexpr std::array<const char*, kIoIntervalsUs.size()> kIntervalNames = {"1 ms", "10 ms", "100 ms", "1 s",
                                                                           "10 s", "1 min", "10 min"};
constexpr int kDefaultInterval = 3;  // 1 s
// The colours new graphs take in turn; readable on either background.
const std::array<QColor, 6> kGraphColours = {QColor(0x1f77b4), QColor(0xd62728), QColor(0x2ca02c),
                                             QColor(0xff7f0e), QColor(0x9467bd), QColor(0x8c564b)};

// An interval outside the table is written in seconds: 2500000 gives 2.5 s.
QString interval_name(std::int64_t us) {
    for (std::size_t i = 0; i < kIoIntervalsUs.size(); ++i)
        if (kIoIntervalsUs[i] == us) return QLatin1String(kIntervalNames[i]);
    return QString::number(double(us) / 1e6) + QStringLiteral(" s");
}

}  // namespace

IoGraphWindow::IoGraphWindow(const PacketStore& store, QWidget* parent,
                             std::shared_ptr<StatisticsMemory> memory, std::function<std::size_t()> limit)
    : QWidget(parent, Qt::Window),
      _counting(new IoGraphCounting(store, std::move(memory), std::move(limit), this)) {
    connect(_counting, &IoGraphCounting::counted, this, [this] { _show(); });
    connect(_counting, &IoGraphCounting::reached_memory_limit, this, &IoGraphWindow::at_memory_limit);
    setWindowTitle(QStringLiteral("I/O Graph"));
    resize(900, 560);
    auto* layout = new QVBoxLayout(this);
    auto* controls = new QHBoxLayout;
    controls->addWidget(new QLabel(QStringLiteral("Interval:"), this));
    interval = new QComboBox(this);
    for (const char* name : kIntervalNames) interval->addItem(QLatin1String(name));
    interval->setCurrentIndex(kDefaultInterval);
    controls->addWidget(interval);
    controls->addWidget(new QLabel(QStringLiteral("Unit:"), this));
    unit = new QComboBox(this);
    unit->addItems({QStringLiteral("Packets/s"), QStringLiteral("Bytes/s"), QStringLiteral("Bits/s")});
    controls->addWidget(unit);
    log_scale = new QCheckBox(QStringLiteral("Log scale"), this);
    relative_time = new QCheckBox(QStringLiteral("Relative time"), this);
    controls->addWidget(log_scale);
    controls->addWidget(relative_time);
    controls->addStretch();
    save_csv = new QPushButton(QStringLiteral("Save As…"), this);
    save_png = new QPushButton(QStringLiteral("Export PNG…"), this);
    save_svg = new QPushButton(QStringLiteral("Export SVG…"), this);
    controls->addWidget(save_csv);
    controls->addWidget(save_png);
    controls->addWidget(save_svg);
    layout->addLayout(controls);
    view = new IoGraphView(this);
    layout->addWidget(view, 1);
    message = new QLabel(this);
    message->setWordWrap(true);
    layout->addWidget(message);

    graphs = new QTableWidget(0, 3, this);
    graphs->setHorizontalHeaderLabels(
        {QStringLiteral("Graph"), QStringLiteral("Display filter"), QStringLiteral("Colour")});
    graphs->horizontalHeader()->setSectionResizeMode(kFilterColumn, QHeaderView::Stretch);
    graphs->verticalHeader()->hide();
    graphs->setMaximumHeight(150);
    layout->addWidget(graphs);
    auto* graph_buttons = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("+"), this);
    auto* remove = new QPushButton(QStringLiteral("−"), this);
    add->setToolTip(QStringLiteral("Add a graph"));
    remove->setToolTip(QStringLiteral("Remove the chosen graph"));
    graph_buttons->addWidget(add);
    graph_buttons->addWidget(remove);
    graph_buttons->addStretch();
    layout->addLayout(graph_buttons);

    // The first graphs come after the view, the message and the interval box exist, because
    // add_graph ends in _show, which uses all three.
    add_graph(QStringLiteral("All packets"), QString(), true);
    add_graph(QStringLiteral("TCP"), QStringLiteral("tcp"), false);
    add_graph(QStringLiteral("UDP"), QStringLiteral("udp"), false);

    // A new interval needs no new count: _show asks the existing counts for their bins at it.
    connect(interval, &QComboBox::currentIndexChanged, this, [this] { _show(); });
    connect(unit, &QComboBox::currentIndexChanged, this, [this](int index) {
        view->set_unit(index == 2   ? IoGraphView::Unit::Bits
                       : index == 1 ? IoGraphView::Unit::Bytes
                                    : IoGraphView::Unit::Packets);
    });
    connect(log_scale, &QCheckBox::toggled, view, &IoGraphView::set_log_scale);
    connect(relative_time, &QCheckBox::toggled, view, &IoGraphView::set_relative_time);
    // itemChanged also comes from changes made by code, so setting a colour below redraws through
    // here, while add_graph holds it off with _filling.
    connect(graphs, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (!_filling) _graph_changed(item->row());
    });
    connect(graphs, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
        if (column != kColourColumn) return;
        const QColor chosen = QColorDialog::getColor(_colour(row), this, QStringLiteral("Graph colour"));
        // A cancelled dialog returns an invalid colour, which leaves the cell as it was.
        if (chosen.isValid()) graphs->item(row, kColourColumn)->setBackground(chosen);
    });
    connect(add, &QPushButton::clicked, this,
            [this] { add_graph(QStringLiteral("Graph %1").arg(graphs->rowCount() + 1), QString(), true); });
    connect(remove, &QPushButton::clicked, this, [this] {
        const int row = graphs->currentRow();
        if (row < 0) return;
        // The row and its element of _graphs must both be gone before _show reads them by index;
        // _drop comes before the erase, while the count can still be reached.
        graphs->removeRow(row);
        _drop(_graphs[std::size_t(row)]);
        _graphs.erase(_graphs.begin() + row);
        _show();
    });
}

IoGraphWindow::~IoGraphWindow() = default;

// The row is filled with _filling set, as itemChanged would otherwise reach _graph_changed before
// all the cells and the new element of _graphs exist. One call at the end then compiles the filter
// and starts the count.
void IoGraphWindow::add_graph(const QString& name, const QString& filter, bool enabled) {
    _filling = true;
    const int row = graphs->rowCount();
    graphs->insertRow(row);
    auto* name_item = new QTableWidgetItem(name);
    name_item->setFlags(name_item->flags() | Qt::ItemIsUserCheckable);
    name_item->setCheckState(enabled ? Qt::Checked : Qt::Unchecked);
    graphs->setItem(row, kNameColumn, name_item);
    graphs->setItem(row, kFilterColumn, new QTableWidgetItem(filter));
    auto* colour = new QTableWidgetItem;
    colour->setFlags(colour->flags() & ~Qt::ItemIsEditable);
    // The colours repeat after six rows: row 6 takes the colour of row 0.
    colour->setBackground(kGraphColours[std::size_t(row) % kGraphColours.size()]);
    colour->setToolTip(QStringLiteral("Double-click to choose the graph's colour"));
    graphs->setItem(row, kColourColumn, colour);
    _graphs.emplace_back();
    _filling = false;
    _graph_changed(row);
}

bool IoGraphWindow::_enabled(int row) const {
    return graphs->item(row, kNameColumn)->checkState() == Qt::Checked;
}

QColor IoGraphWindow::_colour(int row) const {
    return graphs->item(row, kColourColumn)->background().color();
}

// Handles every kind of edit to a row: name, tick box, filter and colour. When the filter does not
// compile, the count is dropped and released, so the graph leaves the drawing until its text
// compiles, and _show prints the error.
void IoGraphWindow::_graph_changed(int row) {
    if (row < 0 || std::size_t(row) >= _graphs.size()) return;
    Graph& graph = _graphs[std::size_t(row)];
    const QString text = graphs->item(row, kFilterColumn)->text();
    auto compiled = display_filter::DisplayFilter::compile(text);
    if (auto* error = std::get_if<display_filter::FilterError>(&compiled)) {
        graph.error = error->message;
        _drop(graph);
        graph.count.reset();
    } else {
        auto& filter = std::get<display_filter::DisplayFilter>(compiled);
        // A name or colour edit keeps the counts; a new filter counts afresh.
        if (!graph.count || graph.shown()->filter().text() != filter.text()) {
            _drop(graph);
            graph.count = _counting->make(std::move(filter));
        }
        graph.error.clear();
    }
    // Needed even when the filter is the same, since ticking the box changes which counts are
    // passed on.
    refresh();
    _show();
}

// Only tells the counting side; the caller must then release, replace or erase graph.count.
void IoGraphWindow::_drop(Graph& graph) {
    if (graph.count) IoGraphCounting::drop(*graph.count);
}

// Graphs that are switched off keep their count but are not counted on. The list shares ownership,
// so a count outlives the removal of its row while the list holds it.
void IoGraphWindow::refresh() {
    std::vector<std::shared_ptr<IoGraphCount>> counted;
    for (std::size_t g = 0; g < _graphs.size(); ++g)
        if (_graphs[g].count && _enabled(int(g))) counted.push_back(_graphs[g].count);
    _counting->count(std::move(counted));
}

// The filter is taken from the old count before that one is replaced. Graphs whose filter does not
// compile have no count and are passed over. No counting is asked for here; that comes with the
// next refresh.
void IoGraphWindow::store_cleared() {
    _counting->store_cleared();
    for (Graph& graph : _graphs) {
        if (!graph.count) continue;
        display_filter::DisplayFilter filter = graph.shown()->filter();
        _drop(graph);
        graph.count = _counting->make(std::move(filter));
    }
    _show();
}

void IoGraphWindow::set_dark(bool dark) { view->set_dark(dark); }
void IoGraphWindow::set_following(bool following) { view->set_following(following); }

// All graphs share one time axis, so the coarsest need among the enabled ones wins: 1 ms chosen,
// with graphs that reach down to 10 ms and 100 ms, gives 100 ms.
std::int64_t IoGraphWindow::shown_interval_us() const {
    std::int64_t shown = kIoIntervalsUs[std::size_t(std::max(0, interval->currentIndex()))];
    for (std::size_t g = 0; g < _graphs.size(); ++g)
        if (_graphs[g].count && _enabled(int(g)))
            shown = std::max(shown, _graphs[g].shown()->finest_interval_us());
    return shown;
}

// Takes the same graphs and interval as _show, in table order.
QString IoGraphWindow::csv() const {
    const std::int64_t shown = shown_interval_us();
    std::vector<IoGraphColumn> columns;
    for (std::size_t g = 0; g < _graphs.size(); ++g)
        if (_graphs[g].count && _enabled(int(g)))
            columns.push_back({graphs->item(int(g), kNameColumn)->text(), _graphs[g].shown()->bins(shown)});
    return io_graph_csv(columns, shown);
}

void IoGraphWindow::_show() {
    const std::int64_t chosen = kIoIntervalsUs[std::size_t(std::max(0, interval->currentIndex()))];
    const std::int64_t shown = shown_interval_us();
    std::vector<IoGraphView::Series> series;
    QStringList lines;
    std::int64_t first_us = 0;
    for (std::size_t g = 0; g < _graphs.size(); ++g) {
        const Graph& graph = _graphs[g];
        const QString name = graphs->item(int(g), kNameColumn)->text();
        // Comes before the skip below, so that a graph switched off still reports its error.
        if (!graph.error.isEmpty()) lines << name + QStringLiteral(": ") + graph.error;
        if (!graph.count || !_enabled(int(g))) continue;
        series.push_back({name, _colour(int(g)), graph.shown()->bins(shown)});
        first_us = graph.shown()->first_time_us();
    }
    if (shown > chosen)
        lines << QStringLiteral("Shown at %1 intervals: at %2 the capture would take more than %3 intervals")
                     .arg(interval_name(shown), interval_name(chosen))
                     .arg(IoGraphBins::kMostBins);
    if (_counting->at_memory_limit()) lines << QStringLiteral("Counting stopped at the memory limit");
    message->setText(lines.join(u'\n'));
    message->setVisible(!lines.isEmpty());
    std::size_t drawn = 0;
    // Capacity, not size, as it measures the memory held; summed before the series are moved into
    // the view.
    for (const IoGraphView::Series& s : series) drawn += s.bins.capacity() * sizeof(IoCount);
    view->set_series(std::move(series), first_us, shown);
    _counting->charge_drawn(drawn);
}

}  // namespace kestrune
