// The pure parts of setting up live capture: which interface is the default
// one, and what a refused capture tells the operator.
#include "capture/pcap_default_interface.h"
#include "capture/pcap_failure_text.h"

#include <pcap/pcap.h>
#include <gtest/gtest.h>

using namespace kestrune;

namespace {

// Checks plain functions on made-up input: routing tables as text, lists of capture devices, and
// libpcap statuses with their messages. The IPv4 rows omit the heading line, which the test puts
// in front of each of them to form a table as Linux lays it out. No value stands for "nothing
// suitable found" in the interface tests. Only the last test asks the running process about
// itself.
const char* kRouteHeading =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// Rows are tab-separated and in the heading's column order; expected is empty when no row is a
// usable default route.
struct RouteCase {
    const char* name;
    const char* rows;
    std::optional<QString> expected;
};

class Ipv4Routes : public ::testing::TestWithParam<RouteCase> {};

// A default route has destination and mask zero. Its flags are hexadecimal bits: 0003 is up plus
// gateway, 0002 lacks the up bit, and 0201 is up but marked reject, so the last two are refused.
// In lowest_metric_wins the second row is chosen, as 100 is below 600, so position does not
// decide.
TEST_P(Ipv4Routes, PicksTheUsableDefaultRouteWithTheLowestMetric) {
    const QString table = QString::fromLatin1(kRouteHeading) + QString::fromLatin1(GetParam().rows);
    EXPECT_EQ(default_route_interface_ipv4(table), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Ipv4Routes,
    ::testing::Values(
        RouteCase{"single_default",
                  "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
                  "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n",
                  QStringLiteral("eth0")},
        RouteCase{"lowest_metric_wins",
                  "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
                  "enp3s0\t00000000\t0100000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
                  QStringLiteral("enp3s0")},
        RouteCase{"only_subnet_routes",
                  "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n", std::nullopt},
        RouteCase{"default_route_down",
                  "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n", std::nullopt},
        RouteCase{"reject_route_ignored",
                  "eth1\t00000000\t00000000\t0201\t0\t0\t0\t00000000\t0\t0\t0\n", std::nullopt},
        RouteCase{"garbage_lines_ignored",
                  "eth0\tzzzz\n\n\x01\x02\x03\n"
                  "veth0\t00000000\t0264330C6\t0003\t0\t0\t5\t00000000\t0\t0\t0\n",
                  QStringLiteral("veth0")},
        RouteCase{"empty_table", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// This table has no heading, and its metric is hexadecimal: 00000064 is 100 and beats 00000400,
// which is 1024. The lo row also has an all-zero destination, but carries the reject flag 200.
TEST(Ipv6Routes, PicksTheDefaultRouteAndSkipsTheLoopbackRejectRoute) {
    const QString table = QStringLiteral(
        "fe800000000000000000000000000000 40 00000000000000000000000000000000 00 "
        "00000000000000000000000000000000 00000100 00000002 00000000 00000001     eth0\n"
        "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
        "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo\n"
        "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
        "fe800000000000000000000000000001 00000400 00000002 00000000 00000003    wlan0\n"
        "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
        "fe800000000000000000000000000001 00000064 00000002 00000000 00000003   enp3s0\n");
    EXPECT_EQ(default_route_interface_ipv6(table), QStringLiteral("enp3s0"));
    // Keeps the first two lines, the link-local subnet and the reject route, neither of which is a
    // usable default.
    EXPECT_EQ(default_route_interface_ipv6(table.section('\n', 0, 1)), std::nullopt);
    EXPECT_EQ(default_route_interface_ipv6(QString()), std::nullopt);
}

TEST(CaptureDevices, FirstUpRunningRealInterface) {
    const unsigned up_running = PCAP_IF_UP | PCAP_IF_RUNNING;
    // The connection status is a two-bit field, not separate flags: "not applicable" has both bits
    // set and "connected" one of them. Testing for a shared bit would wrongly drop eth0, so the
    // whole field must be compared.
    const std::vector<CaptureDevice> devices = {
        {QStringLiteral("any"), up_running | PCAP_IF_CONNECTION_STATUS_NOT_APPLICABLE},
        {QStringLiteral("lo"), up_running | PCAP_IF_LOOPBACK},
        {QStringLiteral("eth1"), PCAP_IF_UP},  // up, but no carrier
        {QStringLiteral("nflog"), PCAP_IF_CONNECTION_STATUS_NOT_APPLICABLE},
        {QStringLiteral("eth0"), up_running | PCAP_IF_CONNECTION_STATUS_CONNECTED},
        {QStringLiteral("eth2"), up_running},
    };
    // Both eth0 and eth2 qualify, and the earlier one is taken.
    EXPECT_EQ(first_capture_device(devices), QStringLiteral("eth0"));
    // The first four devices each fail a condition, so none is returned.
    EXPECT_EQ(first_capture_device({devices.begin(), devices.begin() + 4}), std::nullopt);
}

// The privileges member says whether the text must explain how to obtain capture rights.
struct FailureCase {
    int status;
    const char* library_text;
    bool privileges;
};

// The status alone is not enough: a general PCAP_ERROR counts as a refusal when its message says
// "Operation not permitted", but not when the interface went down.
TEST(CaptureFailureText, PrivilegeRefusalsSayHowToGetThem) {
    const FailureCase cases[] = {
        {PCAP_ERROR_PERM_DENIED, "socket: Operation not permitted", true},
        {PCAP_ERROR_PERM_DENIED, "You don't have permission to capture on that device", true},
        {PCAP_ERROR_PROMISC_PERM_DENIED, "", true},
        {PCAP_ERROR, "eth0: socket: Operation not permitted", true},
        {PCAP_ERROR_NO_SUCH_DEVICE, "eth9: No such device exists", false},
        {PCAP_ERROR, "The interface went down", false},
    };
    const QString exe = QStringLiteral("/opt/kestrune/lib/kestrune-capture");
    for (const FailureCase& c : cases) {
        const QString text = capture_failure_text(c.status, QString::fromLatin1(c.library_text), exe);
        SCOPED_TRACE(text.toStdString());
        // One refusal comes with no library message, so there is no opening text to compare.
        if (*c.library_text) {
            EXPECT_TRUE(text.startsWith(QString::fromLatin1(c.library_text)));
        }
        // The command must name the executable passed in, ready to be copied.
        EXPECT_EQ(text.contains(
                      "sudo setcap cap_net_raw,cap_net_admin=ep /opt/kestrune/lib/kestrune-capture"),
                  c.privileges);
        EXPECT_EQ(text.contains(".deb package"), c.privileges);
        EXPECT_EQ(text.contains("`sudo adduser $USER kestrune`"), c.privileges);
        // Other failures pass the library's message through unchanged, with no advice added.
        if (!c.privileges) {
            EXPECT_EQ(text, QString::fromLatin1(c.library_text));
        }
    }
}

// The expected ending is the name of the built test program, so it has to follow the build target
// if that is renamed.
TEST(CaptureFailureText, RunningExecutableIsThisTestBinary) {
    EXPECT_TRUE(running_executable_path().endsWith("capture_setup_test"));
}

}  // namespace
