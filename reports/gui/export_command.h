#pragma once
// The File > Export command: asks for a file name, builds the report that the
// name's ending selects, writes it, and tells the operator the outcome.
#include "reports/core/report_snapshot.h"
#include "reports/gui/export_progress.h"

#include <QWidget>

#include <functional>

namespace kestrune {

// `snapshot` is called after the operator has chosen the file name, so the
// report holds what the window holds at that moment. The report is then made
// on a worker while the event loop runs (export_with_progress): what the
// snapshot refers to must stay as it is until this returns. The empty check
// before the dialog asks `has_packets` when given, and otherwise takes a
// snapshot for it (which costs a copy of the log's text).
void run_export_dialog(QWidget* parent, const std::function<ReportSnapshot()>& snapshot,
                       const std::function<bool()>& has_packets = {},
                       const ExportProgressOptions& progress = {});

// The same, the file dialog offering "Only displayed packets", unticked at
// first: the snapshot is asked for with the tick's state.
inline constexpr QStringView kOnlyDisplayedText = u"Only displayed packets";
void run_export_dialog(QWidget* parent, const std::function<ReportSnapshot(bool only_displayed)>& snapshot,
                       const std::function<bool()>& has_packets = {},
                       const ExportProgressOptions& progress = {});

}  // namespace kestrune
