#include "detailed_log/log_writer.h"

#include "detailed_log/code_points.h"
#include "detailed_log/log_entries.h"
#include "records/address_text.h"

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
// calls) only the lines and characters it takes, which the intake needs of
// every packet and draws none of. `add_fixed` is for the writer's own texts,
// which hold no line break: the measure counts them without reading them.
class TextSink {
public:
    explicit TextSink(QString& out) : _out(out) {}
    void add(QStringView piece) { _out += piece; }
    void add_fixed(QStringView piece) { _out += piece; }
    void add(QChar c) { _out += c; }
    void add_repeated(QChar c, qsizetype count) {
        if (count > 0) _out.resize(_out.size() + count, c);
    }

private:
    QString& _out;
};

// The measure of a block made of a row's fields alone: every text in it is
// the writer's own (the time, the protocol's name, addresses, ports, MACs,
// digits), none holding a line break, so nothing is read but the line feeds
// the writer puts. The intake measures every packet's block this way.
class RowTextMeasure {
public:
    void add(QStringView piece) { _chars += piece.size(); }
    void add_fixed(QStringView piece) { _chars += piece.size(); }
    void add(QChar c) {
        ++_chars;
        if (c == u'\n') ++_feeds;
    }
    void add_repeated(QChar, qsizetype count) {
        if (count > 0) _chars += count;
    }
    LogTextMeasure measure() const { return {_feeds + 1, _chars}; }

private:
    qsizetype _chars = 0;
    qsizetype _feeds = 0;
};

template <typename Sink>
void end_line(Sink& out) {
    out.add_fixed(u"\u2502");
    out.add(u'\n');
}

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
    out.add_fixed(prefix);
    append_padded(out, value, width);
    end_line(out);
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

// The endpoint text of an address and port; returns its code points.
template <typename Sink>
qsizetype write_endpoint(Sink& out, QStringView ip, QStringView port) {
    const QStringView host = ip.isEmpty() ? QStringView(u"N/A") : ip;
    // An IPv6 address needs brackets, or its last group would read as a port.
    const bool bracketed = host.contains(u':');
    qsizetype points = code_point_count(host);
    if (bracketed) out.add_fixed(u"[");
    out.add(host);
    if (bracketed) {
        out.add_fixed(u"]");
        points += 2;
    }
    // A port is all digits: one code point a unit.
    if (is_decimal_digits(port)) {
        out.add_fixed(u":");
        out.add_fixed(port);
        points += 1 + port.size();
    }
    return points;
}

// An endpoint given as its address and port, joined as format_endpoint joins them.
struct EndpointParts {
    QStringView ip;
    QStringView port;
};

template <typename Sink>
void append_endpoint_line(Sink& out, QStringView prefix, const QString& endpoint, qsizetype width) {
    append_field_line(out, prefix, endpoint, width);
}

template <typename Sink>
void append_endpoint_line(Sink& out, QStringView prefix, EndpointParts endpoint, qsizetype width) {
    out.add_fixed(prefix);
    out.add_repeated(u' ', width - write_endpoint(out, endpoint.ip, endpoint.port));
    end_line(out);
}

// A row's fields as texts, made into buffers of their own as the block is
// written: the intake measures every packet's block this way, allocating nothing.
class RowTexts {
public:
    explicit RowTexts(const PacketRow& row) : icmp_type(row.icmp_type), icmp_code(row.icmp_code), length(row.length) {
        write_packet_time(row.time, _time);
        const QLatin1StringView name = protocol_name(row.protocol);
        for (qsizetype i = 0; i < name.size(); ++i) _protocol[i] = char16_t(name[i].unicode());
        protocol = QStringView(_protocol, name.size());
        src_ip = QStringView(_src_ip, qsizetype(write_address_text(row.src_ip, _src_ip)));
        dst_ip = QStringView(_dst_ip, qsizetype(write_address_text(row.dst_ip, _dst_ip)));
        src_port = QStringView(_src_port, qsizetype(write_port_text(row.src_port, _src_port)));
        dst_port = QStringView(_dst_port, qsizetype(write_port_text(row.dst_port, _dst_port)));
        if (row.mac_src) mac_src = QStringView(_mac_src, qsizetype(write_mac_text(*row.mac_src, _mac_src)));
        if (row.mac_dst) mac_dst = QStringView(_mac_dst, qsizetype(write_mac_text(*row.mac_dst, _mac_dst)));
        time = QStringView(_time, kTimeOfDayLength);
    }
    RowTexts(const RowTexts&) = delete;
    RowTexts& operator=(const RowTexts&) = delete;

    QStringView time;
    QStringView protocol;
    QStringView src_ip, src_port, dst_ip, dst_port, mac_src, mac_dst;
    std::optional<quint8> icmp_type, icmp_code;
    qint64 length;

private:
    char16_t _time[kTimeOfDayLength];
    char16_t _protocol[8];
    char16_t _src_ip[kAddressTextMax], _dst_ip[kAddressTextMax];
    char16_t _src_port[5], _dst_port[5];
    char16_t _mac_src[kMacTextLength], _mac_dst[kMacTextLength];
};

// The two kinds of fields, read alike.
const QString& source_of(const PacketBlockFields& f) { return f.src_ep; }
const QString& destination_of(const PacketBlockFields& f) { return f.dst_ep; }
EndpointParts source_of(const RowTexts& v) { return {v.src_ip, v.src_port}; }
EndpointParts destination_of(const RowTexts& v) { return {v.dst_ip, v.dst_port}; }
QStringView present(const std::optional<QString>& text) { return text ? QStringView(*text) : QStringView(); }
QStringView present(QStringView text) { return text; }

template <typename Sink, typename Fields>
void write_packet_block(Sink& out, const Fields& f) {
    append_border(out, QChar(0x250C), QChar(0x2510));

    out.add_fixed(u"\u2502 [");
    out.add(f.time);
    out.add_fixed(u"] ");
    append_padded(out, f.protocol, kProtocolField);
    end_line(out);

    append_border(out, QChar(0x251C), QChar(0x2524));
    append_endpoint_line(out, u"\u2502 \U0001F4E4 Source: ", source_of(f), kEndpointField);
    append_endpoint_line(out, u"\u2502 \U0001F4E5 Dest:   ", destination_of(f), kEndpointField);
    if (const QStringView mac = present(f.mac_src); !mac.isEmpty())
        append_field_line(out, u"\u2502 \U0001F9EC MAC Src: ", mac, kMacField);
    if (const QStringView mac = present(f.mac_dst); !mac.isEmpty())
        append_field_line(out, u"\u2502 \U0001F9EC MAC Dst: ", mac, kMacField);
    // Presence decides, not the value: an echo reply has type 0 and code 0.
    if (f.icmp_type && f.icmp_code) {
        char16_t type[24], code[24];
        const qsizetype type_digits = decimal_digits(*f.icmp_type, type);
        const qsizetype code_digits = decimal_digits(*f.icmp_code, code);
        out.add_fixed(u"\u2502 \u2699  ICMP: type=");
        out.add_fixed(QStringView(type, type_digits));
        out.add_fixed(u" code=");
        out.add_fixed(QStringView(code, code_digits));
        out.add_repeated(
            u' ', kIcmpField - qsizetype(std::size(u"ICMP: type= code=") - 1) - type_digits - code_digits);
        end_line(out);
    }

    // " bytes" stands between the digits and the filling, so the filling is
    // counted from the digits alone.
    char16_t digits[24];
    const qsizetype digit_count = decimal_digits(f.length, digits);
    out.add_fixed(u"\u2502 \U0001F4CF Length: ");
    out.add_fixed(QStringView(digits, digit_count));
    out.add_fixed(u" bytes");
    out.add_repeated(u' ', kLengthDigitsField - digit_count);
    end_line(out);

    append_border(out, QChar(0x2514), QChar(0x2518));
}

}  // namespace

QString event_line(const QTime& time, const QString& message) {
    return QLatin1Char('[') + time.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("] ") + message;
}

QString format_endpoint(const std::optional<QString>& ip, const std::optional<QString>& port) {
    QString text;
    TextSink out(text);
    write_endpoint(out, present(ip), present(port));
    return text;
}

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

QString packet_block(const PacketRow& row) {
    QString text;
    text.reserve(1024);
    TextSink out(text);
    write_packet_block(out, RowTexts(row));
    return text;
}

LogTextMeasure packet_block_measure(const PacketRow& row) {
    RowTextMeasure out;
    write_packet_block(out, RowTexts(row));
    return out.measure();
}

}  // namespace kestrune
