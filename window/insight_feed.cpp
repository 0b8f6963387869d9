#include "window/insight_feed.h"

#include "applications/application_line.h"
#include "applications/conversation_key.h"
#include "window/packet_views.h"

#include <QAction>
#include <QMenu>
#include <QTextEdit>
#include <QThread>
#include <QTimer>

#include <malloc.h>

#include <new>

namespace kestrune {

InsightFeed::InsightFeed(InsightHost host, QMenu* view_menu, QObject* parent)
    : QObject(parent), _host(std::move(host)), _timer(new QTimer(this)) {
    show_names_action = new QAction(QStringLiteral("Show Names from Captured DNS"), this);
    show_names_action->setCheckable(true);
    show_names_action->setChecked(false);
    connect(show_names_action, &QAction::toggled, this, &InsightFeed::show_names);
    view_menu->addAction(show_names_action);
    _pool.setMaxThreadCount(1);
    // Below the intake, but not idle: Linux runs an idle-priority thread
    // only when a core is free, so on a busy machine the names would never
    // come.
    _pool.setThreadPriority(QThread::LowestPriority);
    _timer->setInterval(kRefreshMs);
    connect(_timer, &QTimer::timeout, this, [this] { _start_take(false); });
    _timer->start();
}

InsightFeed::~InsightFeed() { _pool.waitForDone(); }

void InsightFeed::show_names(bool shown) {
    if (shown == _names_shown) return;
    _names_shown = shown;
    if (shown) _start_take(false);
    const names::CapturedNames* names = shown ? &this->shown.names : nullptr;
    _host.table->show_names(names);
    _host.list->show_names(names);
    _host.table->redraw_addresses();
    _host.list->redraw_addresses();
    if (show_names_action->isChecked() != shown) show_names_action->setChecked(shown);
    emit changed();
}

void InsightFeed::capture_ended() { _start_take(true); }

void InsightFeed::_redraw_names() {
    if (!_names_shown) return;
    _host.table->redraw_addresses();
    _host.list->redraw_addresses();
}

void InsightFeed::_forget_on_worker() {
    // A worker that never took anything holds nothing, and is not started
    // for it: a thread takes address space of its own, which a window at its
    // bound may not have to spare.
    if (!_worker_started) return;
    // Now rather than at the next take: the memory bound counts it until then.
    _pool.start([worker = _worker, memory = _memory, generation = _generation] {
        worker->catch_up(generation);
        memory->store(worker->insight.memory_bytes(), std::memory_order_relaxed);
        // Back to the system, address space and all, for the threads that
        // must still find room.
        malloc_trim(0);
    });
}

void InsightFeed::memory_limit_reached() {
    if (_at_limit) return;
    _at_limit = true;
    _finish_owed = false;
    ++_generation;  // a take under way is dropped
    shown = InsightResults();
    _redraw_names();
    _refresh_viewer();
    emit changed();
    _forget_on_worker();
}

void InsightFeed::store_cleared() {
    ++_generation;
    _at_limit = false;
    _told_names_full = false;
    _finish_owed = false;
    shown = InsightResults();
    _redraw_names();
    emit changed();
    _forget_on_worker();
}

bool InsightFeed::_wanted() const { return _names_shown || (_host.windows_want && _host.windows_want()); }

void InsightFeed::refresh_now() { _start_take(false); }

void InsightFeed::_start_take(bool finish) {
    finish = finish || _finish_owed;
    // Only while something shows the results, as the statistics count only
    // while a window of theirs is open: otherwise the feed costs nothing.
    if (_taking || _at_limit || !_wanted()) {
        _finish_owed = finish;  // the end of a take, or the next view, looks again
        return;
    }
    if (!finish && shown.taken == _host.store->size()) return;
    _finish_owed = false;
    _taking = true;
    _worker_started = true;
    auto job = [this, store = _host.store->for_reading(), generation = _generation, worker = _worker,
                memory = _memory, finish] {
        worker->catch_up(generation);
        InsightResults results;
        try {
            if (!worker->out_of_memory) {
                worker->insight.take(store);
                if (finish) worker->insight.finish();
                results = worker->insight.results();
            }
        } catch (const std::bad_alloc&) {
            // The window's memory bound is for the packets: names and
            // applications give way, until CLEAR, and what they held goes.
            worker->insight.clear();
            worker->out_of_memory = true;
        }
        if (worker->out_of_memory) results.taken = store.size();
        memory->store(worker->insight.memory_bytes(), std::memory_order_relaxed);
        QMetaObject::invokeMethod(
            this,
            [this, results = std::move(results), generation]() mutable {
            _taken(std::move(results), generation);
            },
            Qt::QueuedConnection);
    };
    _pool.start(std::move(job));
}

void InsightFeed::_taken(InsightResults results, quint64 generation) {
    _taking = false;
    if (generation == _generation) {
        shown = std::move(results);
        if (!_told_names_full && shown.names.left_out() > 0 && _host.log) {
            // Once a capture: the addresses named later show as addresses.
            _told_names_full = true;
            _host.log(QStringLiteral("⚠ Names from captured DNS: the table is full at ") +
                      QString::number(shown.names.capacity()) +
                      QStringLiteral(" addresses; addresses named after that show without a name"));
        }
        _redraw_names();
        _refresh_viewer();
        emit changed();
    }
    _start_take(false);
}

void InsightFeed::_refresh_viewer() {
    // The packet shown may have had its conversation named since: the line
    // comes then, and the view is set again only when its text changes.
    const int row = _host.shown_row ? _host.shown_row() : -1;
    if (row < 0 || row >= _host.store->size()) return;
    const QString text = viewer_layers_text(row, _host.store->payloads.at(row).layers_text());
    if (text != _host.layers_view->toPlainText()) _host.layers_view->setPlainText(text);
}

QString InsightFeed::application_of_frame(qsizetype row) const {
    if (row < 0 || row >= _host.store->size() || shown.applications.size() == 0) return {};
    dissect::ByteReader bytes;
    dissect::LayerList layers;
    if (!walk_held_frame(_host.store->payloads.frame_at(row), bytes, layers)) return {};
    const auto conversation = applications::frame_conversation(layers, bytes);
    return conversation ? shown.applications.application_of(conversation->key) : QString();
}

QString InsightFeed::viewer_layers_text(qsizetype row, const QString& layers_text) const {
    return applications::with_application_line(layers_text, application_of_frame(row));
}

}  // namespace kestrune
