// The log writer over arbitrary fields: a row's texts come from frames and
// files, so they may hold any character. What the intake measures of a
// block without writing it must be what the written text takes, or every
// line and offset of the log after it would be wrong.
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

    PacketBlockFields f;
    f.time = text(0);
    f.protocol = text(1);
    f.src_ep = text(2);
    f.dst_ep = text(3);
    if (numbers[0] & 1) f.mac_src = text(4);
    if (numbers[0] & 2) f.mac_dst = text(5);
    if (numbers[0] & 4) f.icmp_type = numbers[1] - 128;
    if (numbers[0] & 8) f.icmp_code = numbers[2] * 300;
    std::int64_t length = 0;
    std::memcpy(&length, numbers + 3, 5);
    f.length = (numbers[0] & 16) ? -length : length;

    const QString lines = with_line_feeds(packet_block(f));
    const LogTextMeasure measure = packet_block_measure(f);
    if (measure.lines != line_count_of(lines) || measure.chars != lines.size()) __builtin_trap();
    return 0;
}
