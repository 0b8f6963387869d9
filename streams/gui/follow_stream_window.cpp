#include "streams/gui/follow_stream_window.h"

#include "records/address_text.h"
#include "reports/core/atomic_file.h"
#include "streams/gui/follow_text_view.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrune {
namespace {

using streams::FollowFormat;
using streams::FollowSide;
using streams::FollowSides;
using streams::Transport;

struct FormatChoice {
    const char* name;
    FollowFormat format;
};
constexpr FormatChoice kFormats[] = {
    {"ASCII", FollowFormat::Ascii}, {"C Arrays", FollowFormat::CArray}, {"Hex Dump", FollowFormat::HexDump},
    {"Raw", FollowFormat::Raw},     {"UTF-8", FollowFormat::Utf8},
};

QString endpoint_text(const streams::FollowEndpoint& end) {
    const streams::IpAddress& a = end.address;
    char text[64];
    if (a.size == 4)
        return QLatin1String(text, qsizetype(format_ipv4(a.bytes.data(), text))) + QLatin1Char(':') +
               QString::number(end.port);
    return QLatin1Char('[') + QLatin1String(text, qsizetype(format_ipv6(a.bytes.data(), text))) +
           QStringLiteral("]:") + QString::number(end.port);
}

QString bytes_text(std::uint64_t n) { return QStringLiteral(" (%1 bytes)").arg(n); }

QString counted(std::uint64_t n, const char* one) {
    return QString::number(n) + QLatin1Char(' ') + QLatin1String(one) + (n == 1 ? QString() : QStringLiteral("s"));
}

// As the Wireshark GUI sums a stream up: the packets that carried each
// side's bytes, and how often the side sending changed.
QString summary_text(const streams::StreamFollower& follower) {
    std::uint64_t packets[2] = {0, 0}, turns = 0;
    std::uint64_t last_frame[2] = {0, 0};
    bool any[2] = {false, false};
    std::optional<FollowSide> last_side;
    for (const streams::FollowChunk& chunk : follower.chunks()) {
        if (chunk.gap) continue;
        const int s = int(chunk.side);
        if (!any[s] || last_frame[s] != chunk.frame) ++packets[s];
        any[s] = true;
        last_frame[s] = chunk.frame;
        if (last_side && *last_side != chunk.side) ++turns;
        last_side = chunk.side;
    }
    return counted(packets[0], "client pkt") + QStringLiteral(", ") + counted(packets[1], "server pkt") +
           QStringLiteral(", ") + counted(turns, "turn") + QLatin1Char('.');
}

}  // namespace

FollowStreamWindow::FollowStreamWindow(std::shared_ptr<const streams::StreamFollower> follower,
                                       streams::FrameBytes bytes, QWidget* parent)
    : QWidget(parent, Qt::Window), _follower(std::move(follower)), _bytes(std::move(bytes)) {
    const bool tcp = _follower->transport() == Transport::Tcp;
    setWindowTitle(QStringLiteral("Follow %1 Stream (%2.stream eq %3)")
                       .arg(tcp ? u"TCP" : u"UDP", tcp ? u"tcp" : u"udp")
                       .arg(_follower->stream()));
    resize(900, 640);
    _lay_out();
}

QString FollowStreamWindow::stream_filter() const {
    return QStringLiteral("%1.stream == %2")
        .arg(_follower->transport() == Transport::Tcp ? u"tcp" : u"udp")
        .arg(_follower->stream());
}

void FollowStreamWindow::_lay_out() {
    auto* layout = new QVBoxLayout(this);
    text_view = new FollowTextView(this);
    layout->addWidget(text_view, 1);

    const std::uint64_t sent[2] = {_follower->bytes(FollowSide::Node0), _follower->bytes(FollowSide::Node1)};
    summary = new QLabel(this);
    layout->addWidget(summary);

    auto* choices = new QHBoxLayout;
    sides_box = new QComboBox(this);
    sides_box->addItem(QStringLiteral("Entire conversation") + bytes_text(sent[0] + sent[1]));
    if (const auto& a = _follower->node(FollowSide::Node0)) {
        const auto& b = *_follower->node(FollowSide::Node1);
        sides_box->addItem(endpoint_text(*a) + QStringLiteral(" → ") + endpoint_text(b) +
                           bytes_text(sent[0]));
        sides_box->addItem(endpoint_text(b) + QStringLiteral(" → ") + endpoint_text(*a) +
                           bytes_text(sent[1]));
    }
    choices->addWidget(sides_box, 1);
    choices->addWidget(new QLabel(QStringLiteral("Show data as"), this));
    format_box = new QComboBox(this);
    for (const FormatChoice& choice : kFormats) format_box->addItem(QLatin1String(choice.name));
    choices->addWidget(format_box);
    layout->addLayout(choices);

    auto* find_row = new QHBoxLayout;
    find_row->addWidget(new QLabel(QStringLiteral("Find:"), this));
    find_edit = new QLineEdit(this);
    find_row->addWidget(find_edit, 1);
    find_button = new QPushButton(QStringLiteral("Find Next"), this);
    find_row->addWidget(find_button);
    layout->addLayout(find_row);

    auto* buttons = new QHBoxLayout;
    filter_button = new QPushButton(QStringLiteral("Filter on this stream"), this);
    save_button = new QPushButton(QStringLiteral("Save as…"), this);
    auto* close_button = new QPushButton(QStringLiteral("Close"), this);
    buttons->addWidget(filter_button);
    buttons->addStretch();
    buttons->addWidget(save_button);
    buttons->addWidget(close_button);
    layout->addLayout(buttons);

    const auto relayout = [this] {
        text_view->set_layout(
            std::make_unique<streams::FollowLayout>(*_follower, _format(), _sides(), _bytes));
        _find_piece = _find_from = 0;
    };
    relayout();
    summary->setText(summary_text(*_follower));
    connect(sides_box, &QComboBox::currentIndexChanged, this, relayout);
    connect(format_box, &QComboBox::currentIndexChanged, this, relayout);
    connect(find_button, &QPushButton::clicked, this, [this] { find_next(find_edit->text()); });
    connect(find_edit, &QLineEdit::returnPressed, this, [this] { find_next(find_edit->text()); });
    connect(filter_button, &QPushButton::clicked, this, [this] {
        if (apply_filter) apply_filter(stream_filter());
    });
    connect(save_button, &QPushButton::clicked, this, &FollowStreamWindow::_save_dialog);
    connect(close_button, &QPushButton::clicked, this, &QWidget::close);
    connect(text_view, &FollowTextView::frame_clicked, this, [this](std::uint64_t frame) {
        if (select_packet) select_packet(frame);
    });
}

FollowFormat FollowStreamWindow::_format() const {
    const int i = format_box->currentIndex();
    return i >= 0 && i < int(std::size(kFormats)) ? kFormats[i].format : FollowFormat::Ascii;
}

FollowSides FollowStreamWindow::_sides() const {
    switch (sides_box->currentIndex()) {
    case 1: return FollowSides::Node0Only;
    case 2: return FollowSides::Node1Only;
    default: return FollowSides::Both;
    }
}

void FollowStreamWindow::set_dark(bool dark) {
    // The Wireshark GUI's colours: the first sender red, its peer blue; on
    // a dark theme the same hues, light on dark.
    if (dark)
        text_view->set_colours(QColor(0xff, 0xb4, 0xb4), QColor(0x4b, 0x2a, 0x2a), QColor(0xb4, 0xc8, 0xff),
                               QColor(0x2a, 0x2f, 0x4b));
    else
        text_view->set_colours(QColor(0x7f, 0, 0), QColor(0xfb, 0xed, 0xed), QColor(0, 0, 0x7f),
                               QColor(0xed, 0xed, 0xfb));
}

std::optional<QString> FollowStreamWindow::save_raw(const QString& path) const {
    const FollowSides sides = _sides();
    // Chunk by chunk: a stream of any length is never copied whole.
    return write_file_atomically(path, {}, [&](QIODevice& file) {
        for (const streams::FollowChunk& chunk : _follower->chunks()) {
            if (chunk.gap || !streams::shows_side(sides, chunk.side)) continue;
            const dissect::ByteReader frame = _bytes(chunk.frame);
            if (const std::uint8_t* data = frame.bytes(chunk.offset, std::size_t(chunk.length)))
                write_all(file, QByteArray::fromRawData(reinterpret_cast<const char*>(data),
                                                        qsizetype(chunk.length)));
        }
    });
}

void FollowStreamWindow::_save_dialog() {
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save Stream Content As…"));
    if (path.isEmpty()) return;
    if (const std::optional<QString> failure = save_raw(path))
        QMessageBox::critical(this, windowTitle(), QStringLiteral("Failed to save: ") + *failure);
}

bool FollowStreamWindow::find_next(const QString& text) {
    const streams::FollowLayout* layout = text_view->layout();
    if (text.isEmpty() || !layout) return false;
    for (std::size_t i = _find_piece; i < layout->piece_count(); ++i) {
        const std::string piece = layout->piece(i).text;
        const QString piece_text = QString::fromUtf8(piece.data(), qsizetype(piece.size()));
        // The search counts in UTF-16 units; the layout in the piece's bytes.
        const qsizetype from = i == _find_piece
                                   ? QString::fromUtf8(piece.data(), qsizetype(_find_from)).size()
                                   : 0;
        const qsizetype at = piece_text.indexOf(text, from, Qt::CaseInsensitive);
        if (at < 0) continue;
        const std::size_t byte_at = std::size_t(piece_text.left(at).toUtf8().size());
        const auto [row, column] = layout->place_in_piece(i, byte_at);
        text_view->mark(row, column, std::size_t(text.size()));
        _find_piece = i;
        _find_from = byte_at + 1;
        return true;
    }
    _find_piece = _find_from = 0;
    return false;
}

}  // namespace kestrune
