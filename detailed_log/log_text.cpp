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
    while (end < size && !is_log_line_break(data[end].unicode())) ++end;
    pos_ = end;
    if (pos_ < size) {
        const bool crlf = data[pos_] == u'\r' && pos_ + 1 < size && data[pos_ + 1] == u'\n';
        pos_ += crlf ? 2 : 1;
    }
    return text_.sliced(start, end - start);
}

}  // namespace kestrune
