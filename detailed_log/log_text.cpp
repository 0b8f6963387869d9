#include "detailed_log/log_text.h"

#include <algorithm>

namespace kestrune {

bool is_blank_line(QStringView line) {
    return std::all_of(line.begin(), line.end(), [](QChar c) { return is_log_space(c.unicode()); });
}

QStringView LogLineReader::next() {
    const qsizetype start = pos_;
    const qsizetype size = text_.size();
    const QChar* data = text_.data();
    qsizetype end = start;
    // Nearly every character lies between the controls and NEL; one
    // comparison passes it over.
    while (end < size) {
        const char16_t c = data[end].unicode();
        if ((c > 0x1E && c < 0x85) || (c > 0x85 && c < 0x2028) || c > 0x2029) {
            ++end;
            continue;
        }
        if (is_log_line_break(c)) break;
        ++end;
    }
    pos_ = end;
    if (pos_ < size) {
        const bool crlf = data[pos_] == u'\r' && pos_ + 1 < size && data[pos_ + 1] == u'\n';
        pos_ += crlf ? 2 : 1;
    }
    return text_.sliced(start, end - start);
}

qsizetype complete_lines_end(QStringView text) {
    qsizetype end = text.size();
    // A carriage return at the very end may still become a CR LF.
    if (end > 0 && text[end - 1] == u'\r') --end;
    while (end > 0 && !is_log_line_break(text[end - 1].unicode())) --end;
    return end;
}

qsizetype complete_lines_end(QStringView text, qsizetype before) {
    const qsizetype from = before > 0 ? before - 1 : 0;
    const qsizetype end = complete_lines_end(text.sliced(from));
    return end > 0 ? from + end : 0;
}

}  // namespace kestrune
