// The log writer over arbitrary fields: a row's texts come from frames and
// files, so they may hold any character. What the intake measures of a
// block without writing it, from its fields or from the store's texts in
// place, must be what the written text takes, or every line and offset of
// the log after it would be wrong.
#include "detailed_log/log_entries.h"
#include "detailed_log/log_writer.h"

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
    const auto text = [&texts](qsizetype i) { return i < texts.size() ? QString::fromUtf8(texts[i]) : QString(); };

    const QString src_ip = text(2), src_port = text(3), dst_ip = text(4), dst_port = text(5);
    PacketBlockFields f;
    f.time = text(0);
    f.protocol = text(1);
    f.src_ep = format_endpoint(src_ip, src_port);
    f.dst_ep = format_endpoint(dst_ip, dst_port);
    if (numbers[0] & 1) f.mac_src = text(6);
    if (numbers[0] & 2) f.mac_dst = text(7);
    if (numbers[0] & 4) f.icmp_type = numbers[1] - 128;
    if (numbers[0] & 8) f.icmp_code = numbers[2] * 300;
    std::int64_t length = 0;
    std::memcpy(&length, numbers + 3, 5);
    f.length = (numbers[0] & 16) ? -length : length;
    // The same row as the intake reads it from the store.
    const PacketBlockViews views{f.time,   f.protocol,
                                 src_ip,   src_port,
                                 dst_ip,   dst_port,
                                 f.length, f.mac_src ? QStringView(*f.mac_src) : QStringView(),
                                 f.mac_dst ? QStringView(*f.mac_dst) : QStringView(), f.icmp_type,
                                 f.icmp_code};

    const QString lines = with_line_feeds(packet_block(f));
    const LogTextMeasure written{line_count_of(lines), lines.size()};
    if (!(packet_block_measure(f) == written) || !(packet_block_measure(views) == written)) __builtin_trap();
    return 0;
}
