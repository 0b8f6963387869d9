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

PacketRow tcp_row(int i) {
    return PacketRow{QStringLiteral("12:34:56.%1").arg(i % 1000, 3, 10, QLatin1Char('0')),
                     "TCP",
                     QStringLiteral("10.0.0.%1").arg(i % 7),
                     "10.0.0.200",
                     QString::number(1024 + i),
                     "443",
                     60 + i,
                     "02:00:00:00:00:01",
                     "02:00:00:00:00:02",
                     {},
                     {}};
}

// The event of tcp_row(i), its dump made of its bytes.
PacketEvent tcp_event(int i) {
    const PacketRow row = tcp_row(i);
    PacketEvent event;
    event.time = row.time;
    event.protocol = row.protocol;
    event.src_ip = row.src_ip;
    event.dst_ip = row.dst_ip;
    event.src_port = row.src_port;
    event.dst_port = row.dst_port;
    event.length = row.length;
    event.mac_src = row.mac_src;
    event.mac_dst = row.mac_dst;
    event.raw = QByteArray(i % 3 ? 60 : 1500, char(i));
    event.layers_source = LayerDumpSource{fake_dump, 1, 1500};
    return event;
}

}  // namespace

// Every row reads back exactly as it was appended, whether it fits the
// compact form or is kept whole.
TEST(PacketStore, RowsReadBackAsAppended) {
    const PacketRow rows[] = {
        tcp_row(1),
        PacketRow{"23:59:59.999", "ICMP", "198.51.100.1", "198.51.100.2", "N/A", "N/A", 98, {}, {}, 0, 0},
        PacketRow{"00:00:00.000",
                  "ARP",
                  "N/A",
                  "N/A",
                  "N/A",
                  "N/A",
                  0,
                  "ff:ff:ff:ff:ff:ff",
                  "02:00:00:00:00:0a",
                  {},
                  {}},
        // Times that are not a time of day the compact form spells.
        PacketRow{"24:00:00.000", "IP", "a", "b", "", "", 1, {}, {}, {}, {}},
        PacketRow{"1", "IP", "1.2.3.4", "5.6.7.8", "%1", "N/A", 1, {}, {}, {}, {}},
        PacketRow{"12:00:00,000", "IP", "", "", "N/A", "N/A", 1, {}, {}, {}, {}},
        // Values outside what the compact form holds.
        PacketRow{"10:00:00.000", "ICMP", "x", "y", "N/A", "N/A", 1, {}, {}, 300, -1},
        PacketRow{"10:00:00.000", "ICMP", "x", "y", "N/A", "N/A", 1, {}, {}, 3, {}},
        PacketRow{
            "10:00:00.000", "UDP", "x", "y", "1", "2", std::numeric_limits<qint64>::max(), {}, {}, {}, {}},
        PacketRow{"10:00:00.000", "UDP", "x", "y", "1", "2", -5, {}, {}, {}, {}},
        PacketRow{"10:00:00.000", "UDP", "x", "y", "1", "2", 5, "only one MAC", {}, {}, {}},
        PacketRow{"10:00:00.000", "Ünïcode", "\U0001F4E4", "y", "1", "2", 5, {}, {}, {}, {}},
    };
    PacketRowList list;
    for (const PacketRow& row : rows) list.append(row);
    ASSERT_EQ(list.size(), qsizetype(std::size(rows)));
    for (qsizetype i = 0; i < list.size(); ++i) EXPECT_EQ(list.at(i), rows[i]) << i;
    qsizetype seen = 0;
    for (const PacketRow& row : list) EXPECT_EQ(row, rows[seen++]);
    EXPECT_EQ(seen, list.size());
}

// More distinct port texts than the compact form numbers: the rest are kept
// whole, and every row still reads back.
TEST(PacketStore, RowsBeyondThePortNumberingAreKeptWhole) {
    PacketRowList list;
    for (int i = 0; i < 70000; ++i) {
        PacketRow row = tcp_row(i);
        row.src_port = QStringLiteral("p") + QString::number(i);
        list.append(row);
    }
    for (int i : {0, 65535, 65536, 69999}) {
        PacketRow expected = tcp_row(i);
        expected.src_port = QStringLiteral("p") + QString::number(i);
        EXPECT_EQ(list.at(i), expected) << i;
    }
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
    made_of_bytes.time = "09:05:03.042";
    made_of_bytes.protocol = "UDP";
    made_of_bytes.src_ip = "192.0.2.1";
    made_of_bytes.dst_ip = "192.0.2.2";
    made_of_bytes.src_port = "53";
    made_of_bytes.dst_port = "5353";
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

// What the store counts is what it adds, a packet at a time: the bound on
// memory is kept by this count, so it must not run short of what is held.
TEST(PacketStore, GrowthOfNextIsNeverShortAndClearGivesEverythingBack) {
    PacketStore store;
    EXPECT_EQ(store.memory_bytes(), 0u);
    PacketEvent event;
    for (int i = 0; i < 50000; ++i) {
        event = tcp_event(i);
        const std::size_t before = store.memory_bytes();
        const std::size_t allowed = store.growth_of_next(event);
        store.append(event);
        ASSERT_LE(store.memory_bytes() - before, allowed) << i;
    }
    // 50,000 packets of 540 bytes on average, each with a source port of
    // its own: the frame's bytes, 48 bytes of record and the port's text.
    EXPECT_LT(store.memory_bytes(), std::size_t(50000) * (540 + 48 + 140));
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

// Texts count once however many copies came and went while they were
// interned, and those a copy keeps count until it goes.
TEST(PacketStore, TextsCountOnceHoweverManyCopiesCameAndWent) {
    const auto text = [](int i) { return QStringLiteral("198.51.100.%1:%2").arg(i % 256).arg(i); };
    const auto pool_of = [&](int count) {
        TextPool pool;
        for (int i = 0; i < count; ++i) pool.intern(text(i), 1u << 30);
        return pool;
    };
    TextPool pool;
    std::vector<TextPool> kept;
    for (int i = 0; i < 5000; ++i) {
        pool.intern(text(i), 1u << 30);
        TextPool copy = pool.texts_only();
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
        const PacketRow row = tcp_row(i);
        event.time = row.time;
        event.protocol = row.protocol;
        event.src_ip = i % 2 ? row.src_ip : QStringLiteral("host-%1").arg(i);
        event.dst_ip = row.dst_ip;
        event.src_port = row.src_port;
        event.dst_port = row.dst_port;
        event.length = row.length;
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
            e.time = "01:02:03.004";
            e.protocol = "UDP";
            e.src_ip = QStringLiteral("other-%1").arg(i);
            e.dst_ip = "d";
            e.src_port = e.dst_port = "1";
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
    EXPECT_EQ(store.rows.at(10000).src_ip, "other-10000");
    EXPECT_EQ(store.payloads.bytes_at(39999), QByteArray(70, 'q'));

    PacketRowList copy = rows;
    copy.append(tcp_row(5));
    PacketPayloadList payload_copy = payloads;
    payload_copy.append(PacketPayload(QByteArray(3, 'n'), LayerDumpSource{fake_dump, 1, 3}));
    payload_copy.replace(0, PacketPayload(QByteArray(), QStringLiteral("replaced")));
    EXPECT_EQ(rows.size(), 10000);
    EXPECT_EQ(store.rows.at(10000).src_ip, "other-10000");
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

// The copy the statistics read on their worker: the same rows' texts and
// frames in place, compact rows and whole ones alike, while the original
// goes on interning texts old and new as before.
TEST(PacketStore, AReadingCopyReadsInPlaceAndTheOriginalGoesOnInterning) {
    PacketStore store;
    PacketRow odd = tcp_row(3);
    odd.time = QStringLiteral("not a time");
    odd.length = -1;  // does not fit the compact form: kept whole
    const std::vector<PacketRow> rows = {tcp_row(1), odd, tcp_row(2)};
    for (const PacketRow& row : rows) {
        store.rows.append(row);
        store.payloads.append(PacketPayload(QByteArray(int(store.size()) + 4, 'f'), LayerDumpSource{fake_dump, 1, 9}));
    }
    const PacketStore copy = store.for_reading();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const StoredRowTexts texts = copy.rows.texts_at(qsizetype(i));
        EXPECT_EQ(*texts.src_ip, rows[i].src_ip);
        EXPECT_EQ(*texts.src_port, rows[i].src_port);
        EXPECT_EQ(*texts.protocol, rows[i].protocol);
        EXPECT_EQ(texts.length, rows[i].length);
        if (texts.time_of_day_ms < 0)
            EXPECT_EQ(*texts.time_text, rows[i].time);
        else
            EXPECT_EQ(packet_time_text(QTime::fromMSecsSinceStartOfDay(texts.time_of_day_ms)), rows[i].time);
        const PacketPayloadList::FrameView frame = copy.payloads.frame_at(qsizetype(i));
        EXPECT_EQ(frame.bytes, store.payloads.bytes_at(qsizetype(i)));
        EXPECT_EQ(frame.source.wire_length, 9);
    }
    EXPECT_EQ(*copy.rows.texts_at(1).time_text, "not a time");
    store.rows.append(tcp_row(8));  // a new source address
    store.rows.append(tcp_row(1));  // one held already
    EXPECT_EQ(store.rows.at(3), tcp_row(8));
    EXPECT_EQ(store.rows.at(4), tcp_row(1));
    EXPECT_EQ(copy.size(), 3);
    EXPECT_EQ(copy.rows.at(2), tcp_row(2));
}
