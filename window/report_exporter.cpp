#include "window/report_exporter.h"

#include "detailed_log/gui/detailed_log_view.h"
#include "detailed_log/log_entries.h"
#include "records/packet_store.h"
#include "reports/core/displayed_packets.h"
#include "reports/gui/export_command.h"

#include <QLabel>

#include <optional>

namespace kestrune {

ReportSnapshot ReportExporter::snapshot() const {
    // A report reads the log view: it is brought up to date first (the data
    // itself is not changed by that).
    _sources.flush_views();
    ReportSnapshot snapshot{_sources.store.rows, _sources.store.payloads, _sources.log.all_plain_text(),
                            _sources.filter_card.text(), QDateTime::currentDateTime()};
    // The window's lists outlive the snapshot, which is read at once.
    set_parsed_log_from_entries(snapshot, _sources.log.entries(), _sources.store.rows);
    return snapshot;
}

void ReportExporter::open_export_dialog(QWidget* parent) const {
    _sources.flush_views();
    // The report is made on a worker while packets go on arriving, so it
    // reads copies of the two lists and of the log's entries as they stood
    // when the file was chosen. A copy of a list shares the window's data, and
    // the entries are a few words a packet, so taking them costs next to
    // nothing; the log's text is made from them on the worker, a piece at a
    // time as the report reads it, never whole.
    std::optional<PacketRowList> rows;
    std::optional<PacketPayloadList> held_payloads;
    std::optional<LogEntries> entries;
    // With "Only displayed packets" ticked while a display filter hides
    // some: copies of the displayed ones, and the log with their blocks only.
    std::optional<DisplayedPackets> displayed;
    const auto snapshot = [&](bool only_displayed) {
        _sources.flush_views();
        if (const DisplayedRows& shown = _sources.displayed(); only_displayed && shown.filtered()) {
            displayed.emplace(displayed_packets(_sources.store, _sources.log.entries(), shown));
            ReportSnapshot taken{displayed->rows, displayed->payloads, QString(), _sources.filter_card.text(),
                                 QDateTime::currentDateTime()};
            set_log_from_entries(taken, displayed->entries, displayed->rows);
            return taken;
        }
        rows.emplace(_sources.store.rows);
        held_payloads.emplace(_sources.store.payloads);
        entries.emplace(_sources.log.entries());
        ReportSnapshot taken{*rows, *held_payloads, QString(), _sources.filter_card.text(),
                             QDateTime::currentDateTime()};
        // The copies live in place in the optionals, which outlive the snapshot.
        set_log_from_entries(taken, *entries, *rows);
        return taken;
    };
    // The empty check asks the list itself: a snapshot would copy the whole log first.
    run_export_dialog(parent, std::function<ReportSnapshot(bool)>(snapshot),
                      [this] { return !_sources.store.rows.isEmpty(); }, _progress);
    // The report's copy shares the spill file: what it could not read back
    // the report says, and the log says why.
    _sources.tell_spill_trouble();
}

}  // namespace kestrune
