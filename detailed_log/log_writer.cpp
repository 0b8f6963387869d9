#include "detailed_log/log_writer.h"

#include "detailed_log/code_points.h"

#include <algorithm>

namespace kestrune {
namespace {

constexpr qsizetype kBorderBars = 78;
constexpr qsizetype kProtocolField = 70;
constexpr qsizetype kEndpointField = 65;
constexpr qsizetype kMacField = 64;
constexpr qsizetype kIcmpField = 68;
constexpr qsizetype kLengthDigitsField = 61;

// Every packet's block is made at intake to count its lines: the filling
// is written in place rather than made as a string of its own first.
void append_repeated(QString& out, QChar c, qsizetype count) {
    if (count > 0) out.resize(out.size() + count, c);
}

void append_border(QString& out, QChar left, QChar right) {
    out += left;
    append_repeated(out, QChar(0x2500), kBorderBars);
    out += right;
    out += u'\n';
}

// The value, then spaces up to `width` code points; a longer value is kept
// whole and widens its line.
void append_padded(QString& out, QStringView value, qsizetype width) {
    out += value;
    append_repeated(out, u' ', width - code_point_count(value));
}

void append_field_line(QString& out, QStringView prefix, QStringView value, qsizetype width) {
    out += prefix;
    append_padded(out, value, width);
    out += u"\u2502\n";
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

QString packet_block(const PacketBlockFields& f) {
    QString out;
    out.reserve(1024);
    append_border(out, QChar(0x250C), QChar(0x2510));

    out += u"\u2502 [";
    out += f.time;
    out += u"] ";
    append_padded(out, f.protocol, kProtocolField);
    out += u"\u2502\n";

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
    const QString digits = QString::number(f.length);
    out += u"\u2502 \U0001F4CF Length: ";
    out += digits;
    out += u" bytes";
    append_repeated(out, u' ', kLengthDigitsField - digits.size());
    out += u"\u2502\n";

    append_border(out, QChar(0x2514), QChar(0x2518));
    return out;
}

}  // namespace kestrune
