#pragma once
// What several benchmarks share of packets: the process's resident memory
// they take, and the packet event the capture worker makes of an Ethernet
// frame.
#include "dissect/dissected_frame.h"
#include "records/frame_decoder.h"

#include <QByteArray>
#include <QFile>

#include <variant>

namespace kestrune::bench {

// VmRSS, in KiB; -1 when /proc cannot be read.
inline long resident_kib() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// The event of Ethernet frame `bytes`, by the worker's decoding, stamped
// `seq` ms after 2025-01-02 12:00 UTC (a million packets span 1,000 s).
inline PacketEvent decoded_event(const QByteArray& bytes, int seq) {
    const DissectedFrame frame(1 /* Ethernet */, reinterpret_cast<const unsigned char*>(bytes.constData()),
                               std::size_t(bytes.size()), bytes.size());
    DecodeOptions options;
    options.clock = [seq] { return (qint64(1735819200) * 1000 + seq) * 1000; };
    DecodeOutcome outcome = decode_frame(frame, options);
    return std::get<PacketEvent>(std::move(outcome));
}

}  // namespace kestrune::bench
