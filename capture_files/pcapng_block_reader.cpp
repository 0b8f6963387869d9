#include "capture_files/pcapng_block_reader.h"

#include <algorithm>
#include <cstring>

namespace kestrune {
namespace {

constexpr std::uint32_t kSectionHeaderBlock = 0x0A0D0D0A;
constexpr std::uint32_t kInterfaceDescriptionBlock = 1;
constexpr std::uint32_t kObsoletePacketBlock = 2;
constexpr std::uint32_t kSimplePacketBlock = 3;
constexpr std::uint32_t kEnhancedPacketBlock = 6;
constexpr std::uint32_t kByteOrderMagic = 0x1A2B3C4D;

constexpr std::uint16_t kOptionEnd = 0;
constexpr std::uint16_t kOptionTimeResolution = 9;
constexpr std::uint16_t kOptionTimeOffset = 14;

// Type, length, and the length again at the end.
constexpr std::size_t kBlockFraming = 12;

std::uint32_t swap32(std::uint32_t v) { return __builtin_bswap32(v); }

// libpcap's numbering of the link types a file stores (LINKTYPE_) as it
// reports them (DLT_) on this system: only those below its matching range
// differ, and of them only these are not the same number.
int link_type_as_libpcap_reports(std::uint16_t file_link_type) {
    switch (file_link_type) {
    case 100: return 11;  // ATM RFC 1483
    case 101: return 12;  // raw IP
    case 102: return 15;  // BSD/OS SLIP
    case 103: return 16;  // BSD/OS PPP
    default: return file_link_type;
    }
}

// libpcap's largest snapshot length for a link type: a larger (or zero)
// length in the file is taken as this one, and frames are cut to it.
std::uint32_t largest_snapshot_length(int link_type) {
    switch (link_type) {
    case 231: return 128u * 1024 * 1024;  // D-Bus
    case 249: return 1024u * 1024;        // USBPcap
    case 279: return 8u * 1024 * 1024;    // EBHSCR
    default: return 262144;
    }
}

// The microseconds of `fraction` ticks of a second of `ticks_per_second`,
// cut as libpcap cuts them.
qint64 microseconds_of(std::uint64_t fraction, std::uint64_t ticks_per_second) {
    constexpr std::uint64_t kMicro = 1000000;
    if (ticks_per_second == kMicro) return qint64(fraction);
    if (ticks_per_second > kMicro && ticks_per_second % kMicro == 0)
        return qint64(fraction / (ticks_per_second / kMicro));
    if (ticks_per_second < kMicro && kMicro % ticks_per_second == 0)
        return qint64(fraction * (kMicro / ticks_per_second));
    return qint64((unsigned __int128)fraction * kMicro / ticks_per_second);
}

}  // namespace

PcapngBlockReader::PcapngBlockReader(std::FILE* stream) : stream_(stream) {}

std::uint16_t PcapngBlockReader::u16(std::size_t offset) const {
    std::uint16_t v;
    std::memcpy(&v, block_.data() + offset, sizeof v);
    return swapped_ ? __builtin_bswap16(v) : v;
}

std::uint32_t PcapngBlockReader::u32(std::size_t offset) const {
    std::uint32_t v;
    std::memcpy(&v, block_.data() + offset, sizeof v);
    return swapped_ ? swap32(v) : v;
}

PcapngBlockReader::Step PcapngBlockReader::fail(QString why) {
    error_ = std::move(why);
    done_ = Step::Failed;
    return done_;
}

// Reads one whole block into block_, with its framing checked. False at the
// end of the file (done_ is End) or on a fault (done_ is Failed).
bool PcapngBlockReader::read_block() {
    unsigned char head[12];
    const std::size_t got = std::fread(head, 1, 8, stream_);
    if (got == 0 && in_section_) {
        done_ = Step::End;
        return false;
    }
    if (got < 8) {
        fail(QStringLiteral("the file ends inside a block's header (%1 of its 8 bytes)").arg(got));
        return false;
    }
    std::uint32_t type, length;
    std::memcpy(&type, head, 4);
    std::memcpy(&length, head + 4, 4);
    std::size_t have = 8;
    if (type == kSectionHeaderBlock) {
        // The section's byte order is told by the magic that follows the
        // length; the block type reads the same either way.
        if (std::fread(head + 8, 1, 4, stream_) < 4) {
            fail(QStringLiteral("the file ends inside a section header"));
            return false;
        }
        have = 12;
        std::uint32_t magic;
        std::memcpy(&magic, head + 8, 4);
        if (magic == kByteOrderMagic) {
            swapped_ = false;
        } else if (magic == swap32(kByteOrderMagic)) {
            swapped_ = true;
        } else {
            fail(QStringLiteral("a section header has the unknown byte-order magic 0x%1")
                     .arg(magic, 8, 16, QLatin1Char('0')));
            return false;
        }
        in_section_ = true;
    } else if (!in_section_) {
        fail(QStringLiteral("the file does not begin with a pcapng section header"));
        return false;
    }
    if (swapped_) {
        type = swap32(type);
        length = swap32(length);
    }
    if (length < kBlockFraming + (have - 8) || length % 4 != 0) {
        fail(QStringLiteral("a block has the invalid length %1").arg(length));
        return false;
    }
    if (length > kMaxBlockLength) {
        fail(QStringLiteral("a block has the length %1, more than the largest frame needs").arg(length));
        return false;
    }
    // Read in growing steps: a hostile length costs memory only as far as
    // the file really goes.
    block_.resize(have);
    std::memcpy(block_.data(), head, have);
    while (block_.size() < length) {
        const std::size_t step = std::min<std::size_t>(length - block_.size(),
                                                       std::max<std::size_t>(65536, block_.size()));
        const std::size_t at = block_.size();
        block_.resize(at + step);
        const std::size_t read = std::fread(block_.data() + at, 1, step, stream_);
        if (read < step) {
            fail(QStringLiteral("the file ends inside a block (%1 of its %2 bytes)")
                     .arg(at + read)
                     .arg(length));
            return false;
        }
    }
    if (u32(length - 4) != length) {
        fail(QStringLiteral("a block's length at its end (%1) differs from the one at its start (%2)")
                 .arg(u32(length - 4))
                 .arg(length));
        return false;
    }
    block_type_ = type;
    return true;
}

bool PcapngBlockReader::start_section() {
    // Magic (4), version (2 + 2), section length (8), then options.
    if (block_.size() < 8 + 16 + 4) {
        fail(QStringLiteral("a section header is too short"));
        return false;
    }
    const std::uint16_t major = u16(12);
    const std::uint16_t minor = u16(14);
    if (major != 1 || (minor != 0 && minor != 2)) {
        fail(QStringLiteral("the pcapng version %1.%2 is not supported").arg(major).arg(minor));
        return false;
    }
    interfaces_.clear();
    return true;
}

bool PcapngBlockReader::add_interface() {
    // Link type (2), reserved (2), snapshot length (4), then options.
    constexpr std::size_t kFixed = 8 + 8;
    if (block_.size() < kFixed + 4) {
        fail(QStringLiteral("an interface description is too short"));
        return false;
    }
    Interface added;
    added.link_type = link_type_as_libpcap_reports(u16(8));
    const std::uint32_t file_snapshot = u32(12);
    const std::uint32_t largest = largest_snapshot_length(added.link_type);
    added.snapshot_length = (file_snapshot == 0 || file_snapshot > largest) ? largest : file_snapshot;

    const std::size_t options_end = block_.size() - 4;
    std::size_t at = kFixed;
    while (at + 4 <= options_end) {
        const std::uint16_t code = u16(at);
        const std::uint16_t length = u16(at + 2);
        if (code == kOptionEnd) break;
        const std::size_t value = at + 4;
        const std::size_t padded = (std::size_t(length) + 3) & ~std::size_t(3);
        if (padded > options_end - value) {
            fail(QStringLiteral("an interface description's option runs past its block"));
            return false;
        }
        if (code == kOptionTimeResolution && length == 1) {
            const unsigned char resolution = block_[value];
            const unsigned exponent = resolution & 0x7f;
            if (resolution & 0x80) {
                if (exponent > 63) {
                    fail(QStringLiteral("an interface's time resolution 2^-%1 is too fine").arg(exponent));
                    return false;
                }
                added.ticks_per_second = std::uint64_t(1) << exponent;
            } else {
                if (exponent > 19) {
                    fail(QStringLiteral("an interface's time resolution 10^-%1 is too fine").arg(exponent));
                    return false;
                }
                added.ticks_per_second = 1;
                for (unsigned i = 0; i < exponent; ++i) added.ticks_per_second *= 10;
            }
        } else if (code == kOptionTimeOffset && length == 8) {
            // One 64-bit number in the section's byte order.
            std::uint64_t whole;
            std::memcpy(&whole, block_.data() + value, sizeof whole);
            added.offset_seconds = std::int64_t(swapped_ ? __builtin_bswap64(whole) : whole);
        }
        at = value + padded;
    }
    interfaces_.push_back(added);
    return true;
}

bool PcapngBlockReader::take_packet(std::uint32_t interface_id, std::uint64_t stamp, std::size_t data_offset,
                                    std::uint32_t captured, std::uint32_t wire, PcapngFrame& frame) {
    if (interface_id >= interfaces_.size()) {
        fail(QStringLiteral("a frame names interface %1, but its section describes %2")
                 .arg(interface_id)
                 .arg(interfaces_.size()));
        return false;
    }
    const Interface& interface = interfaces_[interface_id];
    const std::size_t room = block_.size() - 4 - data_offset;
    if (captured > room) {
        fail(QStringLiteral("a frame's captured length %1 runs past its block").arg(captured));
        return false;
    }
    // As libpcap does: a frame longer than the snapshot length is cut to it.
    captured = std::min(captured, interface.snapshot_length);
    const std::uint64_t ticks = interface.ticks_per_second;
    frame.data = block_.data() + data_offset;
    frame.captured_length = captured;
    frame.wire_length = qint64(wire);
    frame.time = CaptureTime{qint64(stamp / ticks) + interface.offset_seconds,
                             microseconds_of(stamp % ticks, ticks)};
    frame.link_type = interface.link_type;
    return true;
}

bool PcapngBlockReader::take_description() {
    if (block_type_ == kSectionHeaderBlock) return start_section();
    if (block_type_ == kInterfaceDescriptionBlock) return add_interface();
    return true;
}

bool PcapngBlockReader::read_first_interface() {
    while (done_ == Step::Frame && interfaces_.empty()) {
        if (!read_block()) break;
        switch (block_type_) {
        case kEnhancedPacketBlock:
        case kObsoletePacketBlock:
        case kSimplePacketBlock:
            fail(QStringLiteral("a frame comes before any interface description"));
            break;
        default: take_description();
        }
    }
    if (done_ == Step::End) fail(QStringLiteral("the file describes no interface"));
    return done_ == Step::Frame;
}

PcapngBlockReader::Step PcapngBlockReader::next(PcapngFrame& frame) {
    while (done_ == Step::Frame) {
        if (!read_block()) break;
        const std::size_t size = block_.size();
        switch (block_type_) {
        case kSectionHeaderBlock:
        case kInterfaceDescriptionBlock:
            if (!take_description()) return done_;
            break;
        case kEnhancedPacketBlock: {
            // Interface (4), stamp high and low (4 + 4), captured and wire lengths (4 + 4).
            if (size < 8 + 20 + 4) return fail(QStringLiteral("an enhanced packet block is too short"));
            const std::uint64_t stamp = std::uint64_t(u32(12)) << 32 | u32(16);
            if (take_packet(u32(8), stamp, 28, u32(20), u32(24), frame)) return Step::Frame;
            return done_;
        }
        case kObsoletePacketBlock: {
            // Interface (2), drops (2), stamp high and low, captured and wire lengths.
            if (size < 8 + 20 + 4) return fail(QStringLiteral("a packet block is too short"));
            const std::uint64_t stamp = std::uint64_t(u32(12)) << 32 | u32(16);
            if (take_packet(u16(8), stamp, 28, u32(20), u32(24), frame)) return Step::Frame;
            return done_;
        }
        case kSimplePacketBlock: {
            // The wire length only; the frame is the block's rest, up to the
            // first interface's snapshot length, and has no time stamp.
            if (size < 8 + 4 + 4) return fail(QStringLiteral("a simple packet block is too short"));
            if (interfaces_.empty())
                return fail(QStringLiteral("a simple packet block comes before any interface description"));
            const std::uint32_t wire = u32(8);
            const std::uint32_t room = std::uint32_t(size - 4 - 12);
            const std::uint32_t captured = std::min({wire, room, interfaces_[0].snapshot_length});
            if (take_packet(0, 0, 12, captured, wire, frame)) return Step::Frame;
            return done_;
        }
        default: break;  // statistics, name resolution, custom blocks: nothing a frame needs
        }
    }
    return done_;
}

}  // namespace kestrune
