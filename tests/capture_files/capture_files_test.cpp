// The command line, the interface list, capture times in local time, and the
// --write file: written through libpcap's dumper, read back by libpcap and by
// tshark, appended to by later runs, and a write failure told once a run.
#include "app/core/command_line.h"
#include "capture_files/capture_file_lock.h"
#include "capture/pcap_default_interface.h"
#include "capture/pcap_interfaces.h"
#include "capture_files/pcap_file_reader.h"
#include "capture_files/pcap_frame_writer.h"
#include "records/frame_decoder.h"
#include "tests/capture_files/capture_file_builder.h"
#include "tests/support/small_file_system.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <limits>

// Checks the command line, the interface list, time stamps and the capture file writer, partly by
// direct calls and partly by running the built program. Argument lists go through parse(), and
// run_kestrune() starts the binary as a child process to see its exit status and both output
// streams. Writer tests hand made-up frames to a PcapFrameWriter in runs of begin, frames and end,
// read the file back with PcapFileReader, and collect failure messages in the fixture's list.
// PrintTo stands outside the namespaces because gtest finds it by argument-dependent lookup, and
// QString lives in the global namespace.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace kestrune::test {
namespace {

// --- the command line --------------------------------------------------------

CommandLine parse(QStringList arguments) {
    // The parser takes a list shaped like argv, with the program's name first, so the tests can
    // write just the arguments that matter. The list is taken by value, so prepending does not
    // touch the caller's copy.
    arguments.prepend(QStringLiteral("kestrune"));
    return parse_command_line(arguments);
}

TEST(CommandLineParse, OptionsAndFiles) {
    const CommandLine none = parse({});
    EXPECT_EQ(none.command, StartupCommand::OpenWindow);
    EXPECT_TRUE(none.options.files.isEmpty());
    // These options are optionals, so the test is whether each was given at all, not whether its
    // text is empty. An option given as an empty string would count as present here, which is what
    // sets --target "" apart from no --target.
    EXPECT_FALSE(none.options.target || none.options.interface_name || none.options.write_path);
    EXPECT_FALSE(none.options.changes_live_capture());

    const CommandLine all = parse({"a.pcap", "--read", "b.pcapng", "--target=198.51.100.7", "--interface",
                                   "veth0", "--write", "out.pcap", "c.pcap"});
    ASSERT_EQ(all.command, StartupCommand::OpenWindow) << all.error.toStdString();
    // Files named with --read come before the bare ones, whatever their order on the line: a.pcap
    // is typed first here and still ends up after b.pcapng. Bare names keep their order among
    // themselves.
    EXPECT_EQ(all.options.files, (QStringList{"b.pcapng", "a.pcap", "c.pcap"}));
    EXPECT_EQ(all.options.target, QStringLiteral("198.51.100.7"));
    EXPECT_EQ(all.options.interface_name, QStringLiteral("veth0"));
    EXPECT_EQ(all.options.write_path, QStringLiteral("out.pcap"));
    EXPECT_TRUE(all.options.changes_live_capture());

    // Without the option the limit stays unset instead of holding a default number, so the caller
    // can tell "not given" from a chosen value.
    EXPECT_FALSE(none.options.max_memory_mb);
    EXPECT_EQ(parse({"--max-memory", "512"}).options.max_memory_mb, 512);
    EXPECT_EQ(parse({"--max-memory=1"}).options.max_memory_mb, 1);

    // An empty target address is passed on: Apply then clears the filter.
    EXPECT_EQ(parse({"--target", ""}).options.target, QString());
    // After "--" a name that starts with a dash is a file.
    EXPECT_EQ(parse({"--", "-odd.pcap"}).options.files, QStringList{"-odd.pcap"});
    // A lone dash is standard input, read as a stream.
    EXPECT_EQ(parse({"-", "--read", "-"}).options.files, (QStringList{"-", "-"}));
    // Qt's own options stay Qt's, with their values.
    const CommandLine qt = parse({"-platform", "offscreen", "-style=fusion", "--reverse", "x.pcap"});
    // If "-platform" were passed over without its value, "offscreen" would turn up in the list as
    // a file to open. The one-name list below rules that out, and the double-dash form of -reverse
    // is covered too.
    ASSERT_EQ(qt.command, StartupCommand::OpenWindow) << qt.error.toStdString();
    EXPECT_EQ(qt.options.files, QStringList{"x.pcap"});
}

// tcpdump's one-letter options: each gives what its long form gives, and
// needs a value as that does; Qt's own options are not taken for them.
TEST(CommandLineParse, TcpdumpsShortOptionsActAsTheLongOnes) {
    // Each row is parsed twice and the two results are compared. The rows with a missing or an
    // empty value are there for the failures: both spellings have to be refused alike.
    const struct {
        QStringList short_form, long_form;
    } pairs[] = {
        {{"-r", "a.pcap", "b.pcap"}, {"--read", "a.pcap", "b.pcap"}},
        {{"-i", "veth0"}, {"--interface", "veth0"}},
        {{"-w", "out.pcap"}, {"--write", "out.pcap"}},
        {{"-r", "a.pcap", "-i", "eth1", "-w", "o.pcap"}, {"--read=a.pcap", "--interface=eth1", "--write=o.pcap"}},
        {{"-D"}, {"--list-interfaces"}},
        {{"-r"}, {"--read"}},
        {{"-w", ""}, {"--write", ""}},
        {{"-i", ""}, {"--interface", ""}},
    };
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair.short_form.join(' ').toStdString());
        const CommandLine by_short = parse(pair.short_form);
        const CommandLine by_long = parse(pair.long_form);
        EXPECT_EQ(by_short.command, by_long.command);
        // Compares whether there is an error and not its wording, since a message can quote the
        // option as it was typed, as "Missing value after '-Y'." does further down.
        EXPECT_EQ(by_short.error.isEmpty(), by_long.error.isEmpty());
        EXPECT_EQ(by_short.options.files, by_long.options.files);
        EXPECT_EQ(by_short.options.interface_name, by_long.options.interface_name);
        EXPECT_EQ(by_short.options.write_path, by_long.options.write_path);
    }
    // Comparing the two forms would also pass if both were misread in the same way, so these two
    // lines pin down what the short forms really give.
    EXPECT_EQ(parse({"-r", "a.pcap"}).options.files, QStringList{"a.pcap"});
    EXPECT_EQ(parse({"-D"}).command, StartupCommand::ListInterfaces);
    // The one-letter names are case-sensitive, as tcpdump's are, and Qt's
    // options that begin with the same letters stay Qt's.
    EXPECT_EQ(parse({"-d"}).command, StartupCommand::UsageError);
    // "-reverse" begins with the letter of -r. Taken as -r with the attached value "everse", it
    // would add a file of that name, so the list holding x.pcap alone shows that it was left to
    // Qt.
    const CommandLine qt = parse({"-reverse", "-style", "fusion", "-r", "x.pcap", "-display", ":1"});
    ASSERT_EQ(qt.command, StartupCommand::OpenWindow) << qt.error.toStdString();
    EXPECT_EQ(qt.options.files, QStringList{"x.pcap"});
    EXPECT_FALSE(qt.options.interface_name);
}

// Also fixes which outcome wins when several apply: an unknown option beats -h, -h beats a file to
// open, and --list-interfaces beats an --interface given beside it.
TEST(CommandLineParse, CommandsAndUsageErrors) {
    EXPECT_EQ(parse({"--help"}).command, StartupCommand::Help);
    EXPECT_EQ(parse({"-h", "--frobnicate"}).command, StartupCommand::UsageError);
    EXPECT_EQ(parse({"a.pcap", "-h"}).command, StartupCommand::Help);
    EXPECT_EQ(parse({"--version"}).command, StartupCommand::Version);
    EXPECT_EQ(parse({"-v"}).command, StartupCommand::Version);
    EXPECT_EQ(parse({"--list-interfaces", "--interface", "x"}).command, StartupCommand::ListInterfaces);

    // Values are refused when missing, when empty and when malformed. For --max-memory, 1073741825
    // is 2^30 + 1, a proper number beyond the accepted range, while the twenty nines do not fit in
    // 64 bits and so fail at the conversion. An empty --target is absent from the list because it
    // is accepted, but a --target with no value at all is an error.
    const QStringList wrong[] = {{"--frobnicate"}, {"-x"},          {"--write"},      {"--write", ""},
                                 {"--interface", ""}, {"--read", ""}, {"--target"}, {""},
                                 {"--help=yes"}, {"--max-memory"}, {"--max-memory", ""},
                                 {"--max-memory", "0"}, {"--max-memory", "-5"}, {"--max-memory", "12MB"},
                                 {"--max-memory", "1073741825"}, {"--max-memory", "99999999999999999999"}};
    for (const QStringList& arguments : wrong) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const CommandLine c = parse(arguments);
        EXPECT_EQ(c.command, StartupCommand::UsageError);
        EXPECT_FALSE(c.error.isEmpty());
    }
}

// What one run of the program left behind. A status of -1 means that it did not exit by itself,
// for example because it aborted; the tests expect 0 or 2, so a crash cannot pass for either.
struct ProgramRun {
    int status = -1;
    QString out, err;
};

// The real binary, with no display at all: a command that ends before the
// application object exists needs none, while a window would abort.
ProgramRun run_kestrune(const QStringList& arguments) {
    // Starts from the test's own environment so that the binary still finds its libraries, then
    // takes away both display variables. The platform is overwritten because an inherited value
    // such as "offscreen" would let a window open unnoticed.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("QT_QPA_PLATFORM", "xcb");
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(KESTRUNE_BINARY), arguments);
    // An EXPECT and not an ASSERT, because gtest's ASSERT macros return without a value and cannot
    // be used in a function that returns one. A timeout is recorded as a failure and the result is
    // still built.
    EXPECT_TRUE(process.waitForFinished(kEventWaitMs));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

TEST(CommandLineProgram, HelpVersionAndUsageErrorNeedNoWindow) {
    const ProgramRun help = run_kestrune({"--help"});
    EXPECT_EQ(help.status, 0);
    // The help text is compared with the same function the program prints from, which proves that
    // it arrives whole and on standard output. It cannot show that an option is missing from the
    // text, so the loop below looks for each name by itself.
    EXPECT_EQ(help.out, command_line_usage());
    EXPECT_TRUE(help.err.isEmpty()) << help.err.toStdString();
    for (const char* option : {"--read FILE", "--target ADDRESS", "--interface NAME", "--list-interfaces",
                               "--write FILE", "--filter EXPRESSION", "--help", "--version"})
        EXPECT_TRUE(help.out.contains(QString::fromLatin1(option))) << option;

    const ProgramRun version = run_kestrune({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(version.out.startsWith("Kestrune 0.")) << version.out.toStdString();
    EXPECT_TRUE(version.out.contains("libpcap")) << version.out.toStdString();

    // A usage error exits with 2 and writes to standard error alone: first the reason after the
    // program's name, then the whole usage text. The second row shows that a valid file name
    // before the faulty option does not get the program as far as opening it.
    for (const QStringList& arguments : {QStringList{"--frobnicate"}, QStringList{"capture.pcap", "--write"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const ProgramRun wrong = run_kestrune(arguments);
        EXPECT_EQ(wrong.status, 2);
        EXPECT_TRUE(wrong.out.isEmpty()) << wrong.out.toStdString();
        EXPECT_TRUE(wrong.err.startsWith("kestrune: ")) << wrong.err.toStdString();
        EXPECT_TRUE(wrong.err.endsWith(command_line_usage())) << wrong.err.toStdString();
    }
}

TEST(CommandLineProgram, ABadCaptureFilterIsRefusedWithLibpcapsMessageBeforeAnyWindow) {
    const CommandLine good = parse({"--filter", "udp port 53"});
    ASSERT_EQ(good.command, StartupCommand::OpenWindow) << good.error.toStdString();
    EXPECT_EQ(good.options.capture_filter, QStringLiteral("udp port 53"));
    EXPECT_TRUE(good.options.changes_live_capture());
    EXPECT_FALSE(parse({}).options.capture_filter);

    // No display: had a window been opened, Qt would have aborted instead.
    const struct {
        const char* expression;
        const char* message;
    } bad[] = {{"tcp and", "kestrune: --filter: can't parse filter expression: syntax error\n"},
               {"udp port 99999", "kestrune: --filter: illegal port number 99999 > 65535\n"},
               {"", "kestrune: --filter needs a value\n"}};
    // The expected text is matched as a prefix, since the usage text may follow the reason. The
    // line break at the end of each expected message still makes sure that nothing is added to the
    // reason itself.
    for (const auto& c : bad) {
        SCOPED_TRACE(c.expression);
        const ProgramRun run = run_kestrune({"--filter", c.expression});
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.err.startsWith(QString::fromLatin1(c.message))) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
    // One that compiled for minutes into gigabytes is refused as too costly, within the check's bounds.
    const ProgramRun costly = run_kestrune({"--filter", costly_capture_filter(64 * 1024)});
    // The message is matched up to "more than " so that the test does not depend on the size of
    // the bound. The output shown on failure is cut to 200 characters.
    EXPECT_EQ(costly.status, 2);
    EXPECT_TRUE(costly.err.startsWith("kestrune: --filter: too costly to compile: more than "))
        << costly.err.left(200).toStdString();
}

TEST(CommandLineProgram, ABadDisplayFilterEndsWithTheEnginesReasonBeforeAnyWindow) {
    EXPECT_EQ(parse({"-Y", "tcp.port == 443"}).options.display_filter, QStringLiteral("tcp.port == 443"));
    EXPECT_EQ(parse({"--display-filter=udp"}).options.display_filter, QStringLiteral("udp"));
    EXPECT_EQ(parse({"-Y", ""}).command, StartupCommand::OpenWindow) << "an empty filter, as an empty bar";
    EXPECT_FALSE(parse({}).options.display_filter);
    // In the second row the filter is 11 characters long, so column 12 is the place just past its
    // end, where the value should have stood. The first row also names a file, yet the filter's
    // error is what the program tells. Unlike --filter, which refuses an empty expression, -Y
    // takes one, so no such row appears here.
    const struct {
        QStringList arguments;
        const char* message;
    } bad[] = {{{"-Y", "tcp.prot == 1", "a.pcap"}, "kestrune: --display-filter: tcp.prot: unknown field\n"},
               {{"--display-filter", "tcp.port =="}, "kestrune: --display-filter: expected a value after == at column 12\n"},
               {{"-Y"}, "kestrune: Missing value after '-Y'.\n"}};
    for (const auto& c : bad) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const ProgramRun run = run_kestrune(c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.err.startsWith(QString::fromLatin1(c.message))) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
}

// --remote values go to START as targets; one that ssh could take for an
// option, or a shell for more than a name, ends the program before any ssh
// (or window) runs: a ProxyCommand that ran would leave its file.
TEST(CommandLineProgram, RemoteTargetsAndRefusedHostsBeforeAnySshRuns) {
    const CommandLine good = parse({"--remote", "ops@kr-a:eth0", "--remote=[2001:db8::2]", "--filter", "udp"});
    ASSERT_EQ(good.command, StartupCommand::OpenWindow) << good.error.toStdString();
    ASSERT_EQ(good.options.remotes.size(), 2u);
    // The fields are user, host and interface, in that order. In the second target the brackets
    // keep the address's colons apart from the one that introduces an interface, and they are gone
    // from the stored host.
    EXPECT_EQ(good.options.remotes[0], (RemoteTarget{QStringLiteral("ops"), "kr-a", QStringLiteral("eth0")}));
    EXPECT_EQ(good.options.remotes[1], (RemoteTarget{{}, "2001:db8::2", {}}));
    EXPECT_TRUE(good.options.changes_live_capture());

    // The file named here would be created by the touch command in several of the rows. It is
    // looked for once, after all rows have run, so a command that ran in any of them shows up.
    QTemporaryDir dir;
    const QString proof = dir.filePath("proxy-ran");
    // The option is tried as a separate value, after an equals sign, and behind a user name in the
    // second of two targets, so checking the start of the whole text or the first target alone
    // would not do. The last two rows name an ordinary host: they are refused because --remote
    // does not go together with --interface or --write.
    const QStringList refused[] = {
        {"--remote", "-oProxyCommand=touch " + proof},
        {"--remote=-oProxyCommand=touch " + proof},
        {"--remote", "kr-a", "--remote", "ops@-oProxyCommand=touch " + proof},
        {"--remote", "'kr-a'"},
        {"--remote", "kr-a:eth0;touch " + proof},
        {"--remote", "kr-a", "--interface", "eth0"},
        {"--remote", "kr-a", "--write", dir.filePath("out.pcap")},
    };
    for (const QStringList& arguments : refused) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        EXPECT_EQ(parse(arguments).command, StartupCommand::UsageError);
        const ProgramRun run = run_kestrune(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.err.startsWith("kestrune: --")) << run.err.toStdString();
    }
    EXPECT_FALSE(QFile::exists(proof));
}

// Runs against the real interfaces of the machine, so it asks for little: a loopback named lo with
// its usual address. Whether there is a default depends on the machine, and both cases are allowed
// for.
TEST(CommandLineProgram, ListInterfacesMarksTheDefault) {
    const ProgramRun list = run_kestrune({"--list-interfaces"});
    EXPECT_EQ(list.status, 0) << list.err.toStdString();
    EXPECT_TRUE(list.out.contains(QRegularExpression("^lo\\b", QRegularExpression::MultilineOption)))
        << list.out.toStdString();
    EXPECT_TRUE(list.out.contains("127.0.0.1/8")) << list.out.toStdString();
    // The name is escaped because an interface name may hold characters that mean something in a
    // pattern, such as the dot in "eth0.100". The count below then makes sure that no second
    // interface carries the mark.
    if (const auto chosen = default_capture_interface()) {
        EXPECT_TRUE(list.out.contains(QRegularExpression("^" + QRegularExpression::escape(*chosen) + " \\(default\\)$",
                                                         QRegularExpression::MultilineOption)))
            << list.out.toStdString();
    }
    EXPECT_EQ(list.out.count(" (default)\n"), default_capture_interface() ? 1 : 0);
}

// --- the interface list --------------------------------------------------------

sockaddr_in ipv4(const char* text) {
    // Zeroed first, so port and padding hold no stray values. The tests use the same helper for
    // addresses and for netmasks, since a mask comes in the same structure.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, text, &a.sin_addr);
    return a;
}

sockaddr_in6 ipv6(const char* text) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    inet_pton(AF_INET6, text, &a.sin6_addr);
    return a;
}

// Gives the generic pointer that the socket structures are passed as. It points into the argument
// itself, so with a temporary, as in any(ipv4("...")), it is valid until the end of the full
// expression: good for use inside the call, not for keeping in a variable.
const sockaddr* any(const auto& address) { return reinterpret_cast<const sockaddr*>(&address); }

TEST(InterfaceList, AddressesWithTheirPrefixes) {
    const auto address = ipv4("198.51.100.7");
    // A mask of leading ones is shown as their count. A mask of all zeros is a real prefix and
    // gives "/0", while a missing mask, one with gaps or one of another address family leaves the
    // address bare.
    EXPECT_EQ(interface_address_text(any(address), any(ipv4("255.255.255.0"))), "198.51.100.7/24");
    EXPECT_EQ(interface_address_text(any(address), any(ipv4("255.255.255.255"))), "198.51.100.7/32");
    EXPECT_EQ(interface_address_text(any(address), any(ipv4("0.0.0.0"))), "198.51.100.7/0");
    EXPECT_EQ(interface_address_text(any(address), any(ipv4("255.0.255.0"))), "198.51.100.7") << "not contiguous";
    EXPECT_EQ(interface_address_text(any(address), nullptr), "198.51.100.7");
    EXPECT_EQ(interface_address_text(any(address), any(ipv6("ffff::"))), "198.51.100.7") << "another family";
    EXPECT_EQ(interface_address_text(any(ipv6("2001:db8::1")), any(ipv6("ffff:ffff:ffff:ffff::"))), "2001:db8::1/64");
    // Three full groups give 48 bits and ff80 adds nine more, hence /57: the count has to work
    // within a byte and not just by whole groups. In the next line fffe ends in a zero bit and
    // 8000 starts with a one, so the ones have a gap and no prefix is shown.
    EXPECT_EQ(interface_address_text(any(ipv6("2001:db8::1")), any(ipv6("ffff:ffff:ffff:ff80::"))), "2001:db8::1/57");
    EXPECT_EQ(interface_address_text(any(ipv6("2001:db8::1")), any(ipv6("ffff:ffff:ffff:fffe:8000::"))), "2001:db8::1");

    // A link-layer address carries its own length, and the text follows it: six bytes give the
    // usual six pairs. The structure is zeroed, so the bytes beyond the copied ones are defined
    // when a longer length is claimed below.
    sockaddr_ll link{};
    link.sll_family = AF_PACKET;
    link.sll_halen = 6;
    const unsigned char mac[] = {0x02, 0x00, 0x5e, 0x10, 0xab, 0x01};
    std::copy(std::begin(mac), std::end(mac), link.sll_addr);
    EXPECT_EQ(interface_address_text(any(link), nullptr), "02:00:5e:10:ab:01");
    link.sll_halen = 200;  // more than the field holds: only what it holds
    // The address field of sockaddr_ll has room for eight bytes, and eight pairs are joined by
    // seven colons. Taking the stated 200 at its word would read past the structure.
    EXPECT_EQ(interface_address_text(any(link), nullptr).count(':'), 7);
    link.sll_halen = 0;
    EXPECT_EQ(interface_address_text(any(link), nullptr), "");

    sockaddr other{};
    other.sa_family = AF_UNIX;
    EXPECT_EQ(interface_address_text(&other, nullptr), "");
    EXPECT_EQ(interface_address_text(nullptr, nullptr), "");
}

TEST(InterfaceList, OneBlockPerInterfaceWithTheDefaultMarked) {
    const std::vector<CaptureInterface> interfaces = {
        {"eth0", "", PCAP_IF_UP | PCAP_IF_RUNNING | PCAP_IF_CONNECTION_STATUS_CONNECTED,
         {"198.51.100.7/24", "2001:db8::7/64"}},
        {"any", "Pseudo-device that captures on all interfaces", PCAP_IF_UP | PCAP_IF_RUNNING |
                                                                     PCAP_IF_CONNECTION_STATUS_NOT_APPLICABLE, {}},
        {"wlan0", "", PCAP_IF_WIRELESS | PCAP_IF_CONNECTION_STATUS_DISCONNECTED, {}},
        {"nflog", "", 0, {}},
    };
    // A line appears just when it has something to say: an empty description, no addresses or no
    // nameable state leave theirs out, so nflog is a bare name. The connection status is a two-bit
    // field and not two flags: "not applicable" has both bits set, and testing them one by one
    // would call the "any" device connected and disconnected at once.
    EXPECT_EQ(interface_list_text(interfaces, QStringLiteral("eth0")),
              "eth0 (default)\n"
              "    state: up, running, connected\n"
              "    addresses: 198.51.100.7/24, 2001:db8::7/64\n"
              "any\n"
              "    description: Pseudo-device that captures on all interfaces\n"
              "    state: up, running\n"
              "wlan0\n"
              "    state: wireless, disconnected\n"
              "nflog\n");
    EXPECT_FALSE(interface_list_text(interfaces, std::nullopt).contains("(default)"));
    // The words come in the function's own order, with "up" first; the flags are OR-ed together,
    // so the order they are written in here carries nothing. A status of unknown is zero and adds
    // no word.
    EXPECT_EQ(interface_state_text(PCAP_IF_LOOPBACK | PCAP_IF_UP), "up, loopback");
}

// --- capture times --------------------------------------------------------------

class CaptureTimes : public ::testing::Test {
protected:
    void SetUp() override {
        // Keeps the caller's zone for the end of the test. qgetenv gives a null array when the
        // variable is unset and an empty one when it is set to nothing; TearDown needs that
        // difference, because an unset TZ means the system's zone and an empty one means UTC.
        saved_ = qgetenv("TZ");
        set_zone("UTC0");
    }
    void TearDown() override {
        if (saved_.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", saved_);
        // The C library keeps its own copy of the zone, so changing the variable is not enough:
        // without this call, later tests in the same process could still work in the zone set
        // here.
        tzset();
    }
    static void set_zone(const char* zone) {
        qputenv("TZ", zone);
        tzset();
    }
    static QString text(qint64 seconds, qint64 micros) { return packet_time_text(time_stamp_of({seconds, micros})); }
    QByteArray saved_;
};

// 1700000000 is 22:13:20 in UTC. Digits below the millisecond are cut and not rounded, so 999999
// microseconds stay at .999 and do not move the second. Microseconds of a million or more are
// carried: 4294967295 of them are 1 h 11 min 34.967 s, which gives 23:24:54.967. One microsecond
// before the epoch has to round down to the day before, not toward zero.
TEST_F(CaptureTimes, LocalTimeOfTheStampWithMillisecondsTruncated) {
    EXPECT_EQ(text(0, 0), "00:00:00.000");
    EXPECT_EQ(text(1700000000, 123999), "22:13:20.123");
    EXPECT_EQ(text(1700000000, 999999), "22:13:20.999");
    EXPECT_EQ(text(1700000000, 1000000), "22:13:21.000") << "a whole second carries";
    EXPECT_EQ(text(1700000000, 4294967295LL), "23:24:54.967") << "the largest 32-bit microseconds";
    EXPECT_EQ(text(0, -1), "23:59:59.999") << "before the epoch";
    EXPECT_EQ(text(-86400LL * 365 * 100, 0), "00:00:00.000");
    // Beyond the calendar: still a time of day, never an empty text.
    EXPECT_EQ(text(std::numeric_limits<qint64>::max(), 999999).size(), 12);
    // Such a number of seconds does not fit in 64 bits once it is turned into milliseconds, so no
    // particular time is expected. What is checked is the shape, the 12 characters of
    // hh:mm:ss.zzz.
    EXPECT_EQ(text(std::numeric_limits<qint64>::min(), -999999).size(), 12);
    EXPECT_EQ(text(std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max()).size(), 12);

    // In a POSIX zone text the sign counts westward, the reverse of the usual notation.
    // "KTZ-05:45" is therefore 5:45 ahead of UTC and turns 22:13:20 into 03:58:20 of the next day,
    // and "WTZ+10" is ten hours behind it, giving 12:13:20.
    set_zone("KTZ-05:45");
    EXPECT_EQ(text(1700000000, 123999), "03:58:20.123");
    set_zone("WTZ+10");
    EXPECT_EQ(text(1700000000, 0), "12:13:20.000");
}

// A frame that carries its capture time is stamped with it; a live one
// (none) with the clock.
TEST_F(CaptureTimes, AFileFrameIsStampedWithItsOwnTimeALiveOneWithTheClock) {
    // The process number in the name keeps test programs that run at the same time from
    // overwriting each other's file.
    const QString dir_path = QDir::tempPath() + QStringLiteral("/kestrune-times-%1.pcap").arg(getpid());
    std::vector<FileFrame> frames = sample_file_frames();
    frames.resize(1);
    frames[0].seconds = 1700000000;
    frames[0].microseconds = 456000;
    ASSERT_TRUE(write_file(dir_path, classic_pcap(frames)));
    PcapFileReader reader(dir_path);
    ASSERT_TRUE(reader.is_open()) << reader.error().toStdString();
    DecodeOptions options;
    // A clock that stands still at 4000 cannot give 22:13:20.456, so that text proves that the
    // time came from the frame and that the clock was passed over.
    options.clock = [] { return qint64(4000); };
    QStringList times;
    // read_all returns an error text when the reading broke off and nothing when it reached the
    // end, which is why success is an expectation of false.
    EXPECT_FALSE(reader.read_all([&](const CapturedFrame& frame) {
        EXPECT_TRUE(frame.capture_time().has_value());
        const DecodeOutcome outcome = decode_frame(frame, options);
        times << packet_time_text(std::get<PacketEvent>(outcome).time);
    }));
    EXPECT_EQ(times, QStringList{"22:13:20.456"});
    EXPECT_EQ(reader.frames_read(), 1);
    QFile::remove(dir_path);
}

// Every frame read from a file reaches the decoding with the recipe of its
// layer dump, as a live frame does, so the window holds its bytes only.
TEST(FileFrames, CarryTheirLayerDumpsRecipe) {
    const QString path = QDir::tempPath() + QStringLiteral("/kestrune-recipe-%1.pcap").arg(getpid());
    const std::vector<FileFrame> frames = sample_file_frames();
    ASSERT_TRUE(write_file(path, classic_pcap(frames)));
    PcapFileReader reader(path);
    ASSERT_TRUE(reader.is_open()) << reader.error().toStdString();
    std::size_t n = 0;
    EXPECT_FALSE(reader.read_all([&](const CapturedFrame& frame) {
        // Guards the indexing in the next line. Inside the lambda a failed ASSERT leaves the
        // lambda and not the test, so the reader would go on with the next frame; the count after
        // the loop catches a file with too few frames.
        ASSERT_LT(n, frames.size());
        const QByteArray& bytes = frames[n++].bytes;
        const LayerDumpSource source = frame.layer_dump_source();
        ASSERT_TRUE(source);
        EXPECT_EQ(source.link_type, reader.link_type());
        EXPECT_EQ(source.wire_length, bytes.size());
        // The recipe is enough by itself: run on the stored bytes with the link type and the
        // length on the wire, it has to give the very text that the frame makes. That is what
        // allows the event to hold bytes and recipe in place of the finished dump.
        EXPECT_EQ(source.make(source.link_type, bytes, source.wire_length), frame.layer_dump());
        const PacketEvent event = std::get<PacketEvent>(decode_frame(frame, {}));
        EXPECT_EQ(event.layers_source, source);
        EXPECT_TRUE(event.payload() == PacketPayload(bytes, source)) << "held with its dump as text";
    }));
    EXPECT_EQ(n, frames.size());
    QFile::remove(path);
}

// The reader's count of bytes passed, for the window's progress bar: it grows
// with every frame and ends at the file's size (a pcapng file's section and
// interface blocks aside).
TEST(CaptureFileBytesRead, GrowWithEveryFrameUpToTheFileSize) {
    struct Case {
        const char* name;
        QByteArray contents;
        qint64 uncounted;  // the leading blocks of a pcapng file
    };
    const std::vector<FileFrame> frames = sample_file_frames();
    // The 48 bytes are a section header block of 28 and an interface description block of 20, both
    // without options. The classic file has nothing to leave out, so its count has to reach the
    // full size, header included.
    const Case cases[] = {{"classic.pcap", classic_pcap(frames), 0}, {"frames.pcapng", pcapng(frames), 48}};
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromUtf8(c.name));
        ASSERT_TRUE(write_file(path, c.contents));
        PcapFileReader reader(path);
        ASSERT_TRUE(reader.is_open()) << reader.error().toStdString();
        std::vector<qint64> seen;
        EXPECT_FALSE(reader.read_raw([&](const RawFrame&) { seen.push_back(reader.bytes_read()); }));
        ASSERT_EQ(seen.size(), frames.size());
        // Sorted and without equal neighbours means strictly growing. Sorting alone would also
        // accept a count that stands still for several frames and then jumps.
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()) &&
                    std::adjacent_find(seen.begin(), seen.end()) == seen.end());
        EXPECT_EQ(reader.bytes_read() + c.uncounted, c.contents.size());
    }
}

// --- the --write file -------------------------------------------------------------

struct WrittenFrame {
    QByteArray bytes;
    qint64 wire_length;
    CaptureTime time;
};

// Returns what could be read even when the file breaks off later, with the reason in `error`. The
// text is left alone on success, so it has to be empty beforehand to mean anything. Without
// `error`, a file that cannot be opened looks the same as one with no frames.
std::vector<WrittenFrame> read_back(const QString& path, QString* error = nullptr) {
    std::vector<WrittenFrame> frames;
    PcapFileReader reader(path);
    if (!reader.is_open()) {
        if (error) *error = reader.error();
        return frames;
    }
    const auto broken = reader.read_all([&](const CapturedFrame& f) {
        frames.push_back({f.bytes(), f.length(), *f.capture_time()});
    });
    if (broken && error) *error = *broken;
    return frames;
}

class FrameWriter : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QStringList failures;
    // The handler holds a pointer to the fixture and adds to its list. The writers are local to
    // the test bodies, so they are gone before the fixture is.
    PcapFrameWriter::FailureHandler record() {
        return [this](const QString& m) { failures << m; };
    }
    // `wire` is the frame's length on the network and may exceed the bytes handed over, as with a
    // frame cut by the snapshot length. The fixed quarter of a second lets a test see that the
    // microseconds survive the file.
    static void write_frame(PcapFrameWriter& writer, const QByteArray& bytes, quint32 wire, long seconds) {
        pcap_pkthdr header{};
        header.ts.tv_sec = seconds;
        header.ts.tv_usec = 250000;
        header.caplen = bpf_u_int32(bytes.size());
        header.len = wire;
        writer.frame(header, reinterpret_cast<const unsigned char*>(bytes.constData()));
    }
};

TEST_F(FrameWriter, EveryFrameAsReadAndLaterRunsAppend) {
    const QString path = dir.filePath("out.pcap");
    const std::vector<FileFrame> sample = sample_file_frames();
    {
        PcapFrameWriter writer(path, record());
        writer.begin(DLT_EN10MB, 262144);
        write_frame(writer, sample[0].bytes, quint32(sample[0].bytes.size()), 1700000000);
        write_frame(writer, sample[1].bytes.left(20), 1514, 1700000001);  // cut by the snapshot length
        writer.end();
        // Complete on disk at the end of the run, before the writer goes.
        std::vector<WrittenFrame> first = read_back(path);
        // The file is read here while its writer still exists. The writer's hold on the file keeps
        // other writers out but not readers.
        ASSERT_EQ(first.size(), 2u);
        // A second begin on the same writer continues the file without another file header; a
        // header in the middle would be read as a broken record, and the error check below would
        // catch it.
        writer.begin(DLT_EN10MB, 262144);
        write_frame(writer, sample[2].bytes, quint32(sample[2].bytes.size()), 1700000002);
        writer.end();
    }
    QString error;
    const std::vector<WrittenFrame> frames = read_back(path, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].bytes, sample[0].bytes);
    EXPECT_EQ(frames[1].bytes, sample[1].bytes.left(20));
    EXPECT_EQ(frames[1].wire_length, 1514);
    EXPECT_EQ(frames[2].bytes, sample[2].bytes);
    EXPECT_EQ(frames[2].time.seconds, 1700000002);
    EXPECT_EQ(frames[2].time.microseconds, 250000);
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();

    // A new program starts the file afresh.
    PcapFrameWriter again(path, record());
    again.begin(DLT_EN10MB, 262144);
    write_frame(again, sample[3].bytes, quint32(sample[3].bytes.size()), 1700000003);
    again.end();
    // One frame and not four: a new writer empties the file at its first run. The earlier writer
    // ended with its block, so it no longer holds the file at this point.
    EXPECT_EQ(read_back(path).size(), 1u);

    // tshark, a peer, reads the file as written.
    if (QStandardPaths::findExecutable("tshark").isEmpty()) GTEST_SKIP() << "tshark not installed";
    QProcess tshark;
    tshark.start("tshark", {"-r", path, "-T", "fields", "-e", "frame.len", "-e", "ipv6.src"});
    ASSERT_TRUE(tshark.waitForFinished(kEventWaitMs));
    EXPECT_EQ(tshark.exitCode(), 0) << tshark.readAllStandardError().toStdString();
    // The frame is the IPv6 SYN: 14 bytes of Ethernet, 40 of IPv6 and 20 of TCP make 74. The tab
    // separates the two fields that tshark was asked for.
    EXPECT_EQ(QString::fromUtf8(tshark.readAllStandardOutput()).trimmed(), "74\t2001:db8::2");
}

TEST_F(FrameWriter, AWriteFailureIsToldOnceARunAndTheRunGoesOn) {
    if (!QFile::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // The device opens like a file and answers writes with "no space left", so the error comes
    // without filling a disk.
    PcapFrameWriter writer("/dev/full", record());
    writer.begin(DLT_EN10MB, 262144);
    // A hundred frames of 1500 bytes are far more than a stream buffers, so the error comes up
    // during the run with many frames still to come. Each of those could raise it again; one
    // message for the run is what is expected.
    const QByteArray frame(1500, 'x');
    for (int i = 0; i < 100; ++i) write_frame(writer, frame, 1500, 1700000000 + i);
    writer.end();
    EXPECT_EQ(failures, QStringList{"capture file error: /dev/full: No space left on device"});
    // The next run tries again, and tells its own failure once.
    writer.begin(DLT_EN10MB, 262144);
    for (int i = 0; i < 100; ++i) write_frame(writer, frame, 1500, 1700000000 + i);
    writer.end();
    EXPECT_EQ(failures.size(), 2);
    EXPECT_TRUE(failures[1].startsWith("capture file error: ")) << failures[1].toStdString();
}

// A frame of `size` bytes that tells which one it is.
QByteArray numbered_frame(int number, int size) {
    // The number is split over the bytes: the first holds its high byte and the rest its low byte.
    // 1000 is 0x03E8, so that frame is 03 followed by E8 throughout. Numbers up to 65535 stay
    // distinct as long as the frame has at least two bytes.
    QByteArray frame(size, char(number));
    frame[0] = char(number >> 8);
    return frame;
}

// What the peers make of the file: every frame, no complaint.
void expect_peers_read(const QString& path, std::size_t frames) {
    // Each tool is used if it is installed and passed over if not, without skipping the calling
    // test, whose own checks go on either way.
    if (!QStandardPaths::findExecutable("tshark").isEmpty()) {
        const CommandOutcome tshark = run_command("tshark",
                                                  {"-r", path, "-T", "fields", "-e", "frame.number"}, 30000);
        EXPECT_EQ(tshark.exit_code, 0) << tshark.output.toStdString();
        // Its output and its warnings ("Running as user root") come merged.
        const QStringList numbers = tshark.output.split('\n').filter(QRegularExpression("^\\d+$"));
        EXPECT_EQ(numbers.size(), qsizetype(frames)) << tshark.output.toStdString();
    }
    if (!QStandardPaths::findExecutable("capinfos").isEmpty()) {
        // -c asks for the packet count and -M for plain numbers, which the pattern below relies
        // on. The white space after the number keeps a count of 12 from matching 120.
        const CommandOutcome capinfos = run_command("capinfos", {"-c", "-M", path}, 30000);
        EXPECT_EQ(capinfos.exit_code, 0) << capinfos.output.toStdString();
        EXPECT_TRUE(capinfos.output.contains(
            QRegularExpression("Number of packets:\\s+" + QString::number(frames) + "\\s")))
            << capinfos.output.toStdString();
    }
}

// A disk that fills up during a run: the write that failed may have put part
// of a frame at the file's end, and the file is cut back to its last whole
// frame. It stays readable, and the next run, once there is room again,
// appends after that frame.
TEST_F(FrameWriter, AFullDiskLeavesTheFileEndingWithItsLastWholeFrame) {
    // Full before the run's first flush of its own, and after several.
    for (const int kilobytes : {64, 512}) {
        SCOPED_TRACE(kilobytes);
        failures.clear();
        SmallFileSystem disk(dir.filePath("disk%1").arg(kilobytes), kilobytes);
        // Without a small file system there is nothing to test here. The skip leaves the whole
        // test, so the second size is not tried either.
        if (!disk.failure().isEmpty()) GTEST_SKIP() << disk.failure().toStdString();
        // Room that the test gives back after the failure.
        ASSERT_EQ(disk.write_file("spare", 24 * 1024), 24 * 1024);
        const QString path = disk.file_path("run.pcap");
        const int size = 1000;  // not a divisor of the stream's 4 KiB writes: a frame is cut
        PcapFrameWriter writer(path, record());
        writer.begin(DLT_EN10MB, 262144);
        int handed = 0;
        // Stops at the first failure that is told. The limit of 1000 only ends the loop if none
        // comes: that many frames of 1016 bytes are about a megabyte, more than either disk holds.
        for (; failures.isEmpty() && handed < 1000; ++handed)
            write_frame(writer, numbered_frame(handed, size), size, 1700000000 + handed);
        writer.end();
        ASSERT_EQ(failures, QStringList{"capture file error: " + path + ": No space left on device"});

        QString error;
        std::vector<WrittenFrame> frames = read_back(path, &error);
        EXPECT_TRUE(error.isEmpty()) << "the file ends in part of a frame: " << error.toStdString();
        const std::size_t whole = frames.size();
        ASSERT_GT(whole, 0u);
        // At least the frame during which the failure came is missing. Frames that were still
        // buffered may be lost as well, so the exact number is not fixed.
        ASSERT_LT(whole, std::size_t(handed));
        // 24 bytes of file header, then 16 bytes of record header and the data for each frame: ten
        // frames would make 24 + 10 * 1016 = 10184. A single byte more would mean that part of a
        // cut frame was left behind.
        EXPECT_EQ(QFileInfo(path).size(), 24 + qint64(whole) * (16 + size));
        for (std::size_t i = 0; i < whole; ++i)
            ASSERT_EQ(frames[i].bytes, numbered_frame(int(i), size)) << "frame " << i;
        expect_peers_read(path, whole);

        // Room again: the next run appends after the last whole frame.
        ASSERT_TRUE(QFile::remove(disk.file_path("spare")));
        writer.begin(DLT_EN10MB, 262144);
        for (int i = 0; i < 5; ++i) write_frame(writer, numbered_frame(1000 + i, size), size, 1700001000 + i);
        writer.end();
        // The list was not cleared after the failure, so one entry means that the second run added
        // none.
        EXPECT_EQ(failures.size(), 1) << failures.join('\n').toStdString();
        frames = read_back(path, &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        ASSERT_EQ(frames.size(), whole + 5);
        // The new frames are numbered from 1000, above the numbers of the first run. Frame 1000
        // right behind the last whole one shows that nothing was overwritten and nothing left
        // between them.
        EXPECT_EQ(frames[whole].bytes, numbered_frame(1000, size));
        EXPECT_EQ(frames.back().bytes, numbered_frame(1004, size));
        expect_peers_read(path, whole + 5);
    }
}

// A disk already full at START: not even the file header fits. The file is
// left empty, and the next run, with room, writes the header and its frames.
TEST_F(FrameWriter, AFullDiskAtStartLeavesAnEmptyFileTheNextRunBegins) {
    SmallFileSystem disk(dir.filePath("disk"), 16);
    if (!disk.failure().isEmpty()) GTEST_SKIP() << disk.failure().toStdString();
    ASSERT_GT(disk.fill("filler"), 0);
    const QString path = disk.file_path("run.pcap");
    PcapFrameWriter writer(path, record());
    writer.begin(DLT_EN10MB, 262144);
    // Handed over although begin has already failed. The writer has to drop it quietly, since the
    // run's one message has been told.
    write_frame(writer, numbered_frame(1, 100), 100, 1700000000);
    writer.end();
    ASSERT_EQ(failures, QStringList{"capture file error: " + path + ": No space left on device"});
    // Not even part of the header may stay. The next run sees an empty file and writes a header; a
    // few leftover bytes would stand in front of it and make the file unreadable.
    EXPECT_EQ(QFileInfo(path).size(), 0);

    ASSERT_TRUE(QFile::remove(disk.file_path("filler")));
    writer.begin(DLT_EN10MB, 262144);
    write_frame(writer, numbered_frame(2, 100), 100, 1700000001);
    writer.end();
    EXPECT_EQ(failures.size(), 1) << failures.join('\n').toStdString();
    QString error;
    const std::vector<WrittenFrame> frames = read_back(path, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].bytes, numbered_frame(2, 100));
}

// The file on disk is what a program killed at that moment (SIGKILL, a
// crash) leaves behind: after every frame it must read to its last whole
// frame, whatever the frames' sizes against the writes' sizes.
TEST_F(FrameWriter, TheFileOnDiskEndsWithAWholeFrameAfterEveryFrame) {
    const QString path = dir.filePath("out.pcap");
    PcapFrameWriter writer(path, record());
    writer.begin(DLT_EN10MB, 262144);
    // Sizes on both sides of the stream's block size, from 3 bytes to 65535. There are seven of
    // them, so the boundaries between frames fall at ever different places against the boundaries
    // of the writes.
    const int sizes[] = {60, 1000, 1514, 9000, 3, 65535, 333};
    qint64 grew = 0;
    for (int i = 0; i < 200; ++i) {
        const int size = sizes[i % std::size(sizes)];
        write_frame(writer, numbered_frame(i, size), quint32(size), 1700000000 + i);
        // Taken before the read and put into the failure message, where it tells how far the file
        // had got.
        const qint64 size_on_disk = QFileInfo(path).size();
        QString error;
        const std::vector<WrittenFrame> frames = read_back(path, &error);
        ASSERT_TRUE(error.isEmpty()) << "after frame " << i << " (" << size_on_disk
                                     << " bytes on disk): " << error.toStdString();
        // Adds one for each round in which the file holds more than its 24-byte header. A writer
        // that kept everything until end() would pass the checks on whole frames with an empty
        // capture; the count after the loop rules that out.
        grew += size_on_disk > 24;
        for (std::size_t n = 0; n < frames.size(); ++n)
            ASSERT_EQ(frames[n].bytes, numbered_frame(int(n), sizes[n % std::size(sizes)])) << "frame " << n;
    }
    EXPECT_GT(grew, 100) << "the frames reach the file as the run goes, not only at its end";
    writer.end();
    EXPECT_EQ(read_back(path).size(), 200u);
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
}

// A second program writing the same file would start it afresh under the
// first one's frames, or mix its own into them: it is refused before it
// changes a byte, and told who holds the file, until the first lets go.
TEST_F(FrameWriter, ASecondWriterOfTheFileIsToldWhoHoldsItAndChangesNothing) {
    const QString path = dir.filePath("shared.pcap");
    // Held by a pointer so that the test can let this writer go halfway through and see the file
    // become free.
    auto first = std::make_unique<PcapFrameWriter>(path, record());
    first->begin(DLT_EN10MB, 262144);
    write_frame(*first, numbered_frame(1, 100), 100, 1700000000);
    // Ends the run but not the hold on the file: the second writer is refused between two runs of
    // the first, when nothing is being written.
    first->end();
    const qint64 size = QFileInfo(path).size();

    // Both writers live in this one process, so the holder to be named is the test itself. This
    // works because a flock lock belongs to the opened file and not to the process: two separate
    // openings conflict here just as those of two programs do. The name in comm ends with a line
    // break, hence the trimming.
    QFile comm("/proc/self/comm");
    ASSERT_TRUE(comm.open(QIODevice::ReadOnly));
    const QString us = QStringLiteral("process %1 (%2) is writing it already")
                           .arg(getpid())
                           .arg(QString::fromLocal8Bit(comm.readAll().trimmed()));
    PcapFrameWriter second(path, record());
    second.begin(DLT_EN10MB, 262144);
    write_frame(second, numbered_frame(2, 100), 100, 1700000001);
    second.end();
    ASSERT_EQ(failures, QStringList{"capture file error: " + path + ": " + us});
    EXPECT_EQ(QFileInfo(path).size(), size) << "the refused writer changed the file";

    // The holder goes on appending; once it has gone, the other one may
    // begin the file afresh, as its first run does.
    first->begin(DLT_EN10MB, 262144);
    write_frame(*first, numbered_frame(3, 100), 100, 1700000002);
    first->end();
    EXPECT_EQ(read_back(path).size(), 2u);
    first.reset();
    failures.clear();
    // The refused writer is used again without being rebuilt: each begin tries for the file anew.
    // As its first successful run, it starts the file afresh, so frame 4 stands alone afterwards.
    second.begin(DLT_EN10MB, 262144);
    write_frame(second, numbered_frame(4, 100), 100, 1700000003);
    second.end();
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
    const std::vector<WrittenFrame> frames = read_back(path);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].bytes, numbered_frame(4, 100));
}

// "-" is standard output, as libpcap has it: one stream, its header once,
// the frames of every run after it.
TEST_F(FrameWriter, DashIsStandardOutputOneStreamForEveryRun) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // Text still buffered for standard output would otherwise be flushed into the pipe and stand
    // in front of the capture's header.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    ASSERT_GE(dup2(ends[1], STDOUT_FILENO), 0);
    ::close(ends[1]);
    {
        PcapFrameWriter writer("-", record());
        // Nothing reads the pipe until both runs are over, so all of it has to fit in the pipe's
        // buffer: 24 bytes of header and two records of 116 make 256. With many more frames the
        // writer would block here for good.
        for (int run = 0; run < 2; ++run) {
            writer.begin(DLT_EN10MB, 262144);
            write_frame(writer, numbered_frame(run, 100), 100, 1700000000 + run);
            writer.end();
        }
    }
    // Puts the real standard output back and, by that, closes the last writing end of the pipe,
    // the writer having gone with its block. While one stays open, the reader below would wait for
    // more data and never see the end.
    dup2(saved, STDOUT_FILENO);
    ::close(saved);
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
    // Read as a capture stream is read: the pipe's end, its header and every frame.
    PcapFileReader reader(::fdopen(ends[0], "rb"));
    ASSERT_TRUE(reader.is_open()) << reader.error().toStdString();
    QByteArrayList frames;
    const auto broken = reader.read_all([&](const CapturedFrame& f) { frames << f.bytes(); });
    EXPECT_FALSE(broken) << broken->toStdString();
    EXPECT_EQ(frames, QByteArrayList({numbered_frame(0, 100), numbered_frame(1, 100)}));
}

TEST(CaptureFileLock, TheHolderIsTheFlockLineOfTheFile) {
    // The kernel prints the device numbers in hexadecimal, so this one appears as fd:01, followed
    // by the inode in decimal.
    const dev_t device = makedev(0xfd, 0x01);
    const QByteArray ours = "2: FLOCK  ADVISORY  WRITE 4242 fd:01:131090 0 EOF\n";
    // Locks of other kinds on the same file do not count, nor does a waiter, marked by an arrow.
    // The third row sets two traps: 1310900 begins with the wanted 131090, so inodes have to be
    // compared whole, and process 6 is found although its device number differs. A line that ends
    // before its process number gives no holder.
    const struct {
        const char* name;
        QByteArray locks;
        std::optional<long> holder;
    } cases[] = {
        {"its line", "1: POSIX  ADVISORY  WRITE 77 fd:01:131090 0 EOF\n" + ours, 4242},
        {"a waiter's line is no holder", "2: -> FLOCK  ADVISORY  WRITE 99 fd:01:131090 0 EOF\n" + ours, 4242},
        {"the same inode on another device number (btrfs), and another inode", "1: FLOCK  ADVISORY  WRITE 5 fd:01:1310900 0 EOF\n3: FLOCK  ADVISORY  WRITE 6 fd:02:131090 0 EOF\n", 6},
        {"none", "1: FLOCK  ADVISORY  WRITE 5 08:01:77 0 EOF\n1: OFDLCK ADVISORY  WRITE -1 fd:01:131090 0 EOF\n", std::nullopt},
        {"cut short", "1: FLOCK ADVISORY WRITE", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(flock_holder(c.locks, device, 131090), c.holder);
    }
}

TEST_F(FrameWriter, AFileThatCannotBeOpenedOrAppendedToIsTold) {
    // The directory does not exist, so opening fails already in begin. The frame and the end that
    // follow must not add a second message.
    const QString nowhere = dir.filePath("no-such-dir/out.pcap");
    PcapFrameWriter writer(nowhere, record());
    writer.begin(DLT_EN10MB, 262144);
    write_frame(writer, QByteArray(60, 'x'), 60, 1700000000);
    writer.end();
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].startsWith("capture file error: " + nowhere)) << failures[0].toStdString();
    EXPECT_TRUE(failures[0].contains("No such file or directory")) << failures[0].toStdString();

    // A later run whose frames are of another link type cannot append.
    failures.clear();
    const QString path = dir.filePath("ethernet.pcap");
    PcapFrameWriter mixed(path, record());
    mixed.begin(DLT_EN10MB, 262144);
    write_frame(mixed, QByteArray(60, 'x'), 60, 1700000000);
    mixed.end();
    // A classic pcap file states its link type once, in the file header, so raw IP frames added to
    // this file would be read as Ethernet. The run is refused, and the file keeps the one frame it
    // had.
    mixed.begin(DLT_RAW, 262144);
    write_frame(mixed, QByteArray(40, 'y'), 40, 1700000001);
    mixed.end();
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].startsWith("capture file error: ")) << failures[0].toStdString();
    EXPECT_EQ(read_back(path).size(), 1u) << "the first run's file stays as it was";
}

}  // namespace
}  // namespace kestrune::test
