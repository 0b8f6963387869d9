/*
 * Turns the radio buttons and the range text into a PacketPick, the pick into a list of store
 * rows, and those rows into a capture file written by a BackgroundJob. The pick is worked out at
 * each change of the controls, for the count and the Export button, and again when an export
 * starts. While the worker writes, it stores its count in an atomic that a GUI timer reads for the
 * progress bar. The job's result and the Cancel button both lead to _finish(), which puts the
 * controls back and emits export_ended().
 */
#include "window/export_packets_dialog.h"

#include "capture_files/packet_export.h"
#include "records/packet_range.h"
#include "reports/core/atomic_file.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <stdexcept>

namespace kestrune {
namespace {

constexpr int kProgressMs = 100;
constexpr int kExportedMessageMs = 5000;

// Thrown to leave the write callback when the user has called the export off. Whether it was a
// cancel is read afterwards from result.cancelled, not from this type.
struct Cancelled : std::exception {};

QString packets_text(std::size_t count) {
    return count == 1 ? QStringLiteral("1 packet") : QStringLiteral("%1 packets").arg(count);
}

}  // namespace

ExportPacketsDialog::ExportPacketsDialog(PacketViews views, QWidget* parent)
    : QDialog(parent), _views(std::move(views)), _job(new BackgroundJob(this)), _progress_tick(new QTimer(this)) {
    setWindowTitle(QStringLiteral("Export Packets"));
    setModal(false);
    auto* layout = new QVBoxLayout(this);

    auto* range_box = new QGroupBox(QStringLiteral("Packet Range"));
    auto* range_layout = new QGridLayout(range_box);
    captured = new QRadioButton(QStringLiteral("Captured"));
    displayed = new QRadioButton(QStringLiteral("Displayed"));
    displayed->setChecked(true);
    // All five radio buttons share one parent, where Qt would let only one of them be checked. The
    // two groups make them two independent choices: which packets count, and which of those to
    // take.
    auto* columns = new QButtonGroup(this);
    columns->addButton(captured);
    columns->addButton(displayed);
    range_layout->addWidget(captured, 0, 1);
    range_layout->addWidget(displayed, 0, 2);
    all_packets = new QRadioButton(QStringLiteral("All packets"));
    all_packets->setChecked(true);
    selected_only = new QRadioButton(QStringLiteral("Selected packet only"));
    packet_range = new QRadioButton(QStringLiteral("Packet range"));
    auto* scopes = new QButtonGroup(this);
    for (QRadioButton* scope : {all_packets, selected_only, packet_range}) scopes->addButton(scope);
    range_layout->addWidget(all_packets, 1, 0);
    range_layout->addWidget(selected_only, 2, 0);
    range_layout->addWidget(packet_range, 3, 0);
    range_text = new QLineEdit;
    range_text->setPlaceholderText(QStringLiteral("1-10,15"));
    range_layout->addWidget(range_text, 3, 1, 1, 2);
    picked_count = new QLabel;
    // This label also shows why a range is refused. Plain text keeps QLabel from reading such a
    // message as markup.
    picked_count->setTextFormat(Qt::PlainText);
    range_layout->addWidget(picked_count, 4, 0, 1, 3);
    layout->addWidget(range_box);

    auto* file_row = new QHBoxLayout;
    format = new QComboBox;
    format->addItems({QStringLiteral("pcapng"), QStringLiteral("pcap")});
    file_row->addWidget(format);
    file_name = new QLineEdit;
    file_name->setPlaceholderText(QStringLiteral("File to write"));
    file_row->addWidget(file_name, 1);
    browse_button = new QPushButton(QStringLiteral("Browse…"));
    file_row->addWidget(browse_button);
    layout->addLayout(file_row);

    progress = new QProgressBar;
    progress->hide();
    layout->addWidget(progress);
    outcome = new QLabel;
    outcome->setTextFormat(Qt::PlainText);
    outcome->setWordWrap(true);
    layout->addWidget(outcome);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    export_button = new QPushButton(QStringLiteral("Export"));
    export_button->setDefault(true);
    buttons->addWidget(export_button);
    cancel_button = new QPushButton(QStringLiteral("Close"));
    buttons->addWidget(cancel_button);
    layout->addLayout(buttons);

    // A switch within a group toggles two buttons, so _update_pick() runs twice. It only reads the
    // choices, and the last run sees the settled state.
    for (QRadioButton* button : {captured, displayed, all_packets, selected_only, packet_range})
        connect(button, &QRadioButton::toggled, this, &ExportPacketsDialog::_update_pick);
    // Typing a range also chooses the range scope, while emptying the text leaves the scope as it
    // is. The call to _update_pick() is still needed: with the scope already chosen, setChecked()
    // emits nothing.
    connect(range_text, &QLineEdit::textChanged, this, [this] {
        if (!range_text->text().isEmpty()) packet_range->setChecked(true);
        _update_pick();
    });
    connect(browse_button, &QPushButton::clicked, this, &ExportPacketsDialog::_browse);
    connect(export_button, &QPushButton::clicked, this, &ExportPacketsDialog::start_export);
    connect(cancel_button, &QPushButton::clicked, this, [this] {
        if (!exporting()) {
            hide();
            return;
        }
        // The export stops at its next frame; the file it began goes.
        _job->cancel();
        // Called here so that the dialog does not wait for the worker's result. The job is
        // cancelled first because _finish() runs _update_pick(), which keeps Export disabled while
        // exporting() is true. The path plays no part in a cancelled outcome.
        _finish(file_name->text(), Written{std::nullopt, true, 0});
    });
    _progress_tick->setInterval(kProgressMs);
    // start_export() makes the counter before it starts this timer, so a tick finds one to read.
    connect(_progress_tick, &QTimer::timeout, this, [this] { progress->setValue(int(_written->load())); });
}

// The job is a child object, deleted only after the dialog's own members are gone, and its
// callback uses this dialog. Hence the export is called off first.
ExportPacketsDialog::~ExportPacketsDialog() { _job->cancel(); }

bool ExportPacketsDialog::exporting() const { return _job->running(); }

// Follows the order in which the constructor fills the combo box: index 1 is pcap, and whatever
// else is pcapng. A new format needs a change in both places.
FrameFileFormat ExportPacketsDialog::_format() const {
    return format->currentIndex() == 1 ? FrameFileFormat::Pcap : FrameFileFormat::Pcapng;
}

void ExportPacketsDialog::open_for_window() {
    // Flushed before _update_pick() counts the displayed rows and the store.
    _views.flush_views();
    outcome->clear();
    _update_pick();
    show();
    raise();
    activateWindow();
}

namespace {

// The pick the dialog shows, or why its range picks nothing.
std::variant<PacketPick, QString> pick_of(const ExportPacketsDialog& dialog, const PacketViews& views) {
    // "All packets" has no branch below: it rests on the scope a new PacketPick starts with. The
    // captured or displayed choice is handed on with each of the three scopes.
    PacketPick pick;
    pick.displayed_only = dialog.displayed->isChecked();
    if (dialog.selected_only->isChecked()) {
        pick.scope = PacketScope::Selected;
        pick.selected = picked_store_row(views);
    } else if (dialog.packet_range->isChecked()) {
        pick.scope = PacketScope::Range;
        auto range = PacketRange::parse(dialog.range_text->text());
        if (auto* why = std::get_if<QString>(&range)) return *why;
        pick.range = std::get<PacketRange>(std::move(range));
    }
    return pick;
}

}  // namespace

// Builds the same row list an export would write, just for its size, so the count shown follows
// the same rules. A refused range shows its reason in place of the count. A pick of 0 packets, or
// a running export, keeps Export disabled.
void ExportPacketsDialog::_update_pick() {
    const auto pick = pick_of(*this, _views);
    if (const auto* why = std::get_if<QString>(&pick)) {
        picked_count->setText(*why);
        export_button->setEnabled(false);
        return;
    }
    const std::size_t count =
        picked_rows(std::get<PacketPick>(pick), _views.displayed(), std::size_t(_views.store.size())).size();
    picked_count->setText(packets_text(count));
    export_button->setEnabled(!exporting() && count > 0);
}

void ExportPacketsDialog::_browse() {
    const bool pcap = _format() == FrameFileFormat::Pcap;
    const QString chosen = QFileDialog::getSaveFileName(
        this, QStringLiteral("Export Packets"), file_name->text(),
        pcap ? QStringLiteral("pcap (*.pcap)") : QStringLiteral("pcapng (*.pcapng)"));
    // An empty name means the file dialog was dismissed, and the name typed before stays. The name
    // chosen does not change the format, which comes from the combo box alone.
    if (!chosen.isEmpty()) file_name->setText(chosen);
}

void ExportPacketsDialog::start_export() {
    // This method is public, so it can be called while the Export button is disabled; a second
    // call during an export does nothing.
    if (exporting()) return;
    _views.flush_views();
    const QString path = file_name->text();
    if (path.isEmpty()) {
        outcome->setText(QStringLiteral("Name the file to write."));
        return;
    }
    const auto pick = pick_of(*this, _views);
    if (const auto* why = std::get_if<QString>(&pick)) {
        outcome->setText(*why);
        return;
    }
    std::vector<std::uint32_t> rows =
        picked_rows(std::get<PacketPick>(pick), _views.displayed(), std::size_t(_views.store.size()));
    // The bar counts in packets. QProgressBar takes int, so a row count beyond INT32_MAX is held
    // to that limit before the cast.
    progress->setRange(0, int(std::min<std::size_t>(rows.size(), std::size_t(INT32_MAX))));
    progress->setValue(0);
    progress->show();
    outcome->setText(QStringLiteral("Exporting %1…").arg(packets_text(rows.size())));
    export_button->setEnabled(false);
    cancel_button->setText(QStringLiteral("Cancel"));
    // Each export gets a counter of its own, which the worker's lambda also holds. A cancelled
    // worker that is still winding down then cannot move the bar of the next export.
    _written = std::make_shared<std::atomic_size_t>(0);
    // The first function runs on the worker, so it captures values and touches no widget. The
    // second needs the dialog, to hand the result to _finish().
    _job->start<Written>(
        [store = _views.store.for_reading(), rows = std::move(rows), path, format = _format(),
         written = _written](const std::atomic_bool& called_off) {
            // Declared outside the callback so that the cancelled flag and the packet count are
            // still there after an exception has left it.
            PacketExportOutcome result;
            Written outcome;
            try {
                outcome.failure = write_file_atomically(path, {}, [&](QIODevice& file) {
                    result = export_packets(
                        store, rows, format, file, [&](std::size_t count) { written->store(count); }, &called_off);
                    // A normal return from the callback would pass for a whole file, so a cancel
                    // and a failed write both leave it by an exception.
                    if (result.cancelled) throw Cancelled();
                    if (result.failure) throw std::runtime_error(result.failure->toStdString());
                });
            } catch (const std::bad_alloc&) {
                outcome.failure = QStringLiteral("not enough memory");
            }
            outcome.cancelled = result.cancelled;
            outcome.packets = result.written;
            return std::optional(outcome);
        },
        [this, path](const Written& written) { _finish(path, written); });
    _progress_tick->start();
}

void ExportPacketsDialog::_finish(const QString& path, const Written& written) {
    _progress_tick->stop();
    progress->hide();
    cancel_button->setText(QStringLiteral("Close"));
    _update_pick();
    // Tested before the failure, since a cancelled export leaves the writing by an exception and
    // may carry a failure text too.
    if (written.cancelled) {
        outcome->setText(QStringLiteral("Export cancelled: nothing written."));
    } else if (written.failure) {
        outcome->setText(QStringLiteral("Export failed: ") + *written.failure);
    } else {
        const QString done = QStringLiteral("Exported %1 to %2").arg(packets_text(written.packets), path);
        outcome->setText(done);
        _views.status_bar()->showMessage(done, kExportedMessageMs);
    }
    // Emitted last, so a listener finds the outcome text set and the progress bar hidden.
    emit export_ended();
}

}  // namespace kestrune
