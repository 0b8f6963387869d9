// The display filter against tshark: every filter of tshark_expressions.txt
// over every real capture of the corpus gives tshark's frame numbers
// (tshark_golden.txt, made by make_tshark_golden.py), file by file, except
// where the two decode a field differently: those are listed below, each
// with the reason, and a listed difference that has gone away fails too, so
// the list stays true.
#include "capture_files/pcap_file_reader.h"
#include "display_filter/display_filter.h"
#include "display_filter/frame_sequence.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

using namespace kestrune;
using namespace kestrune::display_filter;

namespace {

// One entry excuses a filter in a file, a filter everywhere or a whole file. At least one of the
// two patterns must be set: with both null the entry would excuse every disagreement. No code
// reads `why`; it is there for whoever maintains the list.
struct KnownDifference {
    const char* expression;  // nullptr: every expression that differs in the file
    const char* file;        // nullptr: every file where the expression differs
    const char* why;
};

// Where Kestrune's decoding and tshark's part. tshark decodes far more
// protocols; where IP, TCP or UDP lie inside one the dissector does not
// follow, every filter on them differs in that file.
const KnownDifference kKnownDifferences[] = {
    // Link types and encapsulations the dissector does not decode.
    {nullptr, "arcnet-rfc1201-arp-icmp-http.pcap", "ARCNET link type"},
    {nullptr, "ipoib.pcap", "IP over InfiniBand link type"},
    {nullptr, "HDLC.pcap", "Cisco HDLC link type"},
    {nullptr, "icmp_inft_name_length_zero.pcap", "PPP link type"},
    {nullptr, "mpls-ldp-hello.pcap", "PPP link type"},
    {nullptr, "mpls-traceroute.pcap", "PPP link type, MPLS"},
    {nullptr, "lspping-fec-rsvp.pcap", "PPP link type, MPLS"},
    {nullptr, "OSPFv3_multipoint_adjacencies.pcap", "Frame Relay link type"},
    {nullptr, "OSPFv3_NBMA_adjacencies.pcap", "Frame Relay link type"},
    {nullptr, "LINKTYPE_PKTAP.pcap", "Apple's PKTAP link type"},
    {nullptr, "ieee802.11_htc.pcap", "802.11 with radiotap"},
    {nullptr, "802_15_4-data.pcap", "IEEE 802.15.4 and 6LoWPAN"},
    {nullptr, "juniper_header-heapoverflow.pcap", "Juniper link type"},
    {nullptr, "isis_poi.pcap", "Juniper link type"},
    {nullptr, "macsec-integonly.pcap", "MACsec"},
    {nullptr, "macsec-short-shorter.pcap", "MACsec"},
    {nullptr, "icmp-rfc8335-missing-bytes.pcap", "MACsec"},
    {nullptr, "nsh.pcap", "Network Service Header"},
    {nullptr, "DTP.pcap", "Cisco ISL: tshark reads a frame to 01:00:0c:00:00:00 as ISL around an inner frame"},
    {nullptr, "erspan-type-i-2.pcap", "ERSPAN inside GRE"},
    {nullptr, "erspan-type-i-4.pcap", "ERSPAN inside GRE"},
    {nullptr, "erspan-type-ii-2.pcap", "ERSPAN inside GRE"},
    {nullptr, "erspan-type-iii-ft-0.pcap", "ERSPAN inside GRE"},
    {nullptr, "wccp_redirect_gre.pcap", "WCCP redirect inside GRE (protocol type 0x883E)"},
    {nullptr, "various_gre.pcap", "Cisco metadata inside GRE"},
    {nullptr, "pim-packet-assortment.pcap", "the packet a PIM register carries"},
    {nullptr, "PIM_register_register-stop.pcap", "the packet a PIM register carries"},
    {nullptr, "sflow-print-v6.pcap", "the frames sFlow samples carry"},
    {nullptr, "of13_ericsson.pcapng", "the frames OpenFlow messages carry"},
    {nullptr, "someip1.pcap", "tshark finds DNS on UDP ports 30490 and 31490 by its heuristics"},
    {"tls", "quic_vn.pcap", "QUIC, which carries TLS's handshake"},
    {"tls", "quic_handshake_truncated.pcap", "QUIC, which carries TLS's handshake"},

    // Lengths that contradict each other: tshark stops at the contradiction,
    // the dissector takes the captured bytes as the bound (which is what
    // segmentation offload's lengths of 0 need).
    {nullptr, "bigtcp-ipv4-geneve-ipv4.pcap", "UDP length 0 (BIG TCP): the dissector decodes the tunnel"},
    {nullptr, "bigtcp-ipv4-vxlan-ipv4.pcap", "UDP length 0 (BIG TCP): the dissector decodes the tunnel"},
    {nullptr, "bigtcp-ipv6.pcap", "IPv6 payload length 0 (BIG TCP): the dissector decodes the segment"},
    {nullptr, "bigtcp-ipv6-geneve-ipv6.pcap", "IPv6 payload length 0 (BIG TCP)"},
    {nullptr, "bigtcp-ipv6-vxlan-ipv4.pcap", "IPv6 payload length 0 (BIG TCP)"},
    {nullptr, "ipv4_invalid_total_length_2.pcap", "IPv4 total length 19, below the header's 20"},
    {"tcp.len > 0", "bgp-bgp_capabilities_print-oobr-1.pcap", "IPv4 total length past the captured frame: tshark gives no tcp.len"},
    {"tcp.len > 0", "bgp_pmsi_tunnel-oobr.pcap", "IPv4 total length past the captured frame: tshark gives no tcp.len"},
    {"udp contains 00:01", "dns-zlip-2.pcap", "UDP length 8: tshark's udp bytes run on to the IP payload's end"},

    // Headers cut short or malformed on purpose: tshark gives up on the
    // header where the dissector still shows what was captured, or the other way round.
    {nullptr, "heap-overflow-1.pcap", "a raw-IP frame of 1 byte: tshark hands it to no IPv4 dissector"},
    {nullptr, "kday1.pcap", "IP in IP whose inner header says version 6: tshark reads it as IPv6"},
    {nullptr, "kday3.pcap", "IP in IP whose inner header says version 6: tshark reads it as IPv6"},
    {"icmp", "icmp-icmp_print-oobr-1.pcap", "3 bytes of ICMP: tshark throws before it adds the type"},
    {"icmpv6.type in {133..137}", "icmpv6-length-zero.pcapng", "an ICMPv6 message cut short: tshark adds no type"},
    {"ipv6.fraghdr", "ip6_frag_asan.pcap", "a fragment header cut short: tshark adds none"},
    {"ipv6.hopopts", "ipv6_missing_jumbo_payload_option.pcap", "payload length 0 and no jumbo option: tshark stops at IPv6"},
    {"tcp.ack_raw != 0", "tcp_header_heapoverflow.pcap", "a TCP data offset below 20: tshark adds no acknowledgment"},
    {"arp", "arp-oobr.pcap", "frame 1166, an ARP message cut short"},
    {"arp.dst.hw_mac == 00:00:00:00:00:00", "arp-oobr.pcap", "frame 1166, an ARP message cut short"},
    {"ntp.stratum > 1", "ntp-mode7.pcap", "NTP mode 7 (private): tshark reads its own fields there"},

    // Frame lengths: libpcap, which reads the files here, and tshark's own
    // reader part over records whose captured length passes the file's
    // snapshot length or the length on the wire.
    {"frame.cap_len < frame.len", "smb_print_trans-oobr1.pcap", "captured length past the snapshot length"},
    {"frame.cap_len < frame.len", "802_15_4-oobr-2.pcap", "captured length past the snapshot length"},
    {"frame.cap_len < frame.len", "aoe-oobr-1.pcap", "captured length past the length on the wire"},
    {"frame.cap_len < frame.len", "icmp6_nodeinfo_oobr.pcap", "captured length past the snapshot length"},
    {"frame.cap_len < frame.len", "slip-sliplink_print-oobr.pcap", "captured length past the snapshot length"},

    // Numbers that need the TCP stream, which this filter does not follow yet.
    {"tcp.window_size < 1000", nullptr, "tshark scales the window by the handshake's window scale option"},
};

// What tshark found, as read_golden() parses it. A filter is known by its index in `expressions`,
// so the order of that list is part of the data.
struct Golden {
    std::vector<std::string> expressions;
    std::set<std::string> unreadable;
    // Keyed by file name and filter index. A pair without an entry means that tshark found no
    // frame.
    std::map<std::pair<std::string, int>, std::vector<std::uint64_t>> found;
};

// Keeps empty parts: "a,,b" gives three parts, a trailing separator gives an empty last one, and
// an empty line gives a single empty part, so the result has at least one element and parts[0] can
// be read.
std::vector<std::string> split(const std::string& line, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t stop = line.find(separator, start);
        // For the last part `stop` is npos, and the huge count that results is cut by substr to
        // what is left of the line.
        parts.push_back(line.substr(start, stop - start));
        if (stop == std::string::npos) return parts;
        start = stop + 1;
    }
}

// A file that does not open is reported and then reads as empty. The check is an EXPECT because
// gtest's ASSERT macros return without a value, which a function with a result cannot do.
std::vector<std::string> read_lines(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    std::vector<std::string> lines;
    for (const QByteArray& line : file.readAll().split('\n')) lines.push_back(line.toStdString());
    return lines;
}

// Leaves out blank lines and those that start with #. The lines kept stay in file order, which
// gives each filter the index used in the golden file.
std::vector<std::string> read_expressions() {
    std::vector<std::string> out;
    for (const std::string& line : read_lines(test::source_path("tests/display_filter/tshark_expressions.txt")))
        if (!line.empty() && line.find_first_not_of(' ') != std::string::npos && line[0] != '#')
            out.push_back(line);
    return out;
}

// Reads tab-separated records told apart by their first field. A line of another kind, or with
// another number of fields, is passed over without a message.
Golden read_golden() {
    Golden g;
    for (const std::string& line : read_lines(test::source_path("tests/display_filter/tshark_golden.txt"))) {
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> parts = split(line, '\t');
        // The middle field is not read: the index of an expression comes from the order of the E
        // lines alone.
        if (parts[0] == "E" && parts.size() == 3) {
            g.expressions.push_back(parts[2]);
        } else if (parts[0] == "U" && parts.size() == 2) {
            g.unreadable.insert(parts[1]);
        } else if (parts[0] == "R" && parts.size() == 4) {
            // For example, the fields R, a.pcap, 3 and "1,4" give found[{"a.pcap", 3}] = {1, 4}.
            // std::stoull throws on an empty list, so a filter without frames must have no R line
            // at all.
            std::vector<std::uint64_t> numbers;
            for (const std::string& n : split(parts[3], ',')) numbers.push_back(std::stoull(n));
            g.found[{parts[1], std::stoi(parts[2])}] = numbers;
        }
    }
    return g;
}

// Owns the captured bytes that `frame.data` points into. Moving it keeps the vector's buffer and
// so the pointer, but a copy's frame would still point into the bytes of the original.
struct HeldFrame {
    std::vector<std::uint8_t> bytes;
    FilterFrame frame;
};

// Holds the whole file in memory, so that every filter can run over one reading of it. A file that
// does not open gives no frames, and one that breaks off keeps those read before the break.
std::vector<HeldFrame> read_frames(const QString& path) {
    std::vector<HeldFrame> frames;
    PcapFileReader reader(path);
    if (!reader.is_open()) return frames;
    // One sequence serves the whole file and takes the frames in file order; a new one per frame
    // would lose what carries over from frame to frame.
    FrameSequence sequence;
    (void)reader.read_raw([&](const RawFrame& raw) {
        HeldFrame held;
        // The bytes are copied because the filters run only after the reading has ended.
        held.bytes.assign(raw.data, raw.data + raw.captured_length);
        // Seconds and microseconds become nanoseconds: 2 s and 5 us give 2,000,005,000.
        const std::int64_t ns = raw.time.seconds * 1'000'000'000 + raw.time.microseconds * 1'000;
        // The data pointer is left null here and filled in after the reading, once the bytes have
        // their final owner.
        held.frame = sequence.next(raw.link_type, nullptr, raw.captured_length, raw.wire_length, ns);
        frames.push_back(std::move(held));
    });
    // The vector no longer grows, so each element stays where it is. Returning `frames` hands over
    // its storage, and the pointers set here stay valid. Without this loop the filters would run
    // on frames with null data.
    for (HeldFrame& held : frames) held.frame.data = held.bytes.data();
    return frames;
}

// Shortens long lists for the failure message: 40 matches show as the first 12 numbers followed by
// ",... (40)", and an empty list as "none".
std::string numbers_text(const std::vector<std::uint64_t>& numbers) {
    std::string text;
    for (std::size_t i = 0; i < numbers.size() && i < 12; ++i) text += (i ? "," : "") + std::to_string(numbers[i]);
    if (numbers.size() > 12) text += ",... (" + std::to_string(numbers.size()) + ")";
    return text.empty() ? "none" : text;
}

// Returns the first entry that covers the pair, where a null pattern fits anything. The test asks
// only whether there is one, so the order of the table does not matter.
const KnownDifference* known(const std::string& expression, const std::string& file) {
    for (const KnownDifference& d : kKnownDifferences)
        if ((!d.expression || expression == d.expression) && (!d.file || file == d.file)) return &d;
    return nullptr;
}

TEST(TsharkAgreement, EveryFilterGivesTsharksFramesFileByFile) {
    if (const std::string why = test::corpus_missing(); !why.empty()) GTEST_SKIP() << why;
    const std::vector<std::string> expressions = read_expressions();
    const Golden golden = read_golden();
    // The golden results name a filter by index, so both lists must agree in content and order;
    // otherwise frames would be compared with those of another filter.
    ASSERT_EQ(golden.expressions, expressions)
        << "tshark_golden.txt is not for these expressions: run tests/display_filter/make_tshark_golden.py";
    // Two empty lists would pass the comparison above, so a minimum number of filters is required
    // as well.
    ASSERT_GE(expressions.size(), 80u);

    // Stays parallel to `expressions`: filters[i] is compiled from expressions[i], and the loops
    // below rely on that.
    std::vector<DisplayFilter> filters;
    for (const std::string& e : expressions) {
        auto compiled = DisplayFilter::compile(QString::fromStdString(e));
        const auto* error = std::get_if<FilterError>(&compiled);
        // The message after << is evaluated only when the assertion fails, that is, when `error`
        // is not null.
        ASSERT_EQ(error, nullptr) << e << ": " << error->message.toStdString();
        filters.push_back(std::get<DisplayFilter>(std::move(compiled)));
    }

    std::set<std::pair<std::string, std::string>> differences_seen;  // (expression, file) listed and seen
    std::size_t compared = 0, agreed = 0;
    const QStringList files = QDir(test::corpus_path("real")).entryList(QDir::Files, QDir::Name);
    for (const QString& name : files) {
        const std::string file = name.toStdString();
        // Such a file is never compared, so an entry in the table that names it would count as
        // gone and fail at the end.
        if (golden.unreadable.count(file)) continue;  // tshark reads no frame of it
        const std::vector<HeldFrame> frames = read_frames(test::corpus_path("real/" + name));
        for (std::size_t i = 0; i < filters.size(); ++i) {
            std::vector<std::uint64_t> ours;
            for (const HeldFrame& held : frames)
                if (filters[i].matches(held.frame)) ours.push_back(held.frame.number);
            const auto found = golden.found.find({file, int(i)});
            // A missing key stands for an empty list, so a filter that matches nothing on either
            // side counts as agreement.
            const std::vector<std::uint64_t> theirs =
                found == golden.found.end() ? std::vector<std::uint64_t>{} : found->second;
            ++compared;
            // The lists must be equal number by number and in order; `ours` follows the order of
            // the file.
            if (ours == theirs) {
                ++agreed;
                continue;
            }
            // A listed pair is excused whatever the two lists hold, and it is noted so that its
            // entry counts as still needed.
            if (known(expressions[i], file)) {
                differences_seen.insert({expressions[i], file});
                continue;
            }
            // ADD_FAILURE lets the loops go on, so one run reports every unlisted difference.
            ADD_FAILURE() << file << ": " << expressions[i] << "\n  kestrune: " << numbers_text(ours)
                          << "\n  tshark:   " << numbers_text(theirs);
        }
    }
    // Each entry needs at least one difference that it covers. One difference may serve several
    // entries: if "tcp.window_size < 1000" differs in ipoib.pcap, it counts for the entry of that
    // file and for the entry of that filter.
    for (const KnownDifference& d : kKnownDifferences) {
        bool seen = false;
        for (const auto& [expression, file] : differences_seen)
            seen = seen || ((!d.expression || expression == d.expression) && (!d.file || file == d.file));
        EXPECT_TRUE(seen) << "listed as a difference but agrees now: " << (d.expression ? d.expression : "any filter")
                          << (d.file ? std::string(" in ") + d.file : std::string());
    }
    // Pairs that failed are part of `compared` but of neither other number.
    std::printf("%zu of %zu (filter, file) pairs agree with tshark; %zu differ as listed\n", agreed, compared,
                differences_seen.size());
}

}  // namespace
