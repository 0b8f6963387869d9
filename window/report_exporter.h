#pragma once
// File > Export and the window's reports: what a report is built from, taken
// from the window's packets, its detailed log and its FILTER card as they
// stand, and the export dialog that writes one on a worker while packets go
// on arriving; its tick "Only displayed packets" leaves out what a display
// filter hides. The builders themselves are pure (reports/core).
#include "records/displayed_rows.h"
#include "reports/core/report_snapshot.h"
#include "reports/gui/export_progress.h"

#include <functional>

class QLabel;
class QWidget;

namespace kestrune {

class DetailedLogView;
struct PacketStore;

class ReportExporter {
public:
    struct Sources {
        const PacketStore& store;
        const DetailedLogView& log;
        const QLabel& filter_card;
        // Brings the views up to date, as they would be packet by packet.
        std::function<void()> flush_views;
        // Tells in the log what of the spill file could not be read back.
        std::function<void()> tell_spill_trouble;
        // The packets the views show, for a report of only those.
        std::function<const DisplayedRows&()> displayed;
    };
    explicit ReportExporter(Sources sources) : _sources(std::move(sources)) {}

    // The window's data as it stands now, for a report built at once.
    ReportSnapshot snapshot() const;
    // The export dialog over `parent`, which asks for the file and the format.
    void open_export_dialog(QWidget* parent) const;
    // When the export's progress shows and what watches its steps (tests
    // and benchmarks hold an export at a step this way).
    void set_progress_options(ExportProgressOptions options) { _progress = std::move(options); }

private:
    Sources _sources;
    ExportProgressOptions _progress;
};

}  // namespace kestrune
