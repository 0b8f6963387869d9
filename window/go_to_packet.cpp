/*
 * Takes a packet number from 1 up, turns it into a store row from 0 up, and looks up that row's
 * position among the displayed packets, which is what gets picked. The typed text and go_to()
 * share this path, while the first and last packet are picked by position directly. Each of these
 * moves flushes the views before it looks at them.
 */
#include "window/go_to_packet.h"


#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStatusBar>

namespace kestrune {
namespace {

constexpr int kGoToMessageMs = 5000;

}  // namespace

GoToPacket::GoToPacket(PacketViews views) : _views(std::move(views)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("Go to packet:")));
    number = new QLineEdit;
    // Digits only; a leading # as the list shows the number is taken too.
    number->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("#?[0-9]{0,19}")), number));
    number->setFixedWidth(160);
    layout->addWidget(number);
    go_button = new QPushButton(QStringLiteral("Go to packet"));
    layout->addWidget(go_button);
    cancel_button = new QPushButton(QStringLiteral("Cancel"));
    layout->addWidget(cancel_button);
    layout->addStretch(1);

    connect(number, &QLineEdit::returnPressed, this, &GoToPacket::_go_to_typed);
    connect(go_button, &QPushButton::clicked, this, &GoToPacket::_go_to_typed);
    connect(cancel_button, &QPushButton::clicked, this, &QWidget::hide);

    add_bar_above_tabs(_views, this);
}

void GoToPacket::open() {
    show();
    number->setFocus();
    number->selectAll();
}

void GoToPacket::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void GoToPacket::_go_to_typed() {
    QString typed = number->text();
    if (typed.startsWith(QLatin1Char('#'))) typed.remove(0, 1);
    bool ok = false;
    // "#0042" arrives here as "0042" and gives 42. An empty text or a lone "#" passes the
    // validator but fails here. The validator's 19 digits always fit in 64 bits, so a number
    // cannot overflow.
    const qulonglong value = typed.toULongLong(&ok);
    if (!ok) {
        _views.status_bar()->showMessage(QStringLiteral("Type a packet number."), kGoToMessageMs);
        return;
    }
    // After a refusal the bar stays open, so the number can be corrected.
    if (go_to(value)) hide();
}

bool GoToPacket::go_to(std::uint64_t wanted) {
    _views.flush_views();
    const std::size_t held = std::size_t(_views.store.size());
    // Zero is refused before the subtraction below, which would wrap around. With 100 packets
    // held, 100 becomes row 99 and 101 is refused.
    if (wanted == 0 || wanted > held) {
        _views.status_bar()->showMessage(QStringLiteral("There is no packet number %1.").arg(wanted), kGoToMessageMs);
        return false;
    }
    const auto position = _views.displayed().position_of(std::uint32_t(wanted - 1), held);
    if (!position) {
        _views.status_bar()->showMessage(QStringLiteral("Packet number %1 isn't displayed.").arg(wanted),
                                         kGoToMessageMs);
        return false;
    }
    pick_position(_views, *position);
    return true;
}

void GoToPacket::first_packet() {
    _views.flush_views();
    pick_position(_views, 0);
}

void GoToPacket::last_packet() {
    _views.flush_views();
    const std::size_t count = _views.displayed().count(std::size_t(_views.store.size()));
    // With nothing displayed, count - 1 would wrap to a huge position, so nothing is picked.
    if (count > 0) pick_position(_views, count - 1);
}

}  // namespace kestrune
