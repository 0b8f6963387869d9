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

struct KnownDifference {
    const char* expression;
    const char* file;  // nullptr: every file where the expression differs
    const char* why;
};

// Where Kestrune's decoding and tshark's part.
const KnownDifference kKnownDifferences[] = {
};

struct Golden {
    std::vector<std::string> expressions;
    std::set<std::string> unreadable;
    std::map<std::pair<std::string, int>, std::vector<std::uint64_t>> found;
};

std::vector<std::string> split(const std::string& line, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t stop = line.find(separator, start);
        parts.push_back(line.substr(start, stop - start));
        if (stop == std::string::npos) return parts;
        start = stop + 1;
    }
}

std::vector<std::string> read_lines(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    std::vector<std::string> lines;
    for (const QByteArray& line : file.readAll().split('\n')) lines.push_back(line.toStdString());
    return lines;
}

std::vector<std::string> read_expressions() {
    std::vector<std::string> out;
    for (const std::string& line : read_lines(test::source_path("tests/display_filter/tshark_expressions.txt")))
        if (!line.empty() && line.find_first_not_of(' ') != std::string::npos && line[0] != '#')
            out.push_back(line);
    return out;
}

Golden read_golden() {
    Golden g;
    for (const std::string& line : read_lines(test::source_path("tests/display_filter/tshark_golden.txt"))) {
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> parts = split(line, '\t');
        if (parts[0] == "E" && parts.size() == 3) {
            g.expressions.push_back(parts[2]);
        } else if (parts[0] == "U" && parts.size() == 2) {
            g.unreadable.insert(parts[1]);
        } else if (parts[0] == "R" && parts.size() == 4) {
            std::vector<std::uint64_t> numbers;
            for (const std::string& n : split(parts[3], ',')) numbers.push_back(std::stoull(n));
            g.found[{parts[1], std::stoi(parts[2])}] = numbers;
        }
    }
    return g;
}

struct HeldFrame {
    std::vector<std::uint8_t> bytes;
    FilterFrame frame;
};

std::vector<HeldFrame> read_frames(const QString& path) {
    std::vector<HeldFrame> frames;
    PcapFileReader reader(path);
    if (!reader.is_open()) return frames;
    FrameSequence sequence;
    (void)reader.read_raw([&](const RawFrame& raw) {
        HeldFrame held;
        held.bytes.assign(raw.data, raw.data + raw.captured_length);
        const std::int64_t ns = raw.time.seconds * 1'000'000'000 + raw.time.microseconds * 1'000;
        held.frame = sequence.next(raw.link_type, nullptr, raw.captured_length, raw.wire_length, ns);
        frames.push_back(std::move(held));
    });
    for (HeldFrame& held : frames) held.frame.data = held.bytes.data();
    return frames;
}

std::string numbers_text(const std::vector<std::uint64_t>& numbers) {
    std::string text;
    for (std::size_t i = 0; i < numbers.size() && i < 12; ++i) text += (i ? "," : "") + std::to_string(numbers[i]);
    if (numbers.size() > 12) text += ",... (" + std::to_string(numbers.size()) + ")";
    return text.empty() ? "none" : text;
}

const KnownDifference* known(const std::string& expression, const std::string& file) {
    for (const KnownDifference& d : kKnownDifferences)
        if (expression == d.expression && (!d.file || file == d.file)) return &d;
    return nullptr;
}

TEST(TsharkAgreement, EveryFilterGivesTsharksFramesFileByFile) {
    if (const std::string why = test::corpus_missing(); !why.empty()) GTEST_SKIP() << why;
    const std::vector<std::string> expressions = read_expressions();
    const Golden golden = read_golden();
    ASSERT_EQ(golden.expressions, expressions)
        << "tshark_golden.txt is not for these expressions: run tests/display_filter/make_tshark_golden.py";
    ASSERT_GE(expressions.size(), 80u);

    std::vector<DisplayFilter> filters;
    for (const std::string& e : expressions) {
        auto compiled = DisplayFilter::compile(QString::fromStdString(e));
        const auto* error = std::get_if<FilterError>(&compiled);
        ASSERT_EQ(error, nullptr) << e << ": " << error->message.toStdString();
        filters.push_back(std::get<DisplayFilter>(std::move(compiled)));
    }

    std::set<std::pair<std::string, std::string>> differences_seen;  // (expression, file) listed and seen
    std::size_t compared = 0, agreed = 0;
    const QStringList files = QDir(test::corpus_path("real")).entryList(QDir::Files, QDir::Name);
    for (const QString& name : files) {
        const std::string file = name.toStdString();
        if (golden.unreadable.count(file)) continue;  // tshark reads no frame of it
        const std::vector<HeldFrame> frames = read_frames(test::corpus_path("real/" + name));
        for (std::size_t i = 0; i < filters.size(); ++i) {
            std::vector<std::uint64_t> ours;
            for (const HeldFrame& held : frames)
                if (filters[i].matches(held.frame)) ours.push_back(held.frame.number);
            const auto found = golden.found.find({file, int(i)});
            const std::vector<std::uint64_t> theirs =
                found == golden.found.end() ? std::vector<std::uint64_t>{} : found->second;
            ++compared;
            if (ours == theirs) {
                ++agreed;
                continue;
            }
            if (known(expressions[i], file)) {
                differences_seen.insert({expressions[i], file});
                continue;
            }
            ADD_FAILURE() << file << ": " << expressions[i] << "\n  kestrune: " << numbers_text(ours)
                          << "\n  tshark:   " << numbers_text(theirs);
        }
    }
    for (const KnownDifference& d : kKnownDifferences) {
        bool seen = false;
        for (const auto& [expression, file] : differences_seen)
            seen = seen || (expression == d.expression && (!d.file || file == d.file));
        EXPECT_TRUE(seen) << "listed as a difference but agrees now: " << d.expression
                          << (d.file ? std::string(" in ") + d.file : std::string());
    }
    std::printf("%zu of %zu (filter, file) pairs agree with tshark; %zu differ as listed\n", agreed, compared,
                differences_seen.size());
}

}  // namespace
