#pragma once
// Go, Go to Packet (Ctrl+G): a bar above the views that takes a packet's
// number, as the list shows it (#0042), and picks that packet in every view;
// and the Go menu's First Packet (Ctrl+Home) and Last Packet (Ctrl+End). A
// number of no held packet, or of one the display filter hides, is said so
// in the status bar.
#include "window/packet_navigation.h"

#include <QWidget>

#include <cstdint>

class QLineEdit;
class QPushButton;

namespace kestrune {

class GoToPacket final : public QWidget {
    Q_OBJECT
public:
    // Goes into the window above its tabs, hidden.
    explicit GoToPacket(PacketViews views);

    void open();
    // Picks packet `number` (1-based, capture order); false, with the reason
    // in the status bar, when it is not shown.
    bool go_to(std::uint64_t number);
    void first_packet();
    void last_packet();

    QLineEdit* number = nullptr;
    QPushButton* go_button = nullptr;
    QPushButton* cancel_button = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void _go_to_typed();
    PacketViews _views;
};

}  // namespace kestrune
