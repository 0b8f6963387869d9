// The window's commands of the display filter, carried out by its controller.
#include "window/display_filter_controller.h"
#include "window/monitor_window.h"

namespace kestrune {

bool MonitorWindow::apply_display_filter(const QString& expression) {
    // The rows taken in so far are the rows it is asked of.
    _flush_views();
    return display_filter->apply(expression);
}

bool MonitorWindow::display_filter_running() const { return display_filter->running(); }

const DisplayedRows& MonitorWindow::displayed_rows() const { return display_filter->rows(); }

}  // namespace kestrune
