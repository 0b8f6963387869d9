#pragma once
// The Follow Stream window: one TCP or UDP stream's payload reassembled,
// both sides in their colours, as ASCII, C arrays, a hex dump, raw hex or
// UTF-8, of both sides or one; Find in the text, Save As of the raw bytes,
// a click that selects the row's packet, and "Filter on this stream".
// What it does to the window that opened it goes through the two
// functions that window sets.
#include "streams/follow_layout.h"

#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kestrune {

class FollowTextView;

class FollowStreamWindow final : public QWidget {
    Q_OBJECT
public:
    // `follower` is finished; `bytes` reads the frames it names.
    FollowStreamWindow(std::shared_ptr<const streams::StreamFollower> follower, streams::FrameBytes bytes,
                       QWidget* parent = nullptr);

    // The packet of frame `frame` (the follower's number) becomes the main
    // views' pick.
    std::function<void(std::uint64_t frame)> select_packet;
    // Sets the main window's display filter.
    std::function<void(const QString& filter)> apply_filter;

    void set_dark(bool dark);
    // "tcp.stream == 3": the filter "Filter on this stream" sets.
    QString stream_filter() const;
    // The raw bytes of the sides shown (gaps left out) into `path`, whole
    // or not at all; the system's words on failure.
    std::optional<QString> save_raw(const QString& path) const;
    // Finds `text` after the last match (case aside), marks it; false when
    // there is none after it (the next search starts from the top).
    bool find_next(const QString& text);

    FollowTextView* text_view = nullptr;
    QComboBox* sides_box = nullptr;
    QComboBox* format_box = nullptr;
    QLineEdit* find_edit = nullptr;
    QPushButton* find_button = nullptr;
    QPushButton* filter_button = nullptr;
    QPushButton* save_button = nullptr;
    QLabel* summary = nullptr;

private:
    void _lay_out();
    void _save_dialog();
    streams::FollowFormat _format() const;
    streams::FollowSides _sides() const;

    std::shared_ptr<const streams::StreamFollower> _follower;
    streams::FrameBytes _bytes;
    // The last match: which piece, and the byte after its start.
    std::size_t _find_piece = 0;
    std::size_t _find_from = 0;
};

}  // namespace kestrune
