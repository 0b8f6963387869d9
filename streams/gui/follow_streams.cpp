#include "streams/gui/follow_streams.h"

#include "streams/follow_capture.h"
#include "streams/gui/follow_stream_window.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>

namespace kestrune {
namespace {

using streams::Transport;

// The store's frames as Follow Stream reads them: a frame whose bytes lie
// in a spill file that cannot be read, or that came as text, has none.
streams::CapturedFrame stored_frame(const PacketStore& store, std::uint64_t index) {
    if (index >= std::uint64_t(store.payloads.size())) return {};
    const PacketPayloadList::FrameView frame = store.payloads.frame_at(qsizetype(index));
    if (!frame.source || frame.unreadable) return {};
    return streams::CapturedFrame{
        frame.source.link_type,
        dissect::ByteReader(reinterpret_cast<const unsigned char*>(frame.bytes.constData()),
                            std::size_t(frame.bytes.size())),
        frame.source.wire_length};
}

}  // namespace

FollowStreams::FollowStreams(FollowHost host, QObject* parent) : QObject(parent), _host(std::move(host)) {
    follow_tcp = new QAction(QStringLiteral("Follow TCP Stream"), this);
    follow_tcp->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+Shift+T")));
    follow_udp = new QAction(QStringLiteral("Follow UDP Stream"), this);
    follow_udp->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+Shift+U")));
    for (QAction* action : {follow_tcp, follow_udp}) action->setShortcutVisibleInContextMenu(false);
    connect(follow_tcp, &QAction::triggered, this, [this] { follow_packet(_host.picked_row(), Transport::Tcp); });
    connect(follow_udp, &QAction::triggered, this, [this] { follow_packet(_host.picked_row(), Transport::Udp); });
}

void FollowStreams::add_entries(QMenu& menu) const { menu.addActions({follow_tcp, follow_udp}); }

void FollowStreams::add_packet_entries(QMenu& menu, qsizetype row) {
    menu.addAction(follow_tcp->text(), this, [this, row] { follow_packet(row, Transport::Tcp); });
    menu.addAction(follow_udp->text(), this, [this, row] { follow_packet(row, Transport::Udp); });
}

FollowStreamWindow* FollowStreams::follow_packet(qsizetype row, Transport transport) {
    const PacketStore& store = *_host.store;
    const QString name = transport == Transport::Tcp ? QStringLiteral("TCP") : QStringLiteral("UDP");
    if (row < 0 || row >= store.payloads.size()) {
        _host.say(QStringLiteral("Follow %1 Stream: no packet selected").arg(name));
        return nullptr;
    }
    const streams::CaptureFrames frames = [&store](std::uint64_t i) { return stored_frame(store, i); };
    // The chunks name packets by the numbers the views show, from 1.
    std::optional<streams::StreamFollower> followed = streams::follow_stream_of_frame(
        frames, std::uint64_t(store.payloads.size()), std::uint64_t(row), transport, 1);
    if (!followed) {
        _host.say(QStringLiteral("Follow %1 Stream: packet %2 has no %1 stream").arg(name).arg(row + 1));
        return nullptr;
    }
    auto follower = std::make_shared<streams::StreamFollower>(std::move(*followed));
    const streams::FrameBytes bytes = [&store](std::uint64_t frame) {
        return frame == 0 ? dissect::ByteReader{} : stored_frame(store, frame - 1).bytes;
    };
    auto* shown = new FollowStreamWindow(std::move(follower), bytes, _host.window);
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->set_dark(_host.dark_mode());
    shown->select_packet = [this](std::uint64_t frame) {
        if (frame > 0) _host.pick_packet(qsizetype(frame - 1));
    };
    // Until the window has a display filter to set, the button stays off.
    shown->filter_button->setEnabled(bool(_host.apply_filter));
    shown->apply_filter = [this](const QString& filter) {
        if (_host.apply_filter) _host.apply_filter(filter);
    };
    windows.removeAll(nullptr);
    windows.append(shown);
    shown->show();
    return shown;
}

void FollowStreams::theme_changed() {
    for (FollowStreamWindow* w : windows)
        if (w) w->set_dark(_host.dark_mode());
}

void FollowStreams::store_cleared() {
    for (FollowStreamWindow* w : windows)
        if (w) w->close();
    windows.clear();
}

}  // namespace kestrune
