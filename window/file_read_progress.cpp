#include "window/file_read_progress.h"

#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>

namespace kestrune {
namespace {

// Often enough to look smooth, rarely enough to cost nothing.
constexpr int kUpdateMs = 100;

}  // namespace

int file_read_permille(qint64 bytes_read, qint64 file_size) {
    if (file_size <= 0) return 0;
    // 512 of 2048 bytes gives 250; a count past the size stays at 1000.
    return int(std::clamp<qint64>(bytes_read * 1000 / file_size, 0, 1000));
}

FileReadProgress::FileReadProgress(QStatusBar* status_bar)
    : QObject(status_bar),
      _bar(new QProgressBar),
      _show_timer(new QTimer(this)),
      _update_timer(new QTimer(this)) {
    _bar->setRange(0, 1000);
    _bar->setTextVisible(false);
    _bar->setMaximumWidth(200);
    // QStatusBar sizes itself to the tallest of its widgets, hidden ones
    // too: held to the height of the bar's text, the bar never moves the
    // tab area above it, whether shown or not.
    _bar->setMaximumHeight(status_bar->fontMetrics().height());
    _bar->hide();
    status_bar->addPermanentWidget(_bar);
    _show_timer->setSingleShot(true);
    _show_timer->setInterval(kShowAfterMs);
    connect(_show_timer, &QTimer::timeout, this, [this] {
        _update();
        _bar->show();
        _update_timer->start();
    });
    _update_timer->setInterval(kUpdateMs);
    connect(_update_timer, &QTimer::timeout, this, &FileReadProgress::_update);
}

void FileReadProgress::begin(qint64 file_size, std::function<qint64()> bytes_read) {
    _file_size = file_size;
    _bytes_read = std::move(bytes_read);
    _bar->setValue(0);
    _show_timer->start();
}

void FileReadProgress::end() {
    _show_timer->stop();
    _update_timer->stop();
    _bar->hide();
    // Releases whatever the callback captured; _update() does nothing without it.
    _bytes_read = {};
}

void FileReadProgress::_update() {
    if (_bytes_read) _bar->setValue(file_read_permille(_bytes_read(), _file_size));
}

}  // namespace kestrune
