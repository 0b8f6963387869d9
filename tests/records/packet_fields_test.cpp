// The one text of each typed field: what the table, the list, the log, the
// reports and kestrune-inspect show of a packet's numbers.
#include "records/packet_fields.h"
#include "records/packet_time.h"

#include <QDateTime>
#include <QTime>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>

using namespace kestrune;

namespace {

TEST(FieldText, EachValueShowsAsTheTextItStandsFor) {
    for (const auto& [protocol, text] : {std::pair{PacketProtocol::TCP, "TCP"},
                                         {PacketProtocol::UDP, "UDP"},
                                         {PacketProtocol::ICMP, "ICMP"},
                                         {PacketProtocol::IP, "IP"},
                                         {PacketProtocol::IPv6, "IPv6"},
                                         {PacketProtocol::ARP, "ARP"},
                                         {PacketProtocol::Ethernet, "Ethernet"},
                                         {PacketProtocol::Unknown, "Unknown"},
                                         {PacketProtocol(8), "Unknown"},
                                         {PacketProtocol(255), "Unknown"}})
        EXPECT_EQ(protocol_text(protocol), QLatin1String(text)) << int(protocol);

    const std::uint8_t v4[4] = {0, 10, 100, 255};
    std::uint8_t mapped[16] = {};
    mapped[10] = mapped[11] = 0xff;
    mapped[12] = 192, mapped[14] = 2, mapped[15] = 1;
    const std::uint8_t v6[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const std::uint8_t odd[20] = {0xab, 0x01, 0xff, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    EXPECT_EQ(address_text(NetAddress()), "N/A");
    EXPECT_EQ(address_text(NetAddress::ipv4(v4)), "0.10.100.255");
    EXPECT_EQ(address_text(NetAddress::ipv6(v6)), "2001:db8::1");
    EXPECT_EQ(address_text(NetAddress::ipv6(mapped)), "::ffff:192.0.2.1");
    // ARP's protocol addresses: of IPv4's and IPv6's lengths as those; any
    // other as hex pairs, however long; none without bytes.
    EXPECT_EQ(NetAddress::of_length(v4, 4), NetAddress::ipv4(v4));
    EXPECT_EQ(NetAddress::of_length(v6, 16), NetAddress::ipv6(v6));
    EXPECT_EQ(address_text(NetAddress::of_length(odd, 3)), "ab:01:ff");
    EXPECT_EQ(address_text(NetAddress::of_length(odd, 20)),
              "ab:01:ff:03:04:05:06:07:08:09:0a:0b:0c:0d:0e:0f:10:11:12:13");
    EXPECT_TRUE(NetAddress::of_length(odd, 0).is_none());
    EXPECT_FALSE(NetAddress::of_length(odd, 3) == NetAddress::of_length(odd, 20));

    EXPECT_EQ(port_text(std::nullopt), "N/A");
    EXPECT_EQ(port_text(0), "0");
    EXPECT_EQ(port_text(80), "80");
    EXPECT_EQ(port_text(65535), "65535");
    EXPECT_EQ(mac_text(MacAddress{0x0a, 0xbc, 0x00, 0xff, 0x10, 0x01}), "0a:bc:00:ff:10:01");
    EXPECT_EQ(mac_text(std::optional<MacAddress>()), std::nullopt);
}

// The zone is the process's: each case sets it as a user's TZ would.
class TimeText : public ::testing::Test {
protected:
    void SetUp() override { saved_ = qgetenv("TZ"), had_ = qEnvironmentVariableIsSet("TZ"); }
    void TearDown() override { had_ ? set_zone(saved_) : (qunsetenv("TZ"), tzset()); }
    static void set_zone(const QByteArray& zone) {
        qputenv("TZ", zone);
        tzset();
    }
    // What Qt shows of the same moment on the local clock, to the millisecond.
    static QString qt_text(qint64 time_stamp) {
        const qint64 ms = time_stamp >= 0 ? time_stamp / 1000 : -((-time_stamp + 999) / 1000);
        return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss.zzz"));
    }

private:
    QByteArray saved_;
    bool had_ = false;
};

// Hour by hour across both changes of a year with summer time, and second
// by second around them: the hours the text remembers never carry an offset
// into the hour after a change.
TEST_F(TimeText, IsTheLocalClocksTimeOfDayThroughSummerTimeChanges) {
    // The last zone changes at a quarter past the hour of UTC.
    for (const char* zone : {"UTC", "CET-1CEST,M3.5.0,M10.5.0/3", "KTZ-05:45", "WTZ+10",
                             "XST-5:30XDT,M3.5.0/2:15,M10.5.0/3"}) {
        set_zone(zone);
        SCOPED_TRACE(zone);
        const qint64 year_start = qint64(1735689600) * 1000000;  // 2025-01-01 00:00 UTC
        for (qint64 hour = 0; hour < 24 * 365; hour += 7) {
            const qint64 stamp = year_start + hour * 3600 * 1000000 + 123456789;
            ASSERT_EQ(packet_time_text(stamp), qt_text(stamp)) << stamp;
        }
        // The changes in CET (2025-03-30 and 2025-10-26, 01:00 UTC) and in XST
        // (2025-03-29 20:45 UTC, 2025-10-25 20:30 UTC).
        for (const qint64 change : {qint64(1743296400), qint64(1761440400), qint64(1743281100), qint64(1761424200)})
            for (qint64 second = -3; second <= 3; ++second) {
                const qint64 stamp = (change + second) * 1000000 + 999;
                ASSERT_EQ(packet_time_text(stamp), qt_text(stamp)) << stamp;
            }
    }
}

// A zone set while the program runs shows at once, in the very hour last shown.
TEST_F(TimeText, FollowsAZoneSetWhileRunning) {
    const qint64 stamp = qint64(1700000000) * 1000000;
    set_zone("UTC");
    EXPECT_EQ(packet_time_text(stamp), "22:13:20.000");
    set_zone("WTZ+10");
    EXPECT_EQ(packet_time_text(stamp), "12:13:20.000");
    set_zone("KTZ-05:45");
    EXPECT_EQ(packet_time_text(stamp + 1000), "03:58:20.001");
}

TEST_F(TimeText, TruncatesToTheMillisecondOnBothSidesOfTheEpoch) {
    set_zone("UTC");
    const struct {
        qint64 stamp;
        const char* text;
    } cases[] = {
        {0, "00:00:00.000"},
        {999, "00:00:00.000"},
        {1000, "00:00:00.001"},
        {999999, "00:00:00.999"},
        {-1, "23:59:59.999"},
        {-1000, "23:59:59.999"},
        {-1001, "23:59:59.998"},
        {std::numeric_limits<qint64>::max(), "04:00:54.775"},
        {std::numeric_limits<qint64>::min(), "19:59:05.224"},
    };
    for (const auto& c : cases) EXPECT_EQ(packet_time_text(c.stamp), c.text) << c.stamp;
}

// A file's time beyond what a stamp holds keeps its time of day: it moves
// by whole 400-year cycles, which hold a whole number of days.
TEST_F(TimeText, AFileTimeBeyondTheStampKeepsItsTimeOfDay) {
    set_zone("UTC");
    constexpr qint64 kCycle = 146097LL * 86400;
    for (const qint64 seconds : {qint64(9300000000000), std::numeric_limits<qint64>::max(),
                                 -qint64(9300000000000), std::numeric_limits<qint64>::min()}) {
        const qint64 of_day = ((seconds % 86400) + 86400) % 86400;
        const QString expected = QTime::fromMSecsSinceStartOfDay(int(of_day * 1000) + 456).toString("HH:mm:ss.zzz");
        EXPECT_EQ(packet_time_text(time_stamp_of({seconds, 456789})), expected) << seconds;
        const qint64 folded = time_stamp_of({seconds, 0}) / 1000000;
        EXPECT_EQ(((seconds % kCycle) - (folded % kCycle)) % kCycle, 0) << seconds;
    }
    // Microseconds of many seconds carry into the seconds, either way.
    EXPECT_EQ(time_stamp_of({10, 3500000}), 13500000);
    EXPECT_EQ(time_stamp_of({10, -1500000}), 8500000);
}

}  // namespace
