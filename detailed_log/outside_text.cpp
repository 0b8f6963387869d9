/*
 * Rewrites a text one UTF-16 unit at a time. needs_escape picks the units to replace, and
 * escape_outside_text writes a letter, a second backslash or append_hex's digits after the
 * backslash they share.
 */
#include "detailed_log/outside_text.h"

#include "base/hex_digits.h"

namespace kestrune {
namespace {

bool is_bidi_control(char16_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

// The backslash is in the set because a given backslash and n would otherwise read the same as an
// escaped line feed.
bool needs_escape(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == u'\\' || c == 0x2028 || c == 0x2029 ||
           is_bidi_control(c);
}

void append_hex(QString& out, char16_t value, int digits) {
    // Highest digit first: 0x1B in two digits shifts by 4, then 0, giving 1 and B.
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out += QLatin1Char(kUpperHexDigits[(value >> shift) & 0xF]);
}

}  // namespace

QString escape_outside_text(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (!needs_escape(c)) {
            out += ch;
            continue;
        }
        out += u'\\';
        switch (c) {
        case u'\\': out += u'\\'; break;
        case u'\n': out += u'n'; break;
        case u'\r': out += u'r'; break;
        case u'\t': out += u't'; break;
        default:
            if (c <= 0xFF) {
                out += u'x';
                append_hex(out, c, 2);
            } else {
                out += QLatin1String("u{");
                append_hex(out, c, 4);
                out += u'}';
            }
        }
    }
    return out;
}

}  // namespace kestrune
