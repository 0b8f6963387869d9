#pragma once
// The status bar's progress bar for a capture file being read: how much of
// the file the reader has passed. It appears only once a read has taken half
// a second, so that a small file does not flash a bar, and goes when the
// read ends.
#include <QObject>
#include <QtGlobal>

#include <functional>

class QProgressBar;
class QStatusBar;
class QTimer;

namespace kestrune {

// Thousandths of the file read, 0 to 1000; 0 for a file of unknown size.
int file_read_permille(qint64 bytes_read, qint64 file_size);

class FileReadProgress : public QObject {
    Q_OBJECT
public:
    // Puts its bar, hidden, at the status bar's right-hand end.
    explicit FileReadProgress(QStatusBar* status_bar);

    // How long a read runs before its bar appears.
    static constexpr int kShowAfterMs = 500;
    // Starts following a read; `bytes_read` is asked on the GUI thread.
    void begin(qint64 file_size, std::function<qint64()> bytes_read);
    // The read has ended: the bar goes.
    void end();

    QProgressBar* bar() const { return _bar; }

private:
    void _update();

    QProgressBar* _bar = nullptr;
    QTimer* _show_timer = nullptr;
    QTimer* _update_timer = nullptr;
    qint64 _file_size = 0;
    std::function<qint64()> _bytes_read;
};

}  // namespace kestrune
