#pragma once
// Edit, Find Packet (Ctrl+F): a bar above the views, as the Wireshark GUI's,
// that finds the next (F3) or previous (Shift+F3) packet shown that a
// display filter matches, whose layer dump holds a string, or whose frame
// holds a string or hex bytes; past the last packet it goes on from the
// first. The found packet is picked in every view as a click picks it. The
// search runs on a worker over a copy of the store, so a long one leaves the
// window painting; the status bar counts the packets searched and says when
// nothing is found. Esc or Cancel ends a search.
#include "display_filter/packet_find.h"
#include "window/background_job.h"
#include "window/packet_navigation.h"

#include <QWidget>

#include <atomic>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace kestrune {

class FindBar final : public QWidget {
    Q_OBJECT
public:
    // Goes into the window above its tabs, hidden.
    explicit FindBar(PacketViews views);
    ~FindBar() override;

    // Shows the bar with the cursor in its text.
    void open();
    void find_next() { _find(false); }
    void find_previous() { _find(true); }
    void cancel();
    bool searching() const;

    QComboBox* mode = nullptr;  // in FindMode's order
    QLineEdit* text = nullptr;
    QCheckBox* case_sensitive = nullptr;
    QPushButton* find_button = nullptr;
    QPushButton* cancel_button = nullptr;
    QLabel* problem = nullptr;  // why the text finds nothing, beside it

signals:
    // A search ended: found, not found, or cancelled.
    void search_ended();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void _find(bool backward);
    void _check_text();
    // What a search found, as the window's thread takes it.
    struct Found {
        std::optional<DisplayedRows::StoreRow> store_row;
        bool wrapped = false;
    };
    void _take_result(std::size_t held, Found found, bool backward);
    FindQuery _query() const;

    PacketViews _views;
    BackgroundJob* _job;
    std::shared_ptr<std::atomic_size_t> _asked;  // by the search on the worker
    std::size_t _searching_through = 0;
    QTimer* _progress = nullptr;
};

}  // namespace kestrune
