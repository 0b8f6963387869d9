// The table's sort: each column by what its cells mean, rows of one value in
// capture order, and live rows taken into the places a fresh sort gives them.
#include "records/row_order.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <numeric>
#include <random>

namespace kestrune {
namespace {

// Turns a case's text into an address by its form: "N/A" gives the empty address, a colon means
// IPv6, and anything else is read as dotted bytes. An IPv6 text must contain "::", since halves[1]
// is read without a check, and a dotted one may have at most 16 parts, the size of the buffer.
NetAddress address(const char* text) {
    std::uint8_t bytes[16] = {};
    const QString s = QString::fromLatin1(text);
    if (s == QLatin1String("N/A")) return {};
    if (s.contains(QLatin1Char(':'))) {
        // Only the forms the cases use: "2001:db8::N" and "::1".
        const QStringList halves = s.split(QStringLiteral("::"));
        const QStringList head = halves[0].isEmpty() ? QStringList() : halves[0].split(QLatin1Char(':'));
        // Each group fills two bytes, high byte first: "2001:db8" gives 20 01 0d b8. The bytes
        // between these and the last group stay zero from the initialiser, which is what "::"
        // stands for.
        for (int i = 0; i < head.size(); ++i) {
            const uint group = head[i].toUInt(nullptr, 16);
            bytes[2 * i] = std::uint8_t(group >> 8);
            bytes[2 * i + 1] = std::uint8_t(group);
        }
        const uint last = halves[1].toUInt(nullptr, 16);
        bytes[14] = std::uint8_t(last >> 8);
        bytes[15] = std::uint8_t(last);
        return NetAddress::ipv6(bytes);
    }
    const QStringList parts = s.split(QLatin1Char('.'));
    for (int i = 0; i < parts.size(); ++i) bytes[i] = std::uint8_t(parts[i].toUInt());
    // The number of parts sets the length, so "1.2.3.4.5.6" becomes a six-byte address that is
    // neither IPv4 nor IPv6.
    return NetAddress::of_length(bytes, std::size_t(parts.size()));
}

// The row numbers 0 to size - 1 in capture order, as the table shows them with no filter; an empty
// list gives an empty vector.
std::vector<std::uint32_t> all_rows(const PacketRowList& rows) {
    std::vector<std::uint32_t> shown(std::size_t(rows.size()));
    std::iota(shown.begin(), shown.end(), 0u);
    return shown;
}

// The cells of one column, top to bottom, after a sort.
QStringList column_after_sort(const PacketRowList& rows, RowOrderChoice choice) {
    QStringList cells;
    // No cancel flag is passed here, so the result is dereferenced without a check.
    const auto order = sorted_rows(rows, all_rows(rows), choice);
    for (const std::uint32_t row : *order) cells << column_text(rows.at(row), choice.column);
    return cells;
}

// One column's test: set is called with i from 0 to count - 1 and indexes an array with it, so
// count must not exceed that array's length.
struct ColumnCase {
    int column;
    std::function<void(PacketRow&, int)> set;  // gives row i its value
    int count;
    QStringList ascending;
};

TEST(RowOrder, EachColumnSortsByWhatItsCellsMean) {
    const char* addresses[] = {"192.168.0.1", "::1", "N/A", "10.0.0.2", "2001:db8::a", "9.255.255.255",
                               "2001:db8::9", "1.2.3.4.5.6"};
    const std::optional<quint16> ports[] = {443, std::nullopt, 9, 1024, 80};
    const qint64 lengths[] = {1514, 60, 100, 9};
    constexpr qint64 kDay = qint64(86400) * 1000000;
    // In UTC: 1 ms after a midnight, 1 ms before it, and noon of the day before. As instants they
    // run backwards, so the ascending order is rows 2, 1, 0.
    const qint64 times[] = {kDay * 20000 + 1000, kDay * 20000 - 1000, kDay * 20000 - kDay / 2};
    const std::optional<MacAddress> macs[] = {MacAddress{0x0a, 0, 0, 0, 0, 1}, std::nullopt,
                                              MacAddress{0x02, 0xff, 0, 0, 0, 0}};
    const PacketProtocol protocols[] = {PacketProtocol::UDP, PacketProtocol::ARP, PacketProtocol::IPv6,
                                        PacketProtocol::IP, PacketProtocol::Unknown, PacketProtocol::ICMP};
    // A type or code of 0 is a real value and sorts after a missing one, whose cell is empty.
    const std::optional<quint8> icmp[] = {11, std::nullopt, 3, 0};

    const std::vector<ColumnCase> cases = {
        {2, [&](PacketRow& r, int i) { r.src_ip = address(addresses[i]); }, 8,
         {"N/A", "9.255.255.255", "10.0.0.2", "192.168.0.1", "::1", "2001:db8::9", "2001:db8::a",
          "01:02:03:04:05:06"}},
        {3, [&](PacketRow& r, int i) { r.dst_ip = address(addresses[i]); }, 8,
         {"N/A", "9.255.255.255", "10.0.0.2", "192.168.0.1", "::1", "2001:db8::9", "2001:db8::a",
          "01:02:03:04:05:06"}},
        {4, [&](PacketRow& r, int i) { r.src_port = ports[i]; }, 5, {"N/A", "9", "80", "443", "1024"}},
        {5, [&](PacketRow& r, int i) { r.dst_port = ports[i]; }, 5, {"N/A", "9", "80", "443", "1024"}},
        {6, [&](PacketRow& r, int i) { r.length = lengths[i]; }, 4, {"9", "60", "100", "1514"}},
        {7, [&](PacketRow& r, int i) { r.mac_src = macs[i]; }, 3, {"", "02:ff:00:00:00:00", "0a:00:00:00:00:01"}},
        {8, [&](PacketRow& r, int i) { r.mac_dst = macs[i]; }, 3, {"", "02:ff:00:00:00:00", "0a:00:00:00:00:01"}},
        {1, [&](PacketRow& r, int i) { r.protocol = protocols[i]; }, 6,
         {"ARP", "ICMP", "IP", "IPv6", "UDP", "Unknown"}},
        {9, [&](PacketRow& r, int i) { r.icmp_type = icmp[i]; }, 4, {"", "0", "3", "11"}},
        {10, [&](PacketRow& r, int i) { r.icmp_code = icmp[i]; }, 4, {"", "0", "3", "11"}},
    };
    for (const ColumnCase& c : cases) {
        PacketRowList rows;
        for (int i = 0; i < c.count; ++i) {
            PacketRow row;
            // Times rise in the order of appending, which in no case is the expected order in
            // either direction, so a sort that left the rows alone would fail.
            row.time = i;
            c.set(row, i);
            rows.append(row);
        }
        EXPECT_EQ(column_after_sort(rows, {c.column, false}), c.ascending) << "column " << c.column;
        // Plain reversal is right only because no value occurs twice in a case; rows of equal
        // value would not be reversed among themselves.
        QStringList descending = c.ascending;
        std::reverse(descending.begin(), descending.end());
        EXPECT_EQ(column_after_sort(rows, {c.column, true}), descending) << "column " << c.column;
    }

    // Times sort as instants: the cells show only the time of day, and a
    // capture across midnight puts the next day's small hours last.
    PacketRowList rows;
    for (const qint64 time : times) {
        PacketRow row;
        row.time = time;
        rows.append(row);
    }
    EXPECT_EQ(*sorted_rows(rows, all_rows(rows), {0, false}), (std::vector<std::uint32_t>{2, 1, 0}));
}

TEST(RowOrder, RowsOfOneValueKeepCaptureOrderEitherWay) {
    PacketRowList rows;
    const int ports[] = {80, 443, 80, 443, 80};
    for (const int port : ports) {
        PacketRow row;
        row.src_port = quint16(port);
        rows.append(row);
    }
    EXPECT_EQ(*sorted_rows(rows, all_rows(rows), {4, false}), (std::vector<std::uint32_t>{0, 2, 4, 1, 3}));
    // Port 443 is in rows 1 and 3, port 80 in rows 0, 2 and 4. Descending swaps the two groups but
    // keeps row numbers rising inside each; reversing the ascending result would give 3, 1, 4, 2,
    // 0.
    EXPECT_EQ(*sorted_rows(rows, all_rows(rows), {4, true}), (std::vector<std::uint32_t>{1, 3, 0, 2, 4}));
    // Only the rows shown are sorted (a display filter's matches).
    EXPECT_EQ(*sorted_rows(rows, {1, 2, 4}, {4, true}), (std::vector<std::uint32_t>{1, 2, 4}));

    // The flag is set before the call, so the outcome does not depend on timing: a cancelled sort
    // gives no order at all, not a partial one.
    std::atomic_bool cancel = true;
    EXPECT_EQ(sorted_rows(rows, all_rows(rows), {4, false}, &cancel), std::nullopt);
}

TEST(RowOrder, LiveRowsGoWhereAFreshSortPutsThem) {
    // The fixed seed gives the same rows on every run, so a failure can be repeated.
    std::mt19937 random(7);
    PacketRowList rows;
    // Appends rows to the shared list and returns their numbers. The values come from small
    // ranges, 8 ports for 200 rows, so that many rows tie and their capture order matters.
    const auto add_random_rows = [&](int count) {
        std::vector<std::uint32_t> added;
        for (int i = 0; i < count; ++i) {
            PacketRow row;
            row.time = random() % 50;
            row.src_port = quint16(random() % 8);
            const std::uint8_t bytes[4] = {10, 0, 0, std::uint8_t(random() % 5)};
            row.src_ip = NetAddress::ipv4(bytes);
            // Taken before the append, when the list's size is the number the new row will get.
            added.push_back(std::uint32_t(rows.size()));
            rows.append(row);
        }
        return added;
    };
    // Time, source address and source port: the columns add_random_rows fills.
    for (const int column : {0, 2, 4}) {
        for (const bool descending : {false, true}) {
            rows.clear();
            const RowOrderChoice choice{column, descending};
            std::vector<std::uint32_t> order = *sorted_rows(rows, add_random_rows(200), choice);
            // The batches cover a single row, a few, none, and more than the 238 already placed.
            // Each result is the next call's input, so a misplaced row would carry through to the
            // final comparison.
            for (const int batch : {1, 37, 0, 300}) order = with_rows_added(rows, order, add_random_rows(batch), choice);
            // Compares row numbers, not cell texts, so rows of one value in the wrong order are
            // caught too.
            EXPECT_EQ(order, *sorted_rows(rows, all_rows(rows), choice)) << column << descending;
        }
    }
}

}  // namespace
}  // namespace kestrune
