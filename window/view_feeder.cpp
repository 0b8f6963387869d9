#include "window/view_feeder.h"

#include "detailed_log/gui/detailed_log_view.h"
#include "records/packet_store.h"
#include "window/packet_views.h"

#include <QLabel>
#include <QTabWidget>
#include <QTimer>

namespace kestrune {

ViewFeeder::ViewFeeder(const Views& views, const PacketRowList& rows, const DisplayedRows& displayed,
                       std::function<qint64()> taken_in, std::function<void()> after_flush, QObject* parent)
    : QObject(parent),
      _views(views),
      _rows(rows),
      _taken_in(std::move(taken_in)),
      _after_flush(std::move(after_flush)),
      _displayed(displayed) {
    _tick = new QTimer(this);
    _tick->setSingleShot(true);
    _tick->setTimerType(Qt::PreciseTimer);
    _tick->setInterval(kViewTickMs);
    connect(_tick, &QTimer::timeout, this, &ViewFeeder::_on_tick);
    _hidden_list_layout = new QTimer(this);
    _hidden_list_layout->setSingleShot(true);
    _hidden_list_layout->setInterval(kQuietLayoutMs);
    connect(_hidden_list_layout, &QTimer::timeout, _views.list, &PacketListView::lay_out_while_hidden);
    connect(_views.tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == _views.packets_tab) _pay_list_scroll();
    });
    connect(_views.list, &PacketListView::rows_shown_later, this, [this] {
        _list_scroll_owed = true;
        _pay_list_scroll();
    });
}

void ViewFeeder::before_showing(std::function<void(qsizetype, qsizetype)> pick_shown) {
    _pick_shown = std::move(pick_shown);
}

void ViewFeeder::_on_tick() {
    // The tick alone lets a costly list wait (PacketListView::show_rows).
    _list_may_wait = true;
    flush();
    _list_may_wait = false;
}

void ViewFeeder::packet_taken() {
    if (_tick->isActive()) return;
    // A packet after a quiet spell is shown at once, on the next pass of
    // the event loop (the rest of its hand-over goes with it); on a busy
    // link the tick shares each layout and paint among 40 ms of packets.
    const bool quiet = !_last_flush.isValid() || _last_flush.hasExpired(kViewTickMs);
    _tick->start(quiet ? 0 : kViewTickMs);
}

void ViewFeeder::flush() {
    // Whatever reads the views finds the list up to date too.
    if (!_list_may_wait && _views.list->rows_waiting()) {
        _views.list->show_rows(int(_displayed.count(std::size_t(_shown))), false);
        _list_scroll_owed = true;
        _pay_list_scroll();
    }
    const qsizetype from = _shown;
    const qsizetype to = _rows.size();
    if (from >= to) return;
    _tick->stop();
    _last_flush.start();
    // Marked shown before anything is shown: making the first packet the
    // current row runs the selection handlers, which flush again.
    _shown = to;
    _views.packets_card->setText(QString::number(_taken_in()));
    // The display filter picks which of them show, before any view shows them.
    if (_pick_shown) _pick_shown(from, to);
    const auto shown_before = int(_displayed.count(std::size_t(from)));
    const auto shown = int(_displayed.count(std::size_t(to)));
    // One insertion for the whole batch; the view asks for the texts of the
    // rows on screen only.
    _views.table->packet_model()->show_rows(shown);
    _views.list->show_rows(shown, _list_may_wait);
    // The first packet shown becomes the current row before the list goes to
    // its bottom: making a row current scrolls to it.
    if (shown_before == 0 && shown > 0) _views.list->setCurrentRow(0);
    _list_scroll_owed = true;
    _pay_list_scroll();
    update_packets_tab_title();
    // One append for all the blocks of a tick: the view then lays out and
    // repaints once, and only the lines that are on screen.
    _views.log->append_packets(from, to);
    _lay_out_hidden_list_later();
    _after_flush();
}

void ViewFeeder::show_afresh() {
    const auto count = int(_displayed.count(std::size_t(_shown)));
    _views.table->packet_model()->show_afresh(count);
    _views.list->show_afresh(count);
    _views.log->show_rows(_displayed);
    _lay_out_hidden_list_later();
}

void ViewFeeder::show_none() {
    _views.list->show_none();
    _views.table->packet_model()->show_none();
}

void ViewFeeder::restart() {
    _shown = 0;
    _views.packets_card->setText(QStringLiteral("0"));
    update_packets_tab_title();
}

void ViewFeeder::shut() {
    _tick->stop();
    _views.table->packet_model()->show_none();
    _views.list->show_none();
}

void ViewFeeder::_pay_list_scroll() {
    if (!_list_scroll_owed || !_views.list->isVisible()) return;
    _list_scroll_owed = false;
    _views.list->scrollToBottom();
}

void ViewFeeder::_lay_out_hidden_list_later() {
    if (!_views.list->isVisible()) _hidden_list_layout->start();
}

void ViewFeeder::update_packets_tab_title() {
    _views.tabs->setTabText(_views.packets_tab,
                            QStringLiteral("📦 PACKETS (") + QString::number(_rows.size()) + QLatin1Char(')'));
}

}  // namespace kestrune
