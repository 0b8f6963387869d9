#include "window/insight_feed.h"

#include "applications/application_line.h"
#include "applications/conversation_key.h"
#include "window/monitor_window.h"
#include "window/packet_views.h"

#include <QAction>
#include <QMenu>
#include <QTextEdit>
#include <QThread>
#include <QTimer>

namespace kestrune {

InsightFeed::InsightFeed(MonitorWindow& window, QMenu* view_menu)
    : QObject(&window), _window(window), _timer(new QTimer(this)) {
    show_names_action = new QAction(QStringLiteral("Show Names from Captured DNS"), this);
    show_names_action->setCheckable(true);
    show_names_action->setChecked(false);
    connect(show_names_action, &QAction::toggled, this, &InsightFeed::show_names);
    view_menu->addAction(show_names_action);
    _pool.setMaxThreadCount(1);
    // As the statistics' counting: it waits for a free core rather than
    // taking one from the intake or the capture.
    _pool.setThreadPriority(QThread::IdlePriority);
    _timer->setInterval(kRefreshMs);
    connect(_timer, &QTimer::timeout, this, [this] { _start_take(false); });
    _timer->start();
}

InsightFeed::~InsightFeed() { _pool.waitForDone(); }

void InsightFeed::show_names(bool shown) {
    if (shown == _names_shown) return;
    _names_shown = shown;
    const names::CapturedNames* names = shown ? &this->shown.names : nullptr;
    _window.table->packet_model()->show_names(names);
    _window.packet_list->packet_model()->show_names(names);
    _window.table->packet_model()->redraw_addresses();
    _window.packet_list->packet_model()->redraw_addresses();
    if (show_names_action->isChecked() != shown) show_names_action->setChecked(shown);
    emit changed();
}

void InsightFeed::capture_ended() {
    _finish_owed = true;
    _start_take(true);
}

void InsightFeed::store_cleared() {
    ++_generation;
    _finish_owed = false;
    shown = InsightResults();
    if (_names_shown) {
        _window.table->packet_model()->redraw_addresses();
        _window.packet_list->packet_model()->redraw_addresses();
    }
    emit changed();
}

void InsightFeed::_start_take(bool finish) {
    if (_taking) return;  // the end of a take looks again
    if (!finish && shown.taken == _window.store.size()) return;
    _taking = true;
    auto job =
        [this, store = _window.store.for_reading(), generation = _generation, worker = _worker, finish] {
        if (worker->generation != generation) {
            worker->insight.clear();
            worker->generation = generation;
        }
        worker->insight.take(store);
        if (finish) worker->insight.finish();
        InsightResults results = worker->insight.results();
        QMetaObject::invokeMethod(
            this,
            [this, results = std::move(results), generation]() mutable {
            _taken(std::move(results), generation);
            },
            Qt::QueuedConnection);
    };
    if (finish) _finish_owed = false;
    _pool.start(std::move(job));
}

void InsightFeed::_taken(InsightResults results, quint64 generation) {
    _taking = false;
    if (generation == _generation) {
        shown = std::move(results);
        if (_names_shown) {
            _window.table->packet_model()->redraw_addresses();
            _window.packet_list->packet_model()->redraw_addresses();
        }
        _refresh_viewer();
        emit changed();
    }
    if (_finish_owed)
        _start_take(true);
    else if (shown.taken < _window.store.size() && generation == _generation)
        _start_take(false);
}

void InsightFeed::_refresh_viewer() {
    // The packet shown may have had its conversation named since: the line
    // comes then, and the view is set again only when its text changes.
    const int row = _window.packet_list->currentRow();
    if (row < 0 || row >= _window.store.size()) return;
    const QString text = viewer_layers_text(row, _window.payloads.at(row).layers_text());
    if (text != _window.layers_view->toPlainText()) _window.layers_view->setPlainText(text);
}

QString InsightFeed::application_of_frame(qsizetype row) const {
    if (row < 0 || row >= _window.store.size() || shown.applications.size() == 0) return {};
    const PacketPayloadList::FrameView frame = _window.store.payloads.frame_at(row);
    if (!frame.source || frame.unreadable) return {};
    const dissect::ByteReader bytes(reinterpret_cast<const unsigned char*>(frame.bytes.constData()),
                                    std::size_t(frame.bytes.size()));
    dissect::LayerList layers;
    dissect::walk_frame(frame.source.link_type, bytes, frame.source.wire_length, layers);
    const auto conversation = applications::frame_conversation(layers, bytes);
    return conversation ? shown.applications.application_of(conversation->key) : QString();
}

QString InsightFeed::viewer_layers_text(qsizetype row, const QString& layers_text) const {
    return applications::with_application_line(layers_text, application_of_frame(row));
}

}  // namespace kestrune
