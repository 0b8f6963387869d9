// The window's commands of the display filter, and what its controller is
// given of the window.
#include "window/display_filter_controller.h"
#include "window/monitor_window.h"
#include "window/packet_views.h"
#include "window/view_feeder.h"

#include <QStatusBar>

namespace kestrune {

bool MonitorWindow::apply_display_filter(const QString& expression) {
    // The rows taken in so far are the rows it is asked of.
    _flush_views();
    return _display_filter->apply(expression);
}

bool MonitorWindow::display_filter_running() const { return _display_filter->running(); }

void MonitorWindow::_assemble_display_filter() {
    _display_filter = new DisplayFilterController(
        DisplayFilterController::Window{
            this, display_filter_bar, statusBar(), store, _displayed_rows,
            [this](const QString& expression) { return apply_display_filter(expression); },
            [this] {
        const int row = packet_list->currentRow();
        return row < packet_list->count() ? row : -1;
            },
            [this](int pick) {
        {
            // The views change their pick themselves here: their
            // handlers would mirror it and bring a tab to the front.
            const bool was_syncing = _syncing;
            _syncing = true;
            _feeder->show_afresh();
            if (pick >= 0) {
                packet_list->setCurrentRow(pick);
                table->selectRow(pick);
            }
            _syncing = was_syncing;
        }
        _display_packet_payload(pick);
        if (pick >= 0) packet_list->scrollTo(packet_list->currentIndex());
        }},
    this);
    _feeder->before_showing(
        [this](qsizetype from, qsizetype to) { _display_filter->rows_taken_in(from, to); });
}

}  // namespace kestrune
