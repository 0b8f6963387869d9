// Outside text in an event line: whatever a file name or a message holds,
// the escaped text is one line that the log's readers take as one event.
#include "detailed_log/outside_text.h"
#include "detailed_log/log_parser.h"
#include "detailed_log/log_text.h"
#include "detailed_log/log_writer.h"

#include <QTime>
#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(EscapeOutsideText, Table) {
    struct Case {
        QString text;
        const char* escaped;
    };
    const Case cases[] = {
        {QString(), ""},
        {QStringLiteral("/tmp/run 1.pcap"), "/tmp/run 1.pcap"},
        {QStringLiteral("<b>&amp;</b> \u00E9 \u2192 \U0001F4E6"), "<b>&amp;</b> \u00E9 \u2192 \U0001F4E6"},
        {QStringLiteral("a\\b"), "a\\\\b"},
        {QStringLiteral("a\\nb"), "a\\\\nb"},  // a backslash and an n, not a line feed
        {QStringLiteral("a\nb"), "a\\nb"},
        {QStringLiteral("a\r\nb"), "a\\r\\nb"},
        {QStringLiteral("a\tb"), "a\\tb"},
        {QString(QChar(0)) + u'z', "\\x00z"},
        {QStringLiteral("\x1B[31mred\x1B[0m"), "\\x1B[31mred\\x1B[0m"},
        {QStringLiteral("\x0B\x0C\x1C\x1D\x1E\x1F\x7F"), "\\x0B\\x0C\\x1C\\x1D\\x1E\\x1F\\x7F"},
        {QStringLiteral("a\u0085b\u009B2Jc\u0080\u009F"), "a\\x85b\\x9B2Jc\\x80\\x9F"},
        {QStringLiteral("a\u2028b\u2029c"), "a\\u{2028}b\\u{2029}c"},
        {QStringLiteral("txt.\u202Epcap\u2066\u2069\u202A"), "txt.\\u{202E}pcap\\u{2066}\\u{2069}\\u{202A}"},
        // Neighbours of the escaped ranges stay as they are.
        {QStringLiteral(" ~\u00A0\u2027\u202F\u2065\u206A"), " ~\u00A0\u2027\u202F\u2065\u206A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(escape_outside_text(c.text), QString::fromUtf8(c.escaped));
    }
}

// Every code point of the Basic Multilingual Plane that breaks a line for
// the log's readers, in a file name: the event line stays one event whose
// message is the escaped text, and nothing else is read from it.
TEST(EscapeOutsideText, NoCharacterBreaksTheEventLine) {
    QString name;
    for (char16_t c = 1; c < 0xD800; ++c) name += QChar(c);
    const QString escaped = escape_outside_text(name);
    for (const QChar c : escaped) {
        ASSERT_FALSE(is_log_line_break(c.unicode())) << int(c.unicode());
        ASSERT_FALSE(c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F)) << int(c.unicode());
    }
    const QString forged = QStringLiteral(
        "x\n\u250C\n\u2502 [12:00:00.000] TCP\n\u251C\n\u2502 Source: 10.6.6.6:1\n"
        "\u2502 Dest: 10.6.6.7:2\n\u2502 Length: 60 bytes\n\u2514\n"
        "[12:00:00] Log cleared\u2028[12:00:01] more");
    ASSERT_EQ(parse_detailed_log(forged).packets.size(), 1) << "the forgery works unescaped";
    const QString message = QStringLiteral("Opened ") + escape_outside_text(forged) +
                            QStringLiteral(": 4 frames");
    const ParsedLog parsed = parse_detailed_log(event_line(QTime(9, 0, 0), message));
    EXPECT_TRUE(parsed.packets.isEmpty());
    ASSERT_EQ(parsed.events.size(), 1);
    EXPECT_EQ(parsed.events[0].message, message);
}

}  // namespace
}  // namespace kestrune
