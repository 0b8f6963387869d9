/*
 * Runs the statistics windows of one main window and keeps their counts in step with a growing
 * packet store. While a window is open, a timer starts a count on a one-thread pool, which reads a
 * copy of the store, and a queued call brings the result back to the window's thread to be taken
 * over and shown. A generation number ties each count to the store it read, so that a result
 * arriving after a clear is recognised and dropped. Worker and window share a set of atomic byte
 * figures, from which the worker decides when the memory limit ends the counting. Windows and
 * their models are made when first shown and then kept, so most code here must allow for null
 * pointers.
 */
#include "statistics/gui/statistics_windows.h"

#include "insight/application_totals.h"
#include "reports/core/atomic_file.h"
#include "statistics/gui/conversation_owners.h"
#include "statistics/gui/io_graph_view.h"
#include "statistics/gui/io_graph_window.h"
#include "statistics/gui/statistics_models.h"
#include "statistics/table_text.h"

#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSvgGenerator>
#include <QTabWidget>
#include <QTableView>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace kestrune {
namespace {

// Whole or not at all, and never through a link planted in a shared folder.
bool write_text(const QString& path, const QString& text) {
    // The helper's result is an error value, hence the negation: true here means the text was
    // written, as UTF-8.
    return !write_file_atomically(path, {}, [&text](QIODevice& file) { write_all(file, text.toUtf8()); });
}

// The worker counts in slices this long, and between them checks the
// memory bound against what the window's store holds by then.
constexpr auto kCountSlice = std::chrono::milliseconds(20);
// 2 << 20 is 2,097,152 bytes, 2 MiB. The worker takes it off the room left at each check, so a
// larger step stops the counting earlier.
constexpr std::size_t kCountingStepBytes = std::size_t(2) << 20;

}  // namespace

// The base class reads host.window before the member initialiser moves host away. In the body only
// _host may be used.
StatisticsWindows::StatisticsWindows(StatisticsHost host)
    : QObject(host.window), owners(new ConversationOwners(this)), _host(std::move(host)), _timer(new QTimer(this)) {
    // Owners can change before the Conversations window was first shown, when there is no model
    // yet to tell.
    connect(owners, &ConversationOwners::changed, this, [this] {
        if (port_pairs_model) port_pairs_model->owners_changed();
    });
    // One thread is what lets the count and clear jobs use _back without a lock: they run one
    // after another, in the order they were queued. With a second thread a clear could change the
    // counts while a count adds to them.
    _pool.setMaxThreadCount(1);
    // The counting yields to every other thread (SCHED_IDLE on Linux): on a
    // busy machine it waits for a free core rather than taking one from the
    // intake or the capture. The counts then follow later, never the packets.
    _pool.setThreadPriority(QThread::IdlePriority);
    // Only the interval is set here. _show starts the timer, and _start_count stops it on the
    // first tick that finds no window open.
    _timer->setInterval(kRefreshMs);
    // The graph is refreshed on every tick, not just after a count, because _start_count returns
    // early while a count runs or when the store has nothing new.
    connect(_timer, &QTimer::timeout, this, [this] {
        _start_count();
        if (io_graph_window && io_graph_window->isVisible()) _refresh_io_graph();
    });
    // Lets eventFilter below see the main window's style changes.
    if (_host.window) _host.window->installEventFilter(this);
}

bool StatisticsWindows::eventFilter(QObject* watched, QEvent* event) {
    // The theme is the main window's style sheet: a new one is a new theme,
    // whether or not a count comes after it.
    if (watched == _host.window && event->type() == QEvent::StyleChange && io_graph_window)
        io_graph_window->set_dark(_host.dark_mode());
    // The event is only watched: the base class returns false, so the main window still handles
    // it.
    return QObject::eventFilter(watched, event);
}

// Called only once io_graph_window exists, since nothing here tests it. The theme and the
// following state are set first, so that the refresh already works with them.
void StatisticsWindows::_refresh_io_graph() {
    io_graph_window->set_dark(_host.dark_mode());
    io_graph_window->set_following(_host.capturing());
    io_graph_window->refresh();
}

// The jobs capture this and post calls to it, so the object must not go while one is running or
// queued. Waiting in the destructor's body keeps the members alive until the last job has ended.
StatisticsWindows::~StatisticsWindows() { _pool.waitForDone(); }

// Visibility is the test, not existence: a window that was closed stays allocated and hidden, and
// must not keep the counting going.
bool StatisticsWindows::_any_open() const {
    for (const QWidget* w : std::initializer_list<const QWidget*>{protocol_window, conversations_window, endpoints_window, io_graph_window})
        if (w && w->isVisible()) return true;
    return false;
}

// Beyond the single count a tick would start, _catching_up makes _counted start the next one at
// once until the store's end is reached. That works also when a count is already under way:
// _start_count then returns, but the flag is set for when that count ends.
void StatisticsWindows::refresh_now() {
    if (!_any_open()) return;
    _catching_up = true;
    _start_count();
}

// The window's side reports the store's size here, and the worker reads it between slices. Relaxed
// order is enough, since the figures are plain sizes and no other data is published through them.
std::size_t StatisticsWindows::memory_bytes_beside(std::size_t store_bytes) {
    _memory->store.store(store_bytes, std::memory_order_relaxed);
    return _memory->beside_store();
}

void StatisticsWindows::store_cleared() {
    // A count under way was of the old store: its result is dropped.
    ++_generation;
    // The bound was reached with the old store's packets. Without this reset _start_count would
    // refuse the new store too.
    _at_bound = false;
    statistics.clear();
    owners->store_cleared();
    _memory->shown.store(statistics.memory_bytes(), std::memory_order_relaxed);
    // The worker's own counts go too, now rather than at the next count:
    // the memory bound counts them until then. Its jobs run one at a time,
    // so a count under way ends first.
    _pool.start([back = _back, memory = _memory, generation = _generation] {
        // The job carries the new generation, raised above before it was queued. When catch_up
        // returns false the figure is left as it is.
        if (!back->catch_up(generation)) return;
        memory->counting.store(back->counts.memory_bytes(), std::memory_order_relaxed);
    });
    // The models' rows are indices into the lists just emptied, so they are reset in this same
    // call, before the event loop can paint a row that has no entry. A model is null until its
    // window was first shown.
    for (StatisticsTableModel* model :
         std::initializer_list<StatisticsTableModel*>{address_pairs_model, port_pairs_model, ethernet_pairs_model,
                                                      endpoints_model, ethernet_endpoints_model, port_endpoints_model})
        if (model) model->reset_rows();
    if (protocol_tree) protocol_tree->clear();
    if (io_graph_window) io_graph_window->store_cleared();
}

// May be called at any time from the window's thread: the tests below make an untimely call do
// nothing. Counting goes on only while a window is open, and the timer is stopped here rather than
// when a window closes.
void StatisticsWindows::_start_count() {
    if (!_any_open()) {
        _timer->stop();
        return;
    }
    // One count at a time; none after the bound was reached, until store_cleared; and none when
    // the counts already reach the store's last packet.
    if (_counting || _at_bound || statistics.counted() == _host.store->size()) return;
    // Cleared in _counted, which each finished count reaches, including one whose result is
    // dropped. If a way out of the job skipped that call, no further count would start.
    _counting = true;
    // A copy of the store costs a pointer per block and may be read on the
    // worker while the window goes on appending to its own.
    auto job = [this, store = _host.store->for_reading(), generation = _generation, back = _back, memory = _memory,
                limit = _host.memory_limit()]() mutable {
        // Comes before anything is taken: counts left from an older generation must not be added
        // to with this store's packets. The limit, by contrast, was read once on the window's
        // thread and holds for the whole job.
        back->catch_up(generation);
        TrafficStatistics& counts = back->counts;
        // The counts handed over hold as much again, counted whole (they
        // share most of it with these until counting changes them), so
        // room for them is kept from the start.
        bool at_bound = false;
        // The other figures are loaded again for each slice, because the store and the graphs may
        // grow while this count runs.
        while (!counts.caught_up(store)) {
            const std::size_t others = memory->store.load(std::memory_order_relaxed) +
                                       memory->shown.load(std::memory_order_relaxed) +
                                       memory->graphs.load(std::memory_order_relaxed);
            // What a few hundred packets may add between two checks of the
            // counts' size (a new block of each list, their index entries)
            // stays free too.
            const std::size_t room = limit > others + kCountingStepBytes ? limit - others - kCountingStepBytes : 0;
            // With a limit of 100 MiB and 60 MiB held by others, room is 100 - 60 - 2 = 38 MiB.
            // Counts of 18 MiB go on, as twice that is 36; at 20 MiB the double is 40 and the
            // count stops. With a limit of 61 MiB the comparison gives room 0 instead of letting
            // the unsigned subtraction wrap to a huge number.
            if (2 * counts.memory_bytes() > room) {
                at_bound = true;
                break;
            }
            // Half the room, since the counts handed over may come to as much again.
            counts.take(store, kCountSlice, room / 2);
            memory->counting.store(2 * counts.memory_bytes(), std::memory_order_relaxed);
        }
        // A stop at the bound still hands over what was counted so far, so the tables show those
        // packets.
        auto handed = std::make_shared<TrafficStatistics>(counts.hand_over());
        // The counts on their way to the window are counted here until the
        // next count: until then the window's figure does not hold them.
        memory->counting.store(counts.memory_bytes() + handed->memory_bytes(), std::memory_order_relaxed);
        // Queued, so that _counted runs on the window's thread, the one that owns the statistics
        // and the models. The generation goes along to be compared there.
        QMetaObject::invokeMethod(
            this, [this, handed, generation, at_bound] { _counted(handed, generation, at_bound); },
            Qt::QueuedConnection);
    };
    _pool.start(std::move(job));
}

// Takes one finished count on the window's thread. If the store was cleared meanwhile, say the
// count began in generation 4 and it is now 5, the result is neither taken over nor shown and its
// bound is ignored, but the steps after that still run.
void StatisticsWindows::_counted(std::shared_ptr<TrafficStatistics> handed, quint64 generation, bool at_bound) {
    _counting = false;
    if (generation == _generation) {
        // Measured before take_over, because afterwards handed holds what the window's counts held
        // before.
        const std::size_t arriving = handed->memory_bytes();
        statistics.take_over(*handed);
        // The worker counted the arriving counts as its own until now (no
        // count is under way: the next starts after this).
        _memory->shown.store(statistics.memory_bytes() + handed->memory_bytes(), std::memory_order_relaxed);
        // Moves the arriving bytes out of the worker's figure: with 50 MiB noted, 20 of them
        // arriving, 30 stay. The min keeps the unsigned figure from wrapping below zero.
        _memory->counting.fetch_sub(std::min(arriving, _memory->counting.load(std::memory_order_relaxed)),
                                    std::memory_order_relaxed);
        _show_counts();
        // The counts shown stay as they are, and _start_count refuses further work from here on,
        // so the host is told once and not on every tick.
        if (at_bound) {
            _at_bound = true;
            _host.at_memory_limit();
        }
    }
    // What the counts held before goes on the worker: a million endpoints
    // take a while to free.
    _pool.start([old = std::move(handed), this]() mutable {
        old.reset();
        // Only the counts shown are left on this side.
        QMetaObject::invokeMethod(
            this, [this] { _memory->shown.store(statistics.memory_bytes(), std::memory_order_relaxed); },
            Qt::QueuedConnection);
    });
    // The worker read a copy of the store, which may have grown since: if it held 900,000 packets
    // then and 1,000,000 now, the next count starts here without waiting for a tick. _counting was
    // cleared above, or _start_count would return. The flag falls once the counts reach the end,
    // and later packets wait for the timer.
    if (_catching_up && statistics.counted() < _host.store->size())
        _start_count();
    else
        _catching_up = false;
}

// Brings the windows to the present counts, also when nothing new was counted, as when _show opens
// a window. Tables are refreshed even while hidden; the tree and the graph, which do their work
// anew, only while visible.
void StatisticsWindows::_show_counts() {
    const ConversationTally& tally = statistics.conversations();
    // The three models are made in one call of show_conversations, so the first stands for all of
    // them.
    if (address_pairs_model) {
        address_pairs_model->refresh(qsizetype(tally.address_pairs().size()));
        port_pairs_model->refresh(qsizetype(tally.port_pairs().size()));
        ethernet_pairs_model->refresh(qsizetype(tally.ethernet_pairs().size()));
    }
    if (endpoints_model) {
        endpoints_model->refresh(qsizetype(tally.endpoints().size()));
        ethernet_endpoints_model->refresh(qsizetype(tally.ethernet_endpoints().size()));
        port_endpoints_model->refresh(qsizetype(tally.port_endpoints().size()));
    }
    if (protocol_window && protocol_window->isVisible()) _fill_protocol_tree();
    if (io_graph_window && io_graph_window->isVisible()) _refresh_io_graph();
}

QWidget* StatisticsWindows::_new_window(const QString& title) {
    // A child of the main window, so that its style sheet (the theme) applies.
    auto* w = new QWidget(_host.window, Qt::Window);
    w->setWindowTitle(title);
    w->resize(820, 460);
    return w;
}

// The order matters. The window must be visible before _show_counts, which skips a hidden tree or
// graph, and before refresh_now, which does nothing without an open window. Column widths are
// fitted after the rows are in, on each showing.
void StatisticsWindows::_show(QWidget* shown) {
    shown->show();
    shown->raise();
    shown->activateWindow();
    _show_counts();
    for (QTableView* view : shown->findChildren<QTableView*>()) view->resizeColumnsToContents();
    _timer->start();
    refresh_now();
}

QTableView* StatisticsWindows::_new_table(StatisticsTableModel* model, QWidget* parent) {
    auto* view = new QTableView(parent);
    view->setModel(model);
    view->setSortingEnabled(true);
    // Turning sorting on sorts at once by the header's current column. Column -1 takes that back,
    // so the rows start in the list's own order until a header is clicked.
    view->sortByColumn(-1, Qt::AscendingOrder);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->hide();
    // Uniform rows: the view never measures a million of them.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    view->horizontalHeader()->setStretchLastSection(true);
    // Widths from the header and the first rows only, whatever the rows.
    view->horizontalHeader()->setResizeContentsPrecision(100);
    // The view's row is passed on as the model's row, which holds because no proxy model sits
    // between them.
    auto pick = [this, model](const QModelIndex& index) { _pick(model, index.row()); };
    connect(view, &QAbstractItemView::clicked, this, pick);
    connect(view, &QAbstractItemView::activated, this, pick);
    return view;
}

// first_packet looks the row up without a bounds check, so an invalid index (row -1) or a row that
// has gone must be stopped here.
void StatisticsWindows::_pick(const StatisticsTableModel* model, int row) {
    if (row < 0 || row >= model->rowCount()) return;
    _host.pick_packet(model->first_packet(row));
}

void StatisticsWindows::_offer_packet_entries(QTableView* view, const StatisticsTableModel* model) {
    // The host's callback is optional: without it the view keeps its default menu policy.
    if (!_host.packet_entries) return;
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, [this, view, model](const QPoint& pos) {
        const int row = view->indexAt(pos).row();
        if (row < 0 || row >= model->rowCount()) return;
        QMenu menu(view);
        // The packet is settled before the menu opens. Rows may be sorted again while exec waits,
        // and the entries still concern the row that was clicked.
        _host.packet_entries(menu, model->first_packet(row));
        menu.exec(view->viewport()->mapToGlobal(pos));
    });
}

// The text was made by the caller before the dialog opened, so the file holds the rows as they
// stood at the click, however long the dialog stays. An empty path means it was cancelled, which
// is not logged.
void StatisticsWindows::_export_csv(QWidget* parent, const QString& name, const QString& text) {
    const QString path = QFileDialog::getSaveFileName(parent, QStringLiteral("Export CSV"),
                                                      name + QStringLiteral(".csv"),
                                                      QStringLiteral("CSV files (*.csv)"));
    if (!path.isEmpty() && !write_text(path, text)) _host.log(QStringLiteral("Cannot write ") + path);
}

void StatisticsWindows::_export_graph(bool svg) {
    const QString path = QFileDialog::getSaveFileName(
        io_graph_window, svg ? QStringLiteral("Export SVG") : QStringLiteral("Export PNG"),
        svg ? QStringLiteral("io-graph.svg") : QStringLiteral("io-graph.png"),
        svg ? QStringLiteral("SVG images (*.svg)") : QStringLiteral("PNG images (*.png)"));
    if (path.isEmpty()) return;
    if (!save_graph(path, svg)) _host.log(QStringLiteral("Cannot write ") + path);
}

// Draws the graph anew into the file at the view's present size, or at its size hint while the
// view has none. Needs io_graph, which show_io_graph sets.
bool StatisticsWindows::save_graph(const QString& path, bool svg) {
    const QSize size = io_graph->size().isEmpty() ? io_graph->sizeHint() : io_graph->size();
    if (svg) {
        QSvgGenerator generator;
        generator.setFileName(path);
        generator.setSize(size);
        generator.setViewBox(QRect(QPoint(0, 0), size));
        generator.setTitle(QStringLiteral("I/O Graph"));
        QPainter painter;
        // Fails when the generator cannot open its file, which the caller then logs.
        if (!painter.begin(&generator)) return false;
        io_graph->draw(painter, QRect(QPoint(0, 0), size));
        return painter.end();
    }
    // A new QImage has undefined pixels and nothing fills it here, so draw has to cover the whole
    // rectangle.
    QImage image(size, QImage::Format_RGB32);
    {
        // The inner block ends the painter before the image is saved.
        QPainter painter(&image);
        io_graph->draw(painter, image.rect());
    }
    return image.save(path, "PNG");
}

// Callers cast the result to QPushButton, so the widget made here has to remain one.
QWidget* StatisticsWindows::_export_bar(QWidget* parent, QVBoxLayout* layout, const QString& text) {
    auto* bar = new QHBoxLayout;
    bar->addStretch();
    auto* button = new QPushButton(text, parent);
    bar->addWidget(button);
    layout->addLayout(bar);
    return button;
}

void StatisticsWindows::show_conversations() {
    if (!conversations_window) {
        conversations_window = _new_window(QStringLiteral("Conversations"));
        conversations_window->resize(1280, 460);
        auto* layout = new QVBoxLayout(conversations_window);
        conversation_tabs = new QTabWidget(conversations_window);
        // The models keep a reference to these lists, not a copy. clear and take_over must
        // therefore change the lists in place, and statistics must not be replaced by another
        // object.
        address_pairs_model = new ConversationModel(statistics.conversations().address_pairs(), false, this);
        port_pairs_model = new ConversationModel(statistics.conversations().port_pairs(), true, this);
        port_pairs_model->follow_owners(owners);
        address_pairs_view = _new_table(address_pairs_model, conversation_tabs);
        port_pairs_view = _new_table(port_pairs_model, conversation_tabs);
        _offer_packet_entries(port_pairs_view, port_pairs_model);
        conversation_tabs->addTab(address_pairs_view, QStringLiteral("IP Addresses"));
        conversation_tabs->addTab(port_pairs_view, QStringLiteral("TCP/UDP Ports"));
        ethernet_pairs_model = new ConversationModel(statistics.conversations().ethernet_pairs(), false, this);
        conversation_tabs->addTab(_new_table(ethernet_pairs_model, conversation_tabs), QStringLiteral("Ethernet"));
        // Placed after the third model is made, because _follow_insight takes ethernet_pairs_model
        // as the sign that all three exist.
        _follow_insight();
        layout->addWidget(conversation_tabs);
        auto* button = static_cast<QPushButton*>(
            _export_bar(conversations_window, layout, QStringLiteral("Export CSV…")));
        connect(button, &QPushButton::clicked, this, [this] {
            static const QString kNames[] = {QStringLiteral("conversations-addresses"),
                                             QStringLiteral("conversations-ports"),
                                             QStringLiteral("conversations-ethernet")};
            // Names and models stand in the order the tabs were added: addresses, ports, Ethernet.
            // A tab moved or added needs both arrays changed, and the clamp, which also turns Qt's
            // -1 for no current tab into 0.
            ConversationModel* const models[] = {address_pairs_model, port_pairs_model, ethernet_pairs_model};
            const int tab = std::clamp(conversation_tabs->currentIndex(), 0, 2);
            _export_csv(conversations_window, kNames[tab], models[tab]->csv());
        });
    }
    _show(conversations_window);
    if (_host.insight_wanted) _host.insight_wanted();
}

void StatisticsWindows::show_endpoints() {
    if (!endpoints_window) {
        endpoints_window = _new_window(QStringLiteral("Endpoints"));
        endpoints_window->resize(1100, 460);
        auto* layout = new QVBoxLayout(endpoints_window);
        endpoint_tabs = new QTabWidget(endpoints_window);
        endpoints_model = new EndpointModel(statistics.conversations().endpoints(), this);
        endpoints_view = _new_table(endpoints_model, endpoint_tabs);
        ethernet_endpoints_model = new EndpointModel(statistics.conversations().ethernet_endpoints(), this);
        port_endpoints_model = new EndpointModel(statistics.conversations().port_endpoints(), this, true);
        // Works only after port_endpoints_model is made, the pointer _follow_insight tests for
        // this window.
        _follow_insight();
        endpoint_tabs->addTab(endpoints_view, QStringLiteral("IP Addresses"));
        endpoint_tabs->addTab(_new_table(port_endpoints_model, endpoint_tabs), QStringLiteral("TCP/UDP Ports"));
        endpoint_tabs->addTab(_new_table(ethernet_endpoints_model, endpoint_tabs), QStringLiteral("Ethernet"));
        layout->addWidget(endpoint_tabs);
        auto* button = static_cast<QPushButton*>(
            _export_bar(endpoints_window, layout, QStringLiteral("Export CSV…")));
        connect(button, &QPushButton::clicked, this, [this] {
            static const QString kNames[] = {QStringLiteral("endpoints"), QStringLiteral("endpoints-ports"),
                                             QStringLiteral("endpoints-ethernet")};
            // Follows the tab order, ports second and Ethernet third, which is not the order the
            // models were made in.
            EndpointModel* const models[] = {endpoints_model, port_endpoints_model, ethernet_endpoints_model};
            const int tab = std::clamp(endpoint_tabs->currentIndex(), 0, 2);
            _export_csv(endpoints_window, kNames[tab], models[tab]->csv());
        });
    }
    _show(endpoints_window);
}

void StatisticsWindows::show_protocol_hierarchy() {
    if (!protocol_window) {
        protocol_window = _new_window(QStringLiteral("Protocol Hierarchy"));
        auto* layout = new QVBoxLayout(protocol_window);
        protocol_tree = new QTreeWidget(protocol_window);
        protocol_tree->setHeaderLabels(protocol_hierarchy_columns());
        protocol_tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
        protocol_tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
        protocol_tree->header()->setStretchLastSection(false);
        // nDPI's applications beside the layers, as a tab of their own.
        auto* tabs = new QTabWidget(protocol_window);
        tabs->addTab(protocol_tree, QStringLiteral("Protocols"));
        application_tree = new QTreeWidget(tabs);
        application_tree->setHeaderLabels({QStringLiteral("Application"), QStringLiteral("Conversations"),
                                           QStringLiteral("Percent Packets"), QStringLiteral("Packets"),
                                           QStringLiteral("Percent Bytes"), QStringLiteral("Bytes")});
        application_tree->setRootIsDecorated(false);
        application_tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
        application_tree->header()->setStretchLastSection(false);
        tabs->addTab(application_tree, QStringLiteral("Applications"));
        layout->addWidget(tabs);
        auto* button = static_cast<QPushButton*>(
            _export_bar(protocol_window, layout, QStringLiteral("Export CSV…")));
        // The CSV is built from the counts rather than from the tree's items, and holds the
        // protocol hierarchy whichever tab is in front.
        connect(button, &QPushButton::clicked, this, [this] {
            _export_csv(protocol_window, QStringLiteral("protocol-hierarchy"),
                        protocol_hierarchy_csv(statistics.hierarchy()));
        });
    }
    _show(protocol_window);
    if (_host.insight_wanted) _host.insight_wanted();
}

void StatisticsWindows::_fill_protocol_tree() {
    // A few dozen nodes at most (one per path of layers): built again whole.
    const std::vector<ProtocolNode>& nodes = statistics.hierarchy().nodes();
    protocol_tree->setUpdatesEnabled(false);
    protocol_tree->clear();
    std::vector<QTreeWidgetItem*> items(nodes.size(), nullptr);
    // Node 0 is the root and gets no item: its children become the top-level rows. A parent must
    // come before its children in the list, as node 2 with parent 1 is attached to items[1],
    // filled one turn earlier.
    for (std::size_t i = 1; i < nodes.size(); ++i) {
        const ProtocolNode& node = nodes[i];
        const QStringList texts = protocol_node_texts(statistics.hierarchy(), i);
        QTreeWidgetItem* item = node.parent == 0
                                    ? new QTreeWidgetItem(protocol_tree, texts)
                                    : new QTreeWidgetItem(items[std::size_t(node.parent)], texts);
        for (int c = 1; c < texts.size(); ++c) item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
        items[i] = item;
    }
    protocol_tree->expandAll();
    protocol_tree->setUpdatesEnabled(true);
    _fill_application_tree();
}

// Needs application_tree, so callers first test that the protocol window exists. Shares are taken
// of the hierarchy's root, that is of all packets counted and not of the sum of the rows, so they
// need not add up to 100.
void StatisticsWindows::_fill_application_tree() {
    if (!_host.insight) return;
    const std::vector<ApplicationTotal> totals = application_totals(statistics.conversations().port_pairs(),
                                                                    _host.insight->applications);
    const std::vector<ProtocolNode>& nodes = statistics.hierarchy().nodes();
    const qint64 all_packets = nodes.empty() ? 0 : nodes[0].packets,
                 all_bytes = nodes.empty() ? 0 : nodes[0].bytes;
    application_tree->setUpdatesEnabled(false);
    application_tree->clear();
    for (const ApplicationTotal& total : totals) {
        auto* item = new QTreeWidgetItem(
            application_tree,
            {total.application, QString::number(total.conversations),
             QString::number(share_percent(total.traffic.packets, all_packets), 'f', 2),
             QString::number(total.traffic.packets),
             QString::number(share_percent(total.traffic.bytes, all_bytes), 'f', 2),
             QString::number(total.traffic.bytes)});
        // The bound 6 matches the header's six columns; the name in column 0 stays left-aligned.
        for (int c = 1; c < 6; ++c) item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    }
    application_tree->setUpdatesEnabled(true);
}

void StatisticsWindows::_follow_insight() {
    if (!_host.insight) return;
    // names_shown is an optional callback: without one, names count as off.
    const InsightColumns columns{_host.insight, _host.names_shown && _host.names_shown()};
    // Whichever tables are made by now; following again changes nothing.
    if (ethernet_pairs_model) {
        address_pairs_model->follow_insight(columns);
        port_pairs_model->follow_insight(columns);
        // The true marks hardware addresses, which get no name columns. The Ethernet endpoint
        // table, for the same reason, is not given the results at all.
        ethernet_pairs_model->follow_insight(columns, true);
    }
    if (port_endpoints_model) {
        endpoints_model->follow_insight(columns);
        port_endpoints_model->follow_insight(columns);
    }
}

// The models already hold the pointer to the results from _follow_insight, so only the names
// setting is passed on. The protocol tree depends on the counts alone and is left as it is.
void StatisticsWindows::insight_changed() {
    const bool names = _host.names_shown && _host.names_shown();
    if (ethernet_pairs_model)
        for (ConversationModel* model : {address_pairs_model, port_pairs_model, ethernet_pairs_model})
            model->insight_changed(names);
    if (port_endpoints_model)
        for (EndpointModel* model : {endpoints_model, port_endpoints_model}) model->insight_changed(names);
    if (protocol_window && protocol_window->isVisible()) _fill_application_tree();
}

void StatisticsWindows::show_io_graph() {
    if (!io_graph_window) {
        // A child of the main window, so that its style sheet (the theme) applies.
        io_graph_window = new IoGraphWindow(*_host.store, _host.window, _memory, _host.memory_limit);
        // save_graph and the exports draw through this pointer, which belongs to the graph window.
        io_graph = io_graph_window->view;
        // Told as the tables' counts tell it: the run stops with the bound's line.
        connect(io_graph_window, &IoGraphWindow::at_memory_limit, this, [this] { _host.at_memory_limit(); });
        connect(io_graph_window->save_csv, &QPushButton::clicked, this,
                [this] { _export_csv(io_graph_window, QStringLiteral("io-graph"), io_graph_window->csv()); });
        connect(io_graph_window->save_png, &QPushButton::clicked, this, [this] { _export_graph(false); });
        connect(io_graph_window->save_svg, &QPushButton::clicked, this, [this] { _export_graph(true); });
    }
    // An open graph counts in _any_open, so the timer and the table counts run even when it is the
    // only window shown.
    _show(io_graph_window);
}

}  // namespace kestrune
