// Capture files opened into the window: from the command line, picked in
// File, Open…, or dropped on it. The capture controller reads them.
#include "window/monitor_window.h"

#include "window/capture_controller.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QUrl>

namespace kestrune {
namespace {

QStringList local_files(const QMimeData* mime) {
    QStringList files;
    if (!mime || !mime->hasUrls()) return files;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) files << url.toLocalFile();
    return files;
}

// Capture files first, each kind on its own, then anything: a capture
// file's name need not end in either. The reader opens a gzip-compressed
// file as it does the file itself, and a pcap file named .cap as any pcap
// file (it goes by the content, never the name).
const QString kCaptureFileFilters = QStringLiteral(
    "Capture files (*.pcap *.pcapng *.cap *.pcap.gz *.pcapng.gz);;pcap (*.pcap *.cap *.pcap.gz);;"
    "pcapng (*.pcapng *.pcapng.gz);;All files (*)");

}  // namespace

void MonitorWindow::open_capture_file(const QString& path) { _capture->open_file(path); }

void MonitorWindow::open_file_dialog() {
    const QStringList paths =
        QFileDialog::getOpenFileNames(this, QStringLiteral("Open Capture File"), QString(), kCaptureFileFilters);
    for (const QString& path : paths) open_capture_file(path);
}

void MonitorWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!local_files(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void MonitorWindow::dropEvent(QDropEvent* event) {
    const QStringList files = local_files(event->mimeData());
    if (files.isEmpty()) return;
    event->acceptProposedAction();
    for (const QString& path : files) open_capture_file(path);
}

}  // namespace kestrune
