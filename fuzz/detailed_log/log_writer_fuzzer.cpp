// The log writer over arbitrary fields: a row's values come from frames and
// files, so they may be any; a hand-made block's texts may hold any
// character. What the intake measures of a block without writing it, from
// the store's row or from texts, must be what the written text takes, or
// every line and offset of the log after it would be wrong; a row's block
// must be that of the texts it shows; and the store must give the row back.
#include "detailed_log/log_entries.h"
#include "detailed_log/log_writer.h"
#include "detailed_log/row_block.h"

#include <QList>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Reads the input's bytes in order; zeros once they run out.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : _data(data), _size(size) {}
    std::uint8_t next() { return _at < _size ? _data[_at++] : 0; }
    template <typename T>
    T number() {
        T value{};
        for (std::size_t i = 0; i < sizeof(T); ++i) value = T(value << 8 | next());
        return value;
    }
    QString rest() const {
        return _at < _size ? QString::fromUtf8(reinterpret_cast<const char*>(_data) + _at, qsizetype(_size - _at))
                           : QString();
    }

private:
    const std::uint8_t* _data;
    std::size_t _size;
    std::size_t _at = 0;
};

kestrune::NetAddress address_of(Bytes& in) {
    std::uint8_t bytes[255];
    const std::uint8_t kind = in.next();
    const std::size_t size = kind % 4 == 0 ? 0 : kind % 4 == 1 ? 4 : kind % 4 == 2 ? 16 : in.next();
    for (std::size_t i = 0; i < size; ++i) bytes[i] = in.next();
    return kestrune::NetAddress::of_length(bytes, size);
}

kestrune::MacAddress mac_of(Bytes& in) {
    kestrune::MacAddress mac{};
    for (auto& byte : mac) byte = in.next();
    return mac;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrune;
    Bytes in(data, size);
    const std::uint8_t flags = in.next();
    PacketRow row;
    row.time = in.number<qint64>();
    row.protocol = PacketProtocol(in.next());
    row.src_ip = address_of(in);
    row.dst_ip = address_of(in);
    if (flags & 1) row.src_port = in.number<quint16>();
    if (flags & 2) row.dst_port = in.number<quint16>();
    row.length = in.number<qint64>();
    if (flags & 4) row.mac_src = mac_of(in);
    if (flags & 8) row.mac_dst = mac_of(in);
    if (flags & 16) row.icmp_type = in.next();
    if (flags & 32) row.icmp_code = in.next();
    // The row as the intake reads it: from the store, compact or kept whole.
    PacketRowList rows;
    rows.append(row);
    if (!(rows.at(0) == row)) __builtin_trap();

    // Written from its numbers, the block is that of the texts it shows.
    const PacketBlockFields shown{packet_time_text(row.time),
                                  protocol_text(row.protocol),
                                  format_endpoint(address_text(row.src_ip), port_text(row.src_port)),
                                  format_endpoint(address_text(row.dst_ip), port_text(row.dst_port)),
                                  row.length,
                                  mac_text(row.mac_src),
                                  mac_text(row.mac_dst),
                                  row.icmp_type,
                                  row.icmp_code};
    const QString block = packet_block_of(row);
    if (block != packet_block(shown)) __builtin_trap();
    const QString lines = with_line_feeds(block);
    const LogTextMeasure written{line_count_of(lines), lines.size()};
    if (!(packet_block_measure_at(rows, 0) == written)) __builtin_trap();

    // Texts of any character, as a hand-made block may hold: the measure
    // without writing is what the written text takes.
    PacketBlockFields odd = shown;
    const QList<QString> texts = in.rest().split(QChar(0));
    const auto text = [&texts](qsizetype i) { return i < texts.size() ? texts[i] : QString(); };
    odd.time = text(0);
    odd.protocol = text(1);
    odd.src_ep = text(2);
    odd.dst_ep = text(3);
    if (flags & 64) odd.mac_src = text(4);
    if (flags & 128) odd.mac_dst = text(5);
    const QString odd_lines = with_line_feeds(packet_block(odd));
    if (!(packet_block_measure(odd) == LogTextMeasure{line_count_of(odd_lines), odd_lines.size()})) __builtin_trap();
    return 0;
}
