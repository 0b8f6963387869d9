#pragma once
// How the log's plain text falls into lines, and what counts as white space
// in it. Both follow the Unicode-aware rules of the log's readers: the
// parser and the JSON report's list of log lines see the same lines.
#include <QString>
#include <QStringView>

namespace kestrune {

// White space as Unicode's White_Space-like set that Python's str.isspace()
// uses: the ASCII controls 9-13 and 28-31, the space, NEL, the no-break
// spaces and the other space separators, and the line and paragraph
// separators. Every one of them lies in the Basic Multilingual Plane.
constexpr bool is_log_space(char16_t c) {
    if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F);
    if (c < 0x85) return false;
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Line feed, carriage return (with a following line feed as one break),
// vertical tab, form feed, the file/group/record separators, NEL and the
// Unicode line and paragraph separators.
constexpr bool is_log_line_break(char16_t c) {
    return c == u'\n' || c == u'\r' || c == 0x0B || c == 0x0C || c == 0x1C || c == 0x1D || c == 0x1E ||
           c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool is_blank_line(QStringView line);

// Walks the lines of a text without copying it. A final line break gives no
// empty last line; an empty text has no lines.
class LogLineReader {
public:
    explicit LogLineReader(QStringView text) : text_(text) {}

    bool at_end() const { return pos_ >= text_.size(); }
    // The next line, without its break; only call when not at_end().
    QStringView next();
    // Where the next line starts, to come back to it with rewind().
    qsizetype position() const { return pos_; }
    void rewind(qsizetype position) { pos_ = position; }

private:
    QStringView text_;
    qsizetype pos_ = 0;
};

// Where the lines of `text` that no later text can change end: just after
// its last line break, but before a carriage return that ends the text
// (the line feed of its CR LF may come next). 0 when no line is complete.
qsizetype complete_lines_end(QStringView text);
// The same for `text` that was `before` units long at the last look, when
// no line was complete then but for a carriage return at its end: only what
// came since is looked at, so a long line that comes in many pieces costs
// one look at each piece.
qsizetype complete_lines_end(QStringView text, qsizetype before);

// The lines of a text that comes a piece at a time, cut exactly as
// LogLineReader cuts the whole text, wherever the pieces end. A line that
// runs on into a later piece waits here until it ends; nothing else is kept.
class LogLineSplitter {
public:
    // Calls `on_line(QStringView)` for each line that `piece` completes.
    template <typename OnLine>
    void feed(QStringView piece, OnLine&& on_line) {
        const qsizetype before = waiting_.size();
        waiting_.append(piece);
        hand_out(complete_lines_end(waiting_, before), on_line);
    }
    // The end of the text: the line still waiting, if any.
    template <typename OnLine>
    void finish(OnLine&& on_line) {
        hand_out(waiting_.size(), on_line);
    }

private:
    template <typename OnLine>
    void hand_out(qsizetype end, OnLine& on_line) {
        LogLineReader lines(QStringView(waiting_).first(end));
        while (!lines.at_end()) on_line(lines.next());
        waiting_.remove(0, end);
    }

    QString waiting_;
};

}  // namespace kestrune
