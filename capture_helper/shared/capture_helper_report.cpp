/*
 * Both ends of a line protocol meet here: the helper_*_line functions each build one
 * newline-terminated line, and read_helper_report splits received text at the newlines and hands
 * each whole line to read_line, which picks the report's field by the first word. Device names and
 * messages pass through one_line on writing, so that a newline inside them cannot begin a second
 * fact, and failure text passes through it again on reading. Lines with an unknown first word
 * change nothing.
 */
#include "capture_helper/shared/capture_helper_report.h"

#include <charconv>

namespace kestrune {
namespace {

// Longer texts are cut: libpcap's messages fit in PCAP_ERRBUF_SIZE (256).
constexpr std::size_t kMaxTextLength = 1024;

// One line per fact, whatever the text holds: control characters become spaces.
std::string one_line(std::string_view text) {
    std::string line(text.substr(0, kMaxTextLength));
    // The cast matters where char is signed: bytes of UTF-8 text from 0x80 up would be negative
    // there, compare below 0x20 and turn into spaces.
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return line;
}

template <typename T>
std::optional<T> whole_number(std::string_view field) {
    T value{};
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    // The whole field must be the number: "12x" stops short of the end, a value too large for T
    // sets the error, and an unsigned T refuses "-1".
    if (field.empty() || error != std::errc() || end != field.data() + field.size()) return std::nullopt;
    return value;
}

// "WORD REST" into WORD and REST (REST empty when there is no space).
std::pair<std::string_view, std::string_view> first_word(std::string_view line) {
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return {line, {}};
    return {line.substr(0, space), line.substr(space + 1)};
}

void read_line(std::string_view line, HelperReport& report) {
    const auto [word, rest] = first_word(line);
    if (word == "active" && !rest.empty()) {
        report.device = std::string(rest);
    } else if (word == "failure" && !report.failure) {
        // "failure -1 no such device" gives status -1 and text "no such device". With an
        // unreadable status the failure stays absent, so a later failure line can still fill it.
        const auto [status_field, text] = first_word(rest);
        if (const auto status = whole_number<int>(status_field))
            report.failure = HelperFailure{*status, one_line(text)};
    } else if (word == "at-stop") {
        report.captured_at_stop = whole_number<std::uint64_t>(rest);
    } else if (word == "dropped") {
        report.dropped = whole_number<std::uint64_t>(rest);
    } else if (word == "done" && rest.empty()) {
        report.done = true;
    }
}

}  // namespace

std::string helper_active_line(std::string_view device) { return "active " + one_line(device) + "\n"; }

std::string helper_failure_line(int status, std::string_view text) {
    return "failure " + std::to_string(status) + " " + one_line(text) + "\n";
}

std::string helper_at_stop_line(std::uint64_t captured) {
    return "at-stop " + std::to_string(captured) + "\n";
}

std::string helper_dropped_line(std::uint64_t dropped) { return "dropped " + std::to_string(dropped) + "\n"; }

std::string helper_done_line() { return "done\n"; }

void read_helper_report(std::string_view text, HelperReport& report) {
    std::size_t start = 0;
    // Text after the last newline is left unread: "done" without its newline does not set the
    // flag.
    for (std::size_t end; (end = text.find('\n', start)) != std::string_view::npos; start = end + 1)
        read_line(text.substr(start, end - start), report);
}

}  // namespace kestrune
