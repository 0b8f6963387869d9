/*
 * Passes the reader's frames through the decoder one at a time and sorts each outcome into the
 * returned store or the optional list of numbers.
 */
#include "tests/statistics/store_from_file.h"

#include "capture_files/pcap_file_reader.h"
#include "records/frame_decoder.h"

#include <gtest/gtest.h>

#include <variant>

namespace kestrune::test {

PacketStore store_from_file(const QString& path, std::vector<qint64>* turned_away) {
    PacketStore store;
    PcapFileReader reader(path);
    EXPECT_TRUE(reader.is_open()) << path.toStdString() << ": " << reader.error().toStdString();
    qint64 number = 0;
    (void)reader.read_all([&](const CapturedFrame& frame) {
        // Counted before decoding, so a frame turned away still uses up its number.
        ++number;
        const DecodeOutcome outcome = decode_frame(frame, DecodeOptions{});
        if (const auto* event = std::get_if<PacketEvent>(&outcome))
            store.append(*event);
        else if (turned_away)
            turned_away->push_back(number);
    });
    return store;
}

}  // namespace kestrune::test
