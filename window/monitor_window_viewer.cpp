// The packet viewer beside the list, the mirroring of a pick between the
// table and the list, and the viewer's copy and save commands.
#include "window/monitor_window.h"

#include "base/app_constants.h"
#include "reports/core/atomic_file.h"
#include "window/capture_controller.h"
#include "window/insight_feed.h"
#include "window/packet_views.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextEdit>

namespace kestrune {
namespace {

constexpr int kCopiedMessageMs = 1500;
constexpr int kSavedMessageMs = 3000;
// Must match the place of the table's tab in `tabs`; the list's tab is kept in packets_tab_index
// instead.
constexpr int kPacketTableTab = 1;

// Holds `_syncing` up for one handler, and lets it go however the handler ends.
class SyncGuard {
public:
    // Sets the flag without looking at it, and the destructor clears it instead of restoring it. A
    // handler therefore tests `_syncing` first: a nested guard would end the outer one's hold
    // early.
    explicit SyncGuard(bool& flag) : _flag(flag) { _flag = true; }
    ~SyncGuard() { _flag = false; }
    SyncGuard(const SyncGuard&) = delete;
    SyncGuard& operator=(const SyncGuard&) = delete;

private:
    bool& _flag;
};

}  // namespace

void MonitorWindow::_sync_from_table() {
    if (_syncing) return;
    _flush_views();
    SyncGuard guard(_syncing);
    // Read after the flush, since added packets can shift the rows of a sorted table.
    if (table->currentRow() < 0) return;
    // A sorted table's row is another packet's place in the list.
    const auto row = displayed_rows().position_of(table->packet_model()->store_row(table->currentRow()),
                                                  std::size_t(captured.size()));
    if (!row) return;
    // With store rows 2, 5 and 7 displayed in that order and packet 7 picked, the position is 2,
    // the list's third entry. The payload is shown explicitly because a call back into
    // _sync_from_packets returns at once while the guard is up.
    packet_list->setCurrentRow(int(*row));
    _display_packet_payload(int(*row));
    if (auto_switch) tabs->setCurrentIndex(packets_tab_index);
}

void MonitorWindow::_sync_from_packets(int row_idx) {
    if (_syncing) return;
    _flush_views();
    SyncGuard guard(_syncing);
    const qsizetype held = _held_row(row_idx);
    // The test on `held` comes before the cast: -1 as a 32-bit unsigned number would be
    // 4294967295, not a missing row.
    if (const int table_row = held >= 0 ? table->packet_model()->position_of(std::uint32_t(held)) : -1;
        table_row >= 0) {
        table->selectRow(table_row);
        _display_packet_payload(row_idx);
        if (auto_switch) tabs->setCurrentIndex(kPacketTableTab);
        return;
    }
    layers_view->clear();
    hex_view->clear();
}

// Turns a displayed row into its store row, or -1 when out of range or without a payload yet. If
// displayed row 2 is store row 7, eight payloads give 7 and seven give -1.
qsizetype MonitorWindow::_held_row(int view_row) const {
    if (view_row < 0 || view_row >= table->rowCount()) return -1;
    const auto row = qsizetype(displayed_rows().store_row(std::size_t(view_row)));
    return row < payloads.size() ? row : -1;
}

void MonitorWindow::_display_packet_payload(int row_idx) {
    const qsizetype row = _held_row(row_idx);
    if (row < 0) {
        layers_view->clear();
        hex_view->clear();
        return;
    }
    const PacketPayload payload = payloads.at(row);
    layers_view->setPlainText(_insight ? _insight->viewer_layers_text(row, payload.layers_text())
                                       : payload.layers_text());
    hex_view->setPlainText(hex_dump(payload));
    // Told after the payload has been read, so trouble met during that read is included.
    _capture->tell_spill_trouble();
}

void MonitorWindow::_copy_hex() {
    _flush_views();
    const qsizetype row = _held_row(packet_list->currentRow());
    if (row < 0) return;
    QGuiApplication::clipboard()->setText(payloads.at(row).raw_hex());
    statusBar()->showMessage(QStringLiteral("Hex copied"), kCopiedMessageMs);
    _capture->tell_spill_trouble();
}

void MonitorWindow::_copy_layers() {
    _flush_views();
    const qsizetype row = _held_row(packet_list->currentRow());
    if (row < 0) return;
    // The packet's own layers text, which can differ from the viewer's, where the insight feed may
    // have reworked it.
    QGuiApplication::clipboard()->setText(payloads.at(row).layers_text());
    statusBar()->showMessage(QStringLiteral("Layers copied"), kCopiedMessageMs);
    _capture->tell_spill_trouble();
}

void MonitorWindow::_save_raw() {
    _flush_views();
    const qsizetype row = _held_row(packet_list->currentRow());
    if (row < 0) return;
    // The payload keeps the bytes its hex text spells out, so they are
    // written as they are instead of being spelled out and read back.
    const QByteArray bytes = payloads.bytes_at(row);
    // Checked before emptiness, so an unreadable frame is not reported as a packet without
    // payload.
    if (payloads.frame_at(row).unreadable) {
        _capture->tell_spill_trouble();
        QMessageBox::warning(this, APP_NAME, kUnreadableFrameText.toString());
        return;
    }
    if (bytes.isEmpty()) {
        QMessageBox::information(this, APP_NAME, QStringLiteral("This packet has no raw payload available."));
        return;
    }
    // Numbered from the store row, so filtering or sorting does not change it: row 6 proposes
    // packet_0007.bin, and row 12344 keeps all its digits as packet_12345.bin.
    const QString proposed =
        QStringLiteral("packet_") + QString::number(row + 1).rightJustified(4, QLatin1Char('0')) +
        QStringLiteral(".bin");
    const QString file_name = QFileDialog::getSaveFileName(this, QStringLiteral("Save Raw Packet"), proposed,
                                                           QStringLiteral("Binary (*.bin)"));
    // An empty name means the dialog was cancelled; nothing is written or reported.
    if (file_name.isEmpty()) return;
    if (const auto failure = write_file_atomically(
            file_name, {}, [&bytes](QIODevice& file) { write_all(file, bytes); })) {
        QMessageBox::critical(this, APP_NAME, QStringLiteral("Failed to save: ") + *failure);
        return;
    }
    statusBar()->showMessage(
        QStringLiteral("Saved ") + QString::number(bytes.size()) + QStringLiteral(" bytes to ") + file_name,
        kSavedMessageMs);
}

}  // namespace kestrune
