/*
 * Turns the text in the filter bar into the set of rows the views show. A new filter is compiled,
 * then either shown at once or asked of the held rows by a background run whose finish comes back
 * to the GUI thread; a completed answer on either path goes through one step that swaps the filter
 * and its rows together. `_taken_in` ties intake to the runs: a run covers the rows below it as it
 * stood at the start, and rows that came meanwhile are asked when the run ends. Clearing the store
 * cuts a run short.
 */
#include "window/display_filter_controller.h"

#include "display_filter/store_matches.h"
#include "records/packet_store.h"
#include "window/display_filter_bar.h"
#include "window/display_filter_run.h"

#include <QKeySequence>
#include <QLabel>
#include <QProgressBar>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>

#include <utility>
#include <variant>

namespace kestrune {
namespace {

using display_filter::DisplayFilter;
using display_filter::FilterError;
using display_filter::StoreRows;

// The progress is shown afresh this often while a filter runs: the window
// paints on its own, as the GUI thread is free.
constexpr int kProgressTickMs = 50;
// Packets taken in while a filter ran are asked of it on the GUI thread when
// few, as at intake; more go to another run.
constexpr qsizetype kMostRowsAfterARun = 50000;

}  // namespace

DisplayFilterController::DisplayFilterController(const Window& window, QObject* parent)
    : QObject(parent),
      _window(window),
      _rows(window.rows),
      _bar(window.bar),
      _count_label(new QLabel),
      _progress(new QProgressBar),
      _progress_tick(new QTimer(this)) {
    _progress_tick->setInterval(kProgressTickMs);
    connect(_progress_tick, &QTimer::timeout, this, &DisplayFilterController::_show_progress);
    // Through the window's command, which brings the views up to date first.
    connect(_bar, &DisplayFilterBar::apply_requested, this,
            [this](const QString& text) { _window.apply(text); });
    connect(_bar, &DisplayFilterBar::clear_requested, this, [this] { _window.apply(QString()); });
    // Checked as typed, applied only by Enter.
    connect(_bar, &DisplayFilterBar::text_edited, this, [this](const QString& text) {
        // Column 0 leaves the cursor where it is; passing the engine's column here would move it
        // under the user's typing.
        const auto compiled = DisplayFilter::compile(text);
        if (const auto* bad = std::get_if<FilterError>(&compiled))
            _bar->show_problem(bad->message, 0);
        else
            _bar->show_valid();
    });
    auto* focus = new QShortcut(QKeySequence(QStringLiteral("Ctrl+/")), window.window);
    connect(focus, &QShortcut::activated, _bar, &DisplayFilterBar::focus_line);
    _progress->setRange(0, 100);
    _progress->setMaximumWidth(160);
    _progress->setFormat(QStringLiteral("Filtering… %p%"));
    _progress->hide();
    // The status bar takes ownership of this widget and of the count label, both made without a
    // parent.
    window.status_bar->addPermanentWidget(_progress);
    _count_label->hide();
    window.status_bar->addPermanentWidget(_count_label);
}

// Defined here, where DisplayFilterRun is a complete type: the header only declares it, and
// unique_ptr must be able to delete it. Deleting a run still going waits for its workers.
DisplayFilterController::~DisplayFilterController() = default;

bool DisplayFilterController::apply(const QString& expression) {
    auto compiled = DisplayFilter::compile(expression);
    // Setting the text emits text_edited at once, and that handler marks the bar without a column,
    // so this comes before show_problem, which then places the cursor. An unchanged text is not
    // set again, as setText would move the cursor to the end.
    if (_bar->text() != expression) _bar->set_text(expression);
    if (const auto* bad = std::get_if<FilterError>(&compiled)) {
        _bar->show_problem(bad->message, bad->column);
        return false;
    }
    _bar->show_valid();
    _bar->remember(expression);
    DisplayFilter filter = std::get<DisplayFilter>(std::move(compiled));
    // Whatever ran before is of no use now.
    _run.reset();
    if (filter.empty() || _taken_in == 0) {
        _show(std::move(filter), {});
        return true;
    }
    _start_run(std::move(filter), 0, {});
    return true;
}

void DisplayFilterController::_start_run(DisplayFilter filter, std::size_t from, StoreRows before) {
    // tcp.stream and udp.stream: every held row numbered first, in order, on
    // this thread (the store's); the run's workers read a copy.
    const streams::StoreStreams* numbered = _numbered_streams(filter);
    _run = std::make_unique<DisplayFilterRun>(_window.store, std::move(filter), from, std::size_t(_taken_in),
                                              std::move(before),
                                              numbered ? *numbered : streams::StoreStreams{});
    connect(_run.get(), &DisplayFilterRun::finished, this, &DisplayFilterController::_run_finished);
    _show_progress();
    _progress_tick->start();
}

void DisplayFilterController::_run_finished() {
    if (!_run) return;
    // The filter is copied and the matches taken out before the reset, which destroys the run
    // holding them.
    DisplayFilter filter = _run->filter();
    const auto end = qsizetype(_run->end());
    StoreRows rows = _run->take_matches();
    _run.reset();
    // If the run ended at row 200000 and 260000 rows are taken in, the 60000 left go to a new run
    // that carries the matches so far; with 230000 taken in, the 30000 left are asked right here.
    if (_taken_in - end > kMostRowsAfterARun) {
        _start_run(std::move(filter), std::size_t(end), std::move(rows));
        return;
    }
    // Asked for again, because the numbering must reach rows that came after the run got its copy.
    const streams::StoreStreams* numbered = _numbered_streams(filter);
    for (qsizetype row = end; row < _taken_in; ++row)
        if (display_filter::matches_store_row(_window.store, filter, std::size_t(row), numbered))
            rows.push_back(std::uint32_t(row));
    _show(std::move(filter), std::move(rows));
}

void DisplayFilterController::_show(DisplayFilter filter, StoreRows rows) {
    // A picked row is a position among the rows shown, which can mean another packet once `_rows`
    // is rewritten, so it is turned into a store row first and looked up again afterwards. If
    // store row 70 stood at position 5 and is third under the new filter, the views get 2.
    const int picked = _window.picked_row();
    const std::optional<DisplayedRows::StoreRow> picked_row = picked >= 0 ? std::optional(_rows.store_row(
                                                                                std::size_t(picked)))
                                                                          : std::nullopt;
    _applied = std::move(filter);
    if (_applied.empty())
        _rows.show_all();
    else
        _rows.show_only(std::move(rows));
    // The packet picked stays picked when it is still shown; -1 when not.
    int position = -1;
    if (picked_row)
        if (const auto found = _rows.position_of(*picked_row, std::size_t(_taken_in))) position = int(*found);
    _window.show_afresh(position);
    _progress_tick->stop();
    _progress->hide();
    show_count();
    emit applied_changed();
}

void DisplayFilterController::rows_taken_in(qsizetype from, qsizetype to) {
    if (!_applied.empty()) {
        const streams::StoreStreams* numbered = _numbered_streams(_applied);
        for (qsizetype row = from; row < to; ++row)
            if (display_filter::matches_store_row(_window.store, _applied, std::size_t(row), numbered))
                _rows.add_match(DisplayedRows::StoreRow(row));
    }
    // Moves on even with no filter applied, since _run_finished measures from it what a run has
    // not covered.
    _taken_in = to;
}

const streams::StoreStreams* DisplayFilterController::_numbered_streams(const DisplayFilter& filter) {
    if (!filter.reads_streams()) return nullptr;
    _streams.catch_up(_window.store);
    // Points at the member itself, which later catch_up and clear calls change; a run therefore
    // gets a copy.
    return &_streams;
}

void DisplayFilterController::store_cleared() {
    _taken_in = 0;
    _streams.clear();
    if (_run) {
        // The filter asked for stays applied, over no packets.
        _applied = _run->filter();
        // Destroying the run also drops a finish already queued for it, so no matches from the
        // emptied store arrive later.
        _run.reset();
        _progress_tick->stop();
        _progress->hide();
        if (_applied.empty())
            _rows.show_all();
        else
            _rows.show_only({});
        _window.show_afresh(-1);
        emit applied_changed();
    } else {
        _rows.clear();
    }
    show_count();
}

void DisplayFilterController::show_count() {
    if (_applied.empty()) {
        _count_label->hide();
        return;
    }
    _count_label->setText(QStringLiteral("Displayed: ") +
                          QString::number(_rows.count(std::size_t(_taken_in))) + QStringLiteral(" of ") +
                          QString::number(_taken_in));
    _count_label->show();
}

void DisplayFilterController::_show_progress() {
    if (!_run) return;
    // At least 1, so that an empty stretch does not divide by zero. With 50000 of 200000 rows read
    // the bar stands at 25; a follow-up run counts only its own rows, so the bar starts over.
    const std::size_t rows = std::max<std::size_t>(1, _run->row_count());
    _progress->setValue(int(100 * std::min(rows, _run->rows_read()) / rows));
    _progress->show();
}

}  // namespace kestrune
