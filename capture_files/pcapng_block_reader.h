#pragma once
// pcapng read block by block, for the files libpcap refuses: a capture taken
// on several interfaces at once whose interfaces differ in link type or
// snapshot length (libpcap takes one of each per file). Each frame comes with
// its own interface's link type, numbered as libpcap reports link types
// (DLT_), and with its time stamp as libpcap gives it (microseconds, after the
// interface's if_tsresol and if_tsoffset), so that a frame reads as it does
// from a file of its interface alone. Every length, option and interface
// index in the file is checked before it is used: the file is outside input.
#include "records/captured_frame.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace kestrune {

struct PcapngFrame {
    const unsigned char* data = nullptr;  // valid until the next call of next()
    std::size_t captured_length = 0;
    qint64 wire_length = 0;
    CaptureTime time;
    int link_type = 0;
};

class PcapngBlockReader {
public:
    // Reads `stream` from where it stands; the stream stays the caller's.
    explicit PcapngBlockReader(std::FILE* stream);

    enum class Step { Frame, End, Failed };
    // Reads up to the first interface description, as libpcap does when it
    // opens a file, so that the first link type is known before any frame;
    // false, error() saying why, when the file has none or breaks first.
    bool read_first_interface();
    // The first interface's; meaningful once read_first_interface() is true.
    int first_link_type() const { return interfaces_.empty() ? 0 : interfaces_.front().link_type; }
    int first_snapshot_length() const {
        return interfaces_.empty() ? 0 : int(interfaces_.front().snapshot_length);
    }

    // Reads blocks up to the next frame (Frame, `frame` filled in), the end
    // of the file after a whole block (End), or a fault (Failed, error()
    // says what). After End or Failed it answers the same again.
    Step next(PcapngFrame& frame);
    const QString& error() const { return error_; }

    // The largest block read whole: a frame's block holds at most the largest
    // snapshot length libpcap allows (256 MiB for D-Bus) and its options.
    static constexpr std::uint32_t kMaxBlockLength = 256u * 1024 * 1024 + 64 * 1024;

private:
    struct Interface {
        int link_type = 0;
        std::uint32_t snapshot_length = 0;  // libpcap's, after its own limits
        std::uint64_t ticks_per_second = 1000000;
        std::int64_t offset_seconds = 0;
    };

    bool read_block();
    // Takes in a section header or interface description in block_; false
    // on a fault in it, true for every other block too.
    bool take_description();
    bool start_section();
    bool add_interface();
    bool take_packet(std::uint32_t interface_id, std::uint64_t stamp, std::size_t data_offset,
                     std::uint32_t captured, std::uint32_t wire, PcapngFrame& frame);
    Step fail(QString why);

    std::uint16_t u16(std::size_t offset) const;
    std::uint32_t u32(std::size_t offset) const;

    std::FILE* stream_;
    std::vector<unsigned char> block_;  // the whole block being read, its lengths included
    std::uint32_t block_type_ = 0;
    bool swapped_ = false;  // the section's byte order is not this machine's
    bool in_section_ = false;
    std::vector<Interface> interfaces_;
    Step done_ = Step::Frame;  // End or Failed once reached
    QString error_;
};

}  // namespace kestrune
