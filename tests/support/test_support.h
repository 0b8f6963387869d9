#pragma once
// Helpers shared by the test binaries.
#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <string>

namespace kestrune::test {

// The bound of every wait for something that normally comes within
// milliseconds: what a sanitizer build still meets on a machine busy with
// other builds. A wait ends as soon as what it waits for has happened, so
// the bound costs time only when the program is at fault.
inline constexpr int kEventWaitMs = 120000;
// The bound of a wait for a test process that a test runs (in a network
// namespace, as another user): its own waits, each within kEventWaitMs, end
// first and say what they missed.
inline constexpr int kInnerRunWaitMs = 2 * kEventWaitMs;

// Path of a file under the repository, or under the capture corpus
// (KESTRUNE_CORPUS_DIR: bench-mix.pcap and the real-world captures in real/).
QString source_path(const QString& relative);
QString corpus_path(const QString& relative);

// Why the tests that read the corpus cannot run here (it is kept outside the
// repository and may be absent), or empty when it is present:
//   if (const std::string why = test::corpus_missing(); !why.empty()) GTEST_SKIP() << why;
std::string corpus_missing();

// A program's exit status and its standard output and error, merged.
struct CommandOutcome {
    int exit_code = -1;
    QString output;
};

// Runs `program` to its end, for at most `timeout_ms`. A program that cannot
// start, crashes or runs out of time gives -1, and the output says why.
CommandOutcome run_command(const QString& program, const QStringList& arguments,
                           int timeout_ms = kEventWaitMs,
                           const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// Whether a packet socket is bound to `interface` and running, as
// /proc/net/packet lists the sockets of network namespace `ns` (empty: this
// process's own): a capture there sees the frames from now on.
bool packet_socket_running(const QString& interface, const QString& ns = {});

// Bytes from a hex string such as "45 00 00 1c"; whitespace is ignored.
QByteArray bytes_from_hex(const char* hex);

// "port 1 or port 2 or …", at most `length` characters: a capture filter
// libpcap compiles in time that grows with the cube of its length, far
// beyond the check's bounds from 8,000 characters on (about 40 s of
// processor time), and into gigabytes at 64 KiB.
QString costly_capture_filter(int length);

}  // namespace kestrune::test
