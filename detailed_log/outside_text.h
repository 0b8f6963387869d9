#pragma once
// Text from outside the program inside an event line: file names, the target
// address as given, libpcap's and the system's messages. Such text may hold
// anything a file name or a message can: line breaks that would add lines of
// their own to the log (a forged "Log cleared", a forged packet block the
// parser reads back as a packet), terminal escape sequences that reach the
// text report raw, controls that reorder what the line shows. Escaped, one
// event stays one line and shows what it was given.
#include <QString>
#include <QStringView>

namespace kestrune {

// The text with every character that could break, hide or reorder a line
// written as an escape, and everything else unchanged:
//   "\"  becomes  "\\"
//   line feed, carriage return, tab  become  "\n", "\r", "\t"
//   the other C0 controls (U+0000-U+001F, ESC among them), DEL (U+007F) and
//   the C1 controls (U+0080-U+009F, NEL and CSI among them)  become  "\x"
//   and two upper-case hex digits: "\x1B", "\x7F", "\x85"
//   the line and paragraph separators (U+2028, U+2029) and the bidirectional
//   embeddings, overrides and isolates (U+202A-U+202E, U+2066-U+2069)
//   become  "\u{" + four upper-case hex digits + "}": "\u{2028}"
// Every backslash of the result begins one of these escapes, so the escaped
// text reads back to exactly one original.
QString escape_outside_text(QStringView text);

}  // namespace kestrune
