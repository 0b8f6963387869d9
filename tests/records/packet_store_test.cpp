#include "records/packet_store.h"

#include "records/frame_decoder.h"
#include "tests/support/cut_spill_file.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>

#include <limits>
#include <optional>
#include <thread>

using namespace kestrune;

namespace {

QString fake_dump(int link_type, const QByteArray& bytes, qint64 wire_length) {
    return QStringLiteral("link %1, %2 bytes of %3").arg(link_type).arg(bytes.size()).arg(wire_length);
}
QString other_dump(int, const QByteArray& bytes, qint64) { return QString::fromLatin1(bytes.toHex()); }

NetAddress ipv4(int a, int b, int c, int d) {
    const std::uint8_t bytes[4] = {std::uint8_t(a), std::uint8_t(b), std::uint8_t(c), std::uint8_t(d)};
    return NetAddress::ipv4(bytes);
}

NetAddress ipv6_ending(int i) {
    std::uint8_t bytes[16] = {0x20, 0x01, 0x0d, 0xb8};
    bytes[12] = std::uint8_t(i >> 24);
    bytes[13] = std::uint8_t(i >> 16);
    bytes[14] = std::uint8_t(i >> 8);
    bytes[15] = std::uint8_t(i);
    return NetAddress::ipv6(bytes);
}

constexpr qint64 kNoon = qint64(1735819200) * 1000000;  // 2025-01-02 12:00 UTC

PacketRow tcp_row(int i) {
    PacketRow row;
    row.time = kNoon + qint64(i) * 1000;
    row.protocol = PacketProtocol::TCP;
    row.src_ip = ipv4(10, 0, 0, i % 7);
    row.dst_ip = ipv4(10, 0, 0, 200);
    row.src_port = quint16(1024 + i);
    row.dst_port = 443;
    row.length = 60 + i;
    row.mac_src = MacAddress{2, 0, 0, 0, 0, 1};
    row.mac_dst = MacAddress{2, 0, 0, 0, 0, 2};
    return row;
}

template <typename Change>
PacketRow changed(PacketRow row, Change change) {
    change(row);
    return row;
}

// The event of tcp_row(i), its dump made of its bytes.
// Half of them from a host of their own, whose address is numbered.
PacketEvent tcp_event(int i) {
    PacketEvent event;
    static_cast<PacketRow&>(event) = tcp_row(i);
    if (i % 2) event.src_ip = ipv6_ending(i);
    event.raw = QByteArray(i % 3 ? 60 : 1500, char(i));
    event.layers_source = LayerDumpSource{fake_dump, 1, 1500};
    return event;
}

}  // namespace

// Every row reads back exactly as it was appended, whether it fits the
// compact form or is kept whole.
TEST(PacketStore, RowsReadBackAsAppended) {
    const std::uint8_t odd[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    const PacketRow rows[] = {
        tcp_row(1),
        changed(tcp_row(2), [](PacketRow& r) {
            r.protocol = PacketProtocol::ICMP;
            r.src_port = r.dst_port = std::nullopt;
            r.mac_src = r.mac_dst = std::nullopt;
            r.icmp_type = 0;
            r.icmp_code = 255;
        }),
        changed(tcp_row(3), [](PacketRow& r) {
            r.protocol = PacketProtocol::ARP;
            r.src_ip = r.dst_ip = NetAddress();
            r.src_port = r.dst_port = std::nullopt;
        }),
        changed(tcp_row(4), [](PacketRow& r) {
            r.protocol = PacketProtocol::UDP;
            r.src_ip = ipv6_ending(1);
            r.dst_ip = ipv6_ending(2);
            r.src_port = 0;
            r.dst_port = 65535;
        }),
        // ARP's protocol addresses of other lengths, short and long.
        changed(tcp_row(5), [&](PacketRow& r) {
            r.protocol = PacketProtocol::ARP;
            r.src_ip = NetAddress::of_length(odd, 3);
            r.dst_ip = NetAddress::of_length(odd, 20);
        }),
        // Times before the epoch and far from it.
        changed(tcp_row(6), [](PacketRow& r) { r.time = -1; }),
        changed(tcp_row(7), [](PacketRow& r) { r.time = std::numeric_limits<qint64>::max(); }),
        changed(tcp_row(8), [](PacketRow& r) { r.time = std::numeric_limits<qint64>::min(); }),
        // Values outside what the compact form holds.
        changed(tcp_row(9), [](PacketRow& r) { r.icmp_type = 3; }),
        changed(tcp_row(10), [](PacketRow& r) { r.length = std::numeric_limits<qint64>::max(); }),
        changed(tcp_row(11), [](PacketRow& r) { r.length = -5; }),
        changed(tcp_row(12), [](PacketRow& r) { r.mac_dst.reset(); }),
        changed(tcp_row(13), [](PacketRow& r) { r.protocol = PacketProtocol(200); }),
        changed(tcp_row(14), [](PacketRow& r) { r.dst_port.reset(); }),
        changed(tcp_row(15), [](PacketRow& r) {
            r.icmp_type = 8;
            r.icmp_code = 0;
        }),
        changed(tcp_row(16), [](PacketRow& r) { r.length = 2097151; }),
        changed(tcp_row(17), [](PacketRow& r) { r.length = 2097152; }),
        changed(tcp_row(18), [](PacketRow& r) { r.time += (qint64(1) << 47) - 1 - 18000; }),
        changed(tcp_row(19), [](PacketRow& r) { r.time += qint64(1) << 47; }),
        changed(tcp_row(20), [](PacketRow& r) { r.time -= qint64(1) << 47; }),
        changed(tcp_row(21), [](PacketRow& r) { r.time -= (qint64(1) << 47) + 1; }),
    };
    PacketRowList list;
    for (const PacketRow& row : rows) list.append(row);
    ASSERT_EQ(list.size(), qsizetype(std::size(rows)));
    for (qsizetype i = 0; i < list.size(); ++i) EXPECT_EQ(list.at(i), rows[i]) << i;
    qsizetype seen = 0;
    for (const PacketRow& row : list) EXPECT_EQ(row, rows[seen++]);
    EXPECT_EQ(seen, list.size());
}

// Addresses and MAC pairs a row does not hold itself are numbered once
// each: a scan of many IPv6 hosts reads back, host by host, with the
// repeated ones shared; MAC pairs past the numbering keep their rows whole.
TEST(PacketStore, ManyNumberedValuesReadBack) {
    const auto row_of = [](int i) {
        PacketRow row = tcp_row(i);
        row.src_ip = ipv6_ending(i);
        row.dst_ip = ipv6_ending(i % 3);
        row.mac_src = MacAddress{2, 0, 0, std::uint8_t(i >> 16), std::uint8_t(i >> 8), std::uint8_t(i)};
        return row;
    };
    PacketRowList list;
    for (int i = 0; i < 70000; ++i) list.append(row_of(i));
    for (int i : {0, 1, 2, 65534, 65535, 65536, 69999}) EXPECT_EQ(list.at(i), row_of(i)) << i;
}

TEST(PacketStore, PayloadsReadBackAsAppended) {
    const QByteArray big(300000, 'z');  // larger than a frame kept in a block
    const PacketPayload payloads[] = {
        PacketPayload(QByteArray("\x00\x01\xff", 3), LayerDumpSource{fake_dump, 1, 60}),
        PacketPayload(QByteArray(), LayerDumpSource{fake_dump, 1, 0}),
        PacketPayload(QByteArray(60, 'a'), LayerDumpSource{other_dump, 113, 60}),
        PacketPayload(QByteArray(60, 'b'), QStringLiteral("packet parse error: ✗")),
        PacketPayload(big, LayerDumpSource{fake_dump, 1, 300000}),
        PacketPayload(QByteArray(10, 'c'), LayerDumpSource{fake_dump, 1, std::numeric_limits<qint64>::max()}),
        // Frames of two hosts captured at once: the dump names each one's own.
        PacketPayload(QByteArray(60, 'd'), LayerDumpSource{fake_dump, 1, 60, 0}),
        PacketPayload(QByteArray(60, 'd'), LayerDumpSource{fake_dump, 1, 60, 1}),
        PacketPayload(),
    };
    PacketPayloadList list;
    for (int round = 0; round < 2000; ++round)
        for (const PacketPayload& payload : payloads) list.append(payload);
    ASSERT_EQ(list.size(), qsizetype(2000 * std::size(payloads)));
    for (qsizetype i = 0; i < list.size(); i += 997) {
        const PacketPayload& expected = payloads[i % qsizetype(std::size(payloads))];
        EXPECT_EQ(list.at(i), expected) << i;
        EXPECT_EQ(list.at(i).layers_text(), expected.layers_text()) << i;
        EXPECT_EQ(list.bytes_at(i), expected.bytes()) << i;
    }
    list.replace(2, payloads[3]);
    EXPECT_EQ(list.at(2), payloads[3]);
    EXPECT_EQ(list.at(3), payloads[3]);
}

TEST(PacketStore, AnEventIsHeldAsItsRowAndPayload) {
    PacketEvent made_of_bytes;
    static_cast<PacketRow&>(made_of_bytes) = tcp_row(3);
    made_of_bytes.protocol = PacketProtocol::UDP;
    made_of_bytes.length = 60;
    made_of_bytes.raw = QByteArray(60, '\x11');
    made_of_bytes.layers_source = LayerDumpSource{fake_dump, 1, 60};
    made_of_bytes.layers_text = fake_dump(1, made_of_bytes.raw, 60);
    PacketEvent held_text = made_of_bytes;
    held_text.layers_source = {};
    held_text.layers_text = "packet parse error: whatever";

    PacketStore store;
    store.append(made_of_bytes);
    store.append(held_text);
    EXPECT_EQ(store.rows.at(0), made_of_bytes.row());
    EXPECT_EQ(store.payloads.at(0), made_of_bytes.payload());
    EXPECT_EQ(store.payloads.at(1), held_text.payload());
    EXPECT_EQ(store.payloads.at(1).layers_text(), "packet parse error: whatever");
}

// A held packet's place in its run: read back as it was given, with an entry
// only where it does not follow from the row before (a new run, frames left
// out); a copy for reading sees the same.
TEST(PacketStore, FrameNumberingKeepsEachPlaceWithAnEntryPerBreak) {
    struct Held {
        qint64 time;
        FramePlace place;
    };
    const Held held[] = {
        // A run's first frames; frames 4 and 5 left out, then frame 8, more
        // than an hour before frame 9; the next run.
        {100, {1, 100, 100}}, {110, {2, 100, 100}},           {120, {3, 100, 110}}, {150, {6, 100, 140}},
        {160, {7, 100, 150}}, {4'000'000'160, {9, 100, 170}}, {900, {1, 900, 900}}, {905, {2, 900, 900}},
    };
    PacketStore store;
    for (const Held& h : held) {
        PacketEvent event = tcp_event(int(h.time));
        event.time = h.time;
        event.place = h.place;
        store.append(event);
    }
    EXPECT_EQ(store.numbering.entry_count(), 4u);
    const PacketStore copy = store.for_reading();
    for (qsizetype row = 0; row < store.size(); ++row) {
        EXPECT_EQ(store.numbering.at(row, store.rows), held[row].place) << row;
        EXPECT_EQ(copy.numbering.at(row, copy.rows), held[row].place) << row;
    }
}

// Packets that come with no place (not read by a run) are numbered by their
// row, as among the held packets alone, and follow on after placed ones.
TEST(PacketStore, PacketsWithoutAPlaceFollowTheRowBefore) {
    PacketStore store;
    for (const qint64 time : {50, 70}) {
        PacketEvent event = tcp_event(int(time));
        event.time = time;
        store.append(event);
    }
    PacketEvent placed = tcp_event(3);
    placed.time = 80;
    placed.place = {9, 10, 75};
    store.append(placed);
    PacketEvent after = tcp_event(4);
    after.time = 95;
    store.append(after);
    EXPECT_EQ(store.numbering.at(0, store.rows), (FramePlace{1, 50, 50}));
    EXPECT_EQ(store.numbering.at(1, store.rows), (FramePlace{2, 50, 50}));
    EXPECT_EQ(store.numbering.at(2, store.rows), (FramePlace{9, 10, 75}));
    EXPECT_EQ(store.numbering.at(3, store.rows), (FramePlace{10, 10, 80}));
}

// What the store counts is what it adds, a packet at a time: the bound on
// memory is kept by this count, so it must not run short of what is held.
TEST(PacketStore, GrowthOfNextIsNeverShortAndClearGivesEverythingBack) {
    PacketStore store;
    EXPECT_EQ(store.memory_bytes(), 0u);
    PacketEvent event;
    for (int i = 0; i < 50000; ++i) {
        event = tcp_event(i);
        // Frames left out after every third one: the numbering takes entries too.
        event.place = FramePlace{quint64(i + 1 + i / 3), 0, event.time};
        const std::size_t before = store.memory_bytes();
        const std::size_t allowed = store.growth_of_next(event);
        store.append(event);
        ASSERT_LE(store.memory_bytes() - before, allowed) << i;
    }
    // 50,000 packets of 540 bytes on average, half with a source address of
    // its own: the frame's bytes, 48 bytes of record, half a numbered address
    // (120 bytes) and what the blocks leave unused.
    EXPECT_LT(store.memory_bytes(), std::size_t(50000) * (540 + 48 + 80));
    store.clear();
    EXPECT_EQ(store.size(), 0);
    EXPECT_EQ(store.memory_bytes(), 0u);
    store.append(event);
    EXPECT_EQ(store.rows.size(), 1);
    EXPECT_EQ(store.payloads.at(0).bytes(), event.raw);
}

// What copies keep alive stays counted, after clear() and after the blocks
// they share moved to the spill file, until they go: a bound on the store
// then holds it and an export's snapshot together.
TEST(PacketStore, WhatCopiesKeepAliveStaysCounted) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const QString& spill_directory : {QString(), dir.path()}) {
        SCOPED_TRACE(spill_directory.toStdString());
        PacketStore store;
        store.payloads.set_spill_directory(spill_directory);
        for (int i = 0; i < 20000; ++i) store.append(tcp_event(i));
        const std::size_t held = store.memory_bytes();
        // The statistics' copy and the export's two.
        std::optional<PacketStore> reading = store.for_reading();
        std::optional<PacketRowList> rows(store.rows);
        std::optional<PacketPayloadList> payloads(store.payloads);
        EXPECT_EQ(store.memory_bytes(), held) << "what is shared counts once";
        // The store goes on, writing into copies of the blocks it shares and
        // spilling them; the copies keep the first ones.
        for (int i = 20000; i < 40000; ++i) store.append(tcp_event(i));
        store.clear();
        EXPECT_GE(store.memory_bytes() + 64 * 1024, held);
        EXPECT_LE(store.memory_bytes(), held);
        reading.reset();
        rows.reset();
        payloads.reset();
        EXPECT_EQ(store.memory_bytes(), 0u);
    }
}

// Numbered values count once however many copies came and went while they
// were numbered, and those a copy keeps count until it goes.
TEST(PacketStore, NumberedValuesCountOnceHoweverManyCopiesCameAndWent) {
    const auto pool_of = [&](int count) {
        ValuePool<NetAddress> pool;
        for (int i = 0; i < count; ++i) pool.intern(ipv6_ending(i), 1u << 30);
        return pool;
    };
    ValuePool<NetAddress> pool;
    std::vector<ValuePool<NetAddress>> kept;
    for (int i = 0; i < 5000; ++i) {
        pool.intern(ipv6_ending(i), 1u << 30);
        ValuePool<NetAddress> copy = pool.values_only();
        if (i == 1999 || i == 3999) kept.push_back(std::move(copy));
    }
    EXPECT_EQ(pool.memory_bytes(), pool_of(5000).memory_bytes());
    pool.clear();
    EXPECT_EQ(pool.memory_bytes(), pool_of(4000).memory_bytes());
    kept.pop_back();
    EXPECT_EQ(pool.memory_bytes(), pool_of(2000).memory_bytes());
    kept.clear();
    EXPECT_EQ(pool.memory_bytes(), 0u);
}

// A copy is a value of its own that costs little: it keeps showing what there
// was when it was made while the original takes more in (on another thread
// too), and neither's later appends or changes reach the other. A move leaves
// an empty list that works.
TEST(PacketStore, CopiesShareWhatIsHeldAndStayApart) {
    PacketStore store;
    // Made afresh on each call: the reader thread makes them too.
    const auto event_of = [](int i) {
        PacketEvent event;
        event.layers_source = LayerDumpSource{fake_dump, 1, 60};
        static_cast<PacketRow&>(event) = tcp_row(i);
        if (i % 2 == 0) event.src_ip = ipv6_ending(i);
        event.raw = QByteArray(60 + i % 40, char(i));
        return event;
    };
    for (int i = 0; i < 10000; ++i) store.append(event_of(i));
    const PacketRowList rows = store.rows;
    const PacketPayloadList payloads = store.payloads;

    std::thread reader([&] {
        for (int round = 0; round < 3; ++round)
            for (qsizetype i = 0; i < rows.size(); ++i) {
                ASSERT_EQ(rows.at(i).src_ip, event_of(int(i)).src_ip) << i;
                ASSERT_EQ(payloads.bytes_at(i).size(), 60 + i % 40) << i;
            }
    });
    PacketStore more;  // events made here, on this thread only
    for (int i = 10000; i < 40000; ++i) {
        const PacketEvent next = [&] {
            PacketEvent e;
            e.time = kNoon;
            e.protocol = PacketProtocol::UDP;
            e.src_ip = ipv6_ending(-i);
            e.dst_ip = ipv4(1, 2, 3, 4);
            e.src_port = e.dst_port = 1;
            e.length = 1;
            e.raw = QByteArray(70, 'q');
            e.layers_source = LayerDumpSource{fake_dump, 1, 70};
            return e;
        }();
        store.append(next);
    }
    reader.join();
    EXPECT_EQ(rows.size(), 10000);
    EXPECT_EQ(store.rows.size(), 40000);
    EXPECT_EQ(store.rows.at(10000).src_ip, ipv6_ending(-10000));
    EXPECT_EQ(store.payloads.bytes_at(39999), QByteArray(70, 'q'));

    PacketRowList copy = rows;
    copy.append(tcp_row(5));
    PacketPayloadList payload_copy = payloads;
    payload_copy.append(PacketPayload(QByteArray(3, 'n'), LayerDumpSource{fake_dump, 1, 3}));
    payload_copy.replace(0, PacketPayload(QByteArray(), QStringLiteral("replaced")));
    EXPECT_EQ(rows.size(), 10000);
    EXPECT_EQ(store.rows.at(10000).src_ip, ipv6_ending(-10000));
    EXPECT_EQ(copy.at(10000), tcp_row(5));
    EXPECT_EQ(payloads.at(0).bytes(), QByteArray(60, char(0)));
    EXPECT_EQ(store.payloads.bytes_at(10000), QByteArray(70, 'q'));
    EXPECT_EQ(payload_copy.bytes_at(10000), QByteArray(3, 'n'));

    PacketRowList moved = std::move(copy);
    EXPECT_EQ(moved.size(), 10001);
    EXPECT_TRUE(copy.isEmpty());
    copy.append(tcp_row(7));
    EXPECT_EQ(copy.size(), 1);
    EXPECT_EQ(copy.at(0), tcp_row(7));
    PacketPayloadList moved_payloads = std::move(payload_copy);
    EXPECT_TRUE(payload_copy.isEmpty());
    payload_copy.append(PacketPayload(QByteArray(5, 'm'), LayerDumpSource{fake_dump, 1, 5}));
    EXPECT_EQ(payload_copy.bytes_at(0), QByteArray(5, 'm'));
    EXPECT_EQ(moved_payloads.at(0).layers_text(), "replaced");
}

// Full blocks of frame bytes move to the spill file and read back exactly,
// in order and at random, from a copy on another thread too while the store
// goes on spilling; where no file can be made, they stay in memory.
TEST(PacketStore, FrameBytesSpillToAFileAndReadBack) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto frame_of = [](int i) {
        QByteArray bytes(40 + i % 1460, '\0');
        for (qsizetype k = 0; k < bytes.size(); ++k) bytes[k] = char(k * 7 + i);
        return bytes;
    };
    const LayerDumpSource source{fake_dump, 1, 0};
    struct Case {
        QString directory;
        bool spills;
        std::optional<QString> failure;  // why the blocks stay in memory
    };
    const Case cases[] = {{dir.path(), true, std::nullopt},
                          {dir.filePath("missing"), false, "No such file or directory"},
                          {"/dev/shm", false, "the folder is held in memory"},
                          {QString(), false, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory.toStdString());
        if (c.directory == "/dev/shm" && !QFileInfo("/dev/shm").isDir()) continue;
        PacketPayloadList list;
        list.set_spill_directory(c.directory);
        std::size_t total = 0;
        for (int i = 0; i < 8000; ++i) {
            const QByteArray bytes = frame_of(i);
            total += std::size_t(bytes.size());
            list.append(PacketPayload(bytes, source));
        }
        EXPECT_EQ(list.spilled_bytes() > 0, c.spills);
        EXPECT_EQ(list.spill_failure(), c.failure);
        if (c.spills) {
            EXPECT_LT(list.memory_bytes(), total / 2);
        }
        const PacketPayloadList copy = list;
        std::thread reader([&] {
            for (qsizetype i = 0; i < copy.size(); ++i) ASSERT_EQ(copy.bytes_at(i), frame_of(int(i))) << i;
        });
        for (int i = 8000; i < 16000; ++i) list.append(PacketPayload(frame_of(i), source));
        reader.join();
        for (qsizetype i : {qsizetype(15999), qsizetype(0), qsizetype(7000), qsizetype(1), qsizetype(12345)})
            EXPECT_EQ(list.at(i).bytes(), frame_of(int(i))) << i;
        for (qsizetype i = 0; i < list.size(); ++i) ASSERT_EQ(list.bytes_at(i), frame_of(int(i))) << i;
        list.clear();
        EXPECT_EQ(list.spilled_bytes(), 0u);
        list.append(PacketPayload(frame_of(3), source));
        EXPECT_EQ(list.bytes_at(0), frame_of(3));
        // The copy still reads what it had, the file held open for it.
        EXPECT_EQ(copy.bytes_at(7999), frame_of(7999));
    }
}

// The spill file that fails: a disk that takes no more keeps the blocks in
// memory, read back exactly; a file that cannot be read back gives frames
// that say so, never zeros or another frame's bytes.
TEST(PacketStore, SpillFailuresAreToldAndNeverReadAsOtherBytes) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const LayerDumpSource source{fake_dump, 1, 0};
    const auto frame_of = [](int i) { return QByteArray(300, char('a' + i % 26)); };
    {
        // A file size limit stands in for a full disk: the first write fails.
        struct sigaction ignore {}, before {};
        ignore.sa_handler = SIG_IGN;
        ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &before), 0);
        rlimit old_limit{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
        const rlimit small{4096, old_limit.rlim_max};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        PacketPayloadList list;
        list.set_spill_directory(dir.path());
        for (int i = 0; i < 10000; ++i) list.append(PacketPayload(frame_of(i), source));
        setrlimit(RLIMIT_FSIZE, &old_limit);
        sigaction(SIGXFSZ, &before, nullptr);
        EXPECT_EQ(list.spilled_bytes(), 0u);
        EXPECT_EQ(list.spill_failure(), QString::fromLocal8Bit(std::strerror(EFBIG)));
        for (qsizetype i = 0; i < list.size(); ++i) ASSERT_EQ(list.bytes_at(i), frame_of(int(i))) << i;
    }

    PacketPayloadList list;
    list.set_spill_directory(dir.path());
    for (int i = 0; i < 10000; ++i) list.append(PacketPayload(frame_of(i), source));
    ASSERT_GT(list.spilled_bytes(), 0u);
    const PacketPayloadList copy = list;
    EXPECT_FALSE(list.spill_read_failure());
    ASSERT_TRUE(test::cut_spill_file(dir.path()));
    qsizetype unreadable = 0;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const PacketPayload payload = list.at(i);
        if (payload.is_unreadable()) {
            ++unreadable;
            EXPECT_TRUE(list.bytes_at(i).isEmpty());
            EXPECT_TRUE(list.frame_at(i).unreadable);
            for (const QString& text : {payload.raw_hex(), payload.raw_ascii(), payload.layers_text(),
                                        hex_dump(payload), hex_preview(payload)})
                ASSERT_EQ(text, kUnreadableFrameText) << i;
        } else {
            ASSERT_EQ(payload.bytes(), frame_of(int(i))) << i;
        }
    }
    // Every spilled frame, and only those: the last block is still in memory.
    EXPECT_EQ(std::size_t(unreadable) * 300, list.spilled_bytes());
    EXPECT_TRUE(copy.at(0).is_unreadable());
    EXPECT_EQ(list.spill_read_failure(), QString::fromLocal8Bit(std::strerror(ENODATA)));
}

// The copy the statistics read on their worker: the same rows and frames,
// compact rows and whole ones alike, while the original goes on numbering
// addresses old and new as before.
TEST(PacketStore, AReadingCopyReadsTheSameAndTheOriginalGoesOnNumbering) {
    PacketStore store;
    PacketRow odd = tcp_row(3);
    odd.src_ip = ipv6_ending(3);
    odd.length = -1;  // does not fit the compact form: kept whole
    PacketRow pooled = tcp_row(2);
    pooled.src_ip = ipv6_ending(2);
    const std::vector<PacketRow> rows = {tcp_row(1), odd, pooled};
    for (const PacketRow& row : rows) {
        store.rows.append(row);
        store.payloads.append(PacketPayload(QByteArray(int(store.size()) + 4, 'f'), LayerDumpSource{fake_dump, 1, 9}));
    }
    const PacketStore copy = store.for_reading();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(copy.rows.at(qsizetype(i)), rows[i]);
        const PacketPayloadList::FrameView frame = copy.payloads.frame_at(qsizetype(i));
        EXPECT_EQ(frame.bytes, store.payloads.bytes_at(qsizetype(i)));
        EXPECT_EQ(frame.source.wire_length, 9);
    }
    PacketRow new_host = tcp_row(8);
    new_host.src_ip = ipv6_ending(8);
    store.rows.append(new_host);  // a new address
    store.rows.append(pooled);    // one held already
    EXPECT_EQ(store.rows.at(3), new_host);
    EXPECT_EQ(store.rows.at(4), pooled);
    EXPECT_EQ(copy.size(), 3);
    EXPECT_EQ(copy.rows.at(2), pooled);
}
