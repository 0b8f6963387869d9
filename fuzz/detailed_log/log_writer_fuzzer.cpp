// The log writer over arbitrary fields: a row's texts come from frames and
// files, so they may hold any character. What the intake measures of a
// block without writing it, from its fields or from the store's texts in
// place, must be what the written text takes, or every line and offset of
// the log after it would be wrong; and the store must give the row back.
#include "detailed_log/log_entries.h"
#include "detailed_log/log_writer.h"
#include "detailed_log/row_block.h"

#include <QList>

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrune;
    // Eight bytes of numbers first, then the texts, split at zero bytes.
    std::uint8_t numbers[8] = {};
    const std::size_t head = size < sizeof numbers ? size : sizeof numbers;
    std::memcpy(numbers, data, head);
    const QList<QByteArray> texts =
        QByteArray(reinterpret_cast<const char*>(data) + head, qsizetype(size - head)).split('\0');
    const auto text = [&texts](qsizetype i) {
        return i < texts.size() ? QString::fromUtf8(texts[i]) : QString();
    };

    PacketRow row;
    row.time = text(0);
    row.protocol = text(1);
    row.src_ip = text(2);
    row.src_port = text(3);
    row.dst_ip = text(4);
    row.dst_port = text(5);
    if (numbers[0] & 1) row.mac_src = text(6);
    if (numbers[0] & 2) row.mac_dst = text(7);
    if (numbers[0] & 4) row.icmp_type = numbers[1] - 128;
    if (numbers[0] & 8) row.icmp_code = numbers[2] * 300;
    std::int64_t length = 0;
    std::memcpy(&length, numbers + 3, 5);
    row.length = (numbers[0] & 16) ? -length : length;
    const PacketBlockFields fields{row.time,
                                   row.protocol,
                                   format_endpoint(row.src_ip, row.src_port),
                                   format_endpoint(row.dst_ip, row.dst_port),
                                   row.length,
                                   row.mac_src,
                                   row.mac_dst,
                                   row.icmp_type,
                                   row.icmp_code};
    // The row as the intake reads it: from the store, compact or kept whole.
    PacketRowList rows;
    rows.append(row);
    if (!(rows.at(0) == row)) __builtin_trap();

    const QString lines = with_line_feeds(packet_block_of(row));
    const LogTextMeasure written{line_count_of(lines), lines.size()};
    if (!(packet_block_measure(fields) == written) || !(packet_block_measure_at(rows, 0) == written))
        __builtin_trap();
    return 0;
}
