#include "detailed_log/log_writer.h"

#include "detailed_log/code_points.h"
#include "detailed_log/log_entries.h"

#include <algorithm>
#include <charconv>

namespace kestrune {
namespace {

constexpr qsizetype kBorderBars = 78;
constexpr qsizetype kProtocolField = 70;
constexpr qsizetype kEndpointField = 65;
constexpr qsizetype kMacField = 64;
constexpr qsizetype kIcmpField = 68;
constexpr qsizetype kLengthDigitsField = 61;

// Where the writer puts a block: its text, or (LineFeedMeasure, the same
// three calls) only the lines and characters it takes, which the intake
// needs of every packet and draws none of.
class TextSink {
public:
    explicit TextSink(QString& out) : _out(out) {}
    void add(QStringView piece) { _out += piece; }
    void add(QChar c) { _out += c; }
    void add_repeated(QChar c, qsizetype count) {
        if (count > 0) _out.resize(_out.size() + count, c);
    }

private:
    QString& _out;
};

template <typename Sink>
void append_border(Sink& out, QChar left, QChar right) {
    out.add(left);
    out.add_repeated(QChar(0x2500), kBorderBars);
    out.add(right);
    out.add(u'\n');
}

// The value, then spaces up to `width` code points; a longer value is kept
// whole and widens its line.
template <typename Sink>
void append_padded(Sink& out, QStringView value, qsizetype width) {
    out.add(value);
    out.add_repeated(u' ', width - code_point_count(value));
}

template <typename Sink>
void append_field_line(Sink& out, QStringView prefix, QStringView value, qsizetype width) {
    out.add(prefix);
    append_padded(out, value, width);
    out.add(u"\u2502\n");
}

// The decimal digits of `value` into `out` (room for 20 digits and a
// sign), as QString::number writes them; returns how many.
qsizetype decimal_digits(qint64 value, char16_t* out) {
    char text[24];
    const auto [end, error] = std::to_chars(std::begin(text), std::end(text), value);
    Q_UNUSED(error);  // 24 characters hold every qint64
    std::copy(text, end, out);
    return end - text;
}

bool is_decimal_digits(QStringView text) {
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

}  // namespace

QString event_line(const QTime& time, const QString& message) {
    return QLatin1Char('[') + time.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("] ") + message;
}

QString format_endpoint(const std::optional<QString>& ip, const std::optional<QString>& port) {
    QString host = (ip && !ip->isEmpty()) ? *ip : QStringLiteral("N/A");
    // An IPv6 address needs brackets, or its last group would read as a port.
    if (host.contains(u':')) host = u'[' + host + u']';
    if (port && is_decimal_digits(*port)) return host + u':' + *port;
    return host;
}

namespace {

template <typename Sink>
void write_packet_block(Sink& out, const PacketBlockFields& f) {
    append_border(out, QChar(0x250C), QChar(0x2510));

    out.add(u"\u2502 [");
    out.add(f.time);
    out.add(u"] ");
    append_padded(out, f.protocol, kProtocolField);
    out.add(u"\u2502\n");

    append_border(out, QChar(0x251C), QChar(0x2524));
    append_field_line(out, u"\u2502 \U0001F4E4 Source: ", f.src_ep, kEndpointField);
    append_field_line(out, u"\u2502 \U0001F4E5 Dest:   ", f.dst_ep, kEndpointField);
    if (f.mac_src && !f.mac_src->isEmpty())
        append_field_line(out, u"\u2502 \U0001F9EC MAC Src: ", *f.mac_src, kMacField);
    if (f.mac_dst && !f.mac_dst->isEmpty())
        append_field_line(out, u"\u2502 \U0001F9EC MAC Dst: ", *f.mac_dst, kMacField);
    // Presence decides, not the value: an echo reply has type 0 and code 0.
    if (f.icmp_type && f.icmp_code) {
        const QString icmp = QStringLiteral("ICMP: type=") + QString::number(*f.icmp_type) +
                             QStringLiteral(" code=") + QString::number(*f.icmp_code);
        append_field_line(out, u"\u2502 \u2699  ", icmp, kIcmpField);
    }

    // " bytes" stands between the digits and the filling, so the filling is
    // counted from the digits alone.
    char16_t digits[24];
    const qsizetype digit_count = decimal_digits(f.length, digits);
    out.add(u"\u2502 \U0001F4CF Length: ");
    out.add(QStringView(digits, digit_count));
    out.add(u" bytes");
    out.add_repeated(u' ', kLengthDigitsField - digit_count);
    out.add(u"\u2502\n");

    append_border(out, QChar(0x2514), QChar(0x2518));
}

}  // namespace

QString packet_block(const PacketBlockFields& fields) {
    QString text;
    text.reserve(1024);
    TextSink out(text);
    write_packet_block(out, fields);
    return text;
}

LogTextMeasure packet_block_measure(const PacketBlockFields& fields) {
    LineFeedMeasure out;
    write_packet_block(out, fields);
    return out.measure();
}

}  // namespace kestrune
