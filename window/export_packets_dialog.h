#pragma once
// File, Export Packets…: the packets picked as the Wireshark GUI's Export
// Specified Packets picks them (all, the selected one, or a range such as
// "1-10,15", among the packets captured or only those displayed) written as
// pcapng or pcap, each frame as captured. The dialog is no modal one: the
// file is written on a worker from a copy of the store, with a progress bar
// and Cancel, while the window goes on. A file is replaced only once it is
// whole.
#include "capture_files/frame_file_writer.h"
#include "window/background_job.h"
#include "window/packet_navigation.h"

#include <QDialog>

#include <atomic>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;

namespace kestrune {

class ExportPacketsDialog final : public QDialog {
    Q_OBJECT
public:
    ExportPacketsDialog(PacketViews views, QWidget* parent);
    ~ExportPacketsDialog() override;

    // Shows the dialog (again), its counts as the window holds the packets now.
    void open_for_window();
    // Writes the picked packets to the file named; the outcome comes in
    // `outcome` and by export_ended().
    void start_export();
    bool exporting() const;

    QRadioButton* captured = nullptr;
    QRadioButton* displayed = nullptr;
    QRadioButton* all_packets = nullptr;
    QRadioButton* selected_only = nullptr;
    QRadioButton* packet_range = nullptr;
    QLineEdit* range_text = nullptr;
    QLabel* picked_count = nullptr;  // "42 packets", or why the range picks none
    QComboBox* format = nullptr;     // pcapng, pcap
    QLineEdit* file_name = nullptr;
    QPushButton* browse_button = nullptr;
    QPushButton* export_button = nullptr;
    QPushButton* cancel_button = nullptr;  // ends an export, or closes the dialog
    QProgressBar* progress = nullptr;
    QLabel* outcome = nullptr;

signals:
    void export_ended();

private:
    void _update_pick();
    void _browse();
    struct Written {
        std::optional<QString> failure;
        bool cancelled = false;
        std::size_t packets = 0;
    };
    void _finish(const QString& path, const Written& written);
    FrameFileFormat _format() const;

    PacketViews _views;
    BackgroundJob* _job;
    std::shared_ptr<std::atomic_size_t> _written;  // by the export on the worker
    QTimer* _progress_tick = nullptr;
};

}  // namespace kestrune
