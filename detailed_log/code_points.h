#pragma once
// Lengths and cuts counted in Unicode code points. The log and the reports
// pad their fields by code points, so that a character outside the Basic
// Multilingual Plane (two UTF-16 units) counts once, as it shows once.
#include <QStringView>

namespace kestrune {

inline qsizetype code_point_count(QStringView text) {
    qsizetype count = text.size();
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i].isHighSurrogate() && text[i + 1].isLowSurrogate()) {
            --count;
            ++i;
        }
    }
    return count;
}

// The first `limit` code points of `text`; a surrogate pair is never split.
inline QStringView left_code_points(QStringView text, qsizetype limit) {
    qsizetype units = 0;
    for (qsizetype points = 0; points < limit && units < text.size(); ++points) {
        const bool pair = text[units].isHighSurrogate() && units + 1 < text.size() &&
                          text[units + 1].isLowSurrogate();
        units += pair ? 2 : 1;
    }
    return text.first(units);
}

}  // namespace kestrune
