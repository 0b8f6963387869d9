#pragma once
// The line the window's packet viewer adds to a layer dump's Frame section
// when nDPI named the frame's conversation: "    Application: TLS.Google
// (nDPI)", last in the section, where Wireshark's GUI puts what it knows of
// the frame beyond its bytes. Only the viewer shows it: the dump's own text
// (the clipboard's, the reports', kestrune-inspect's) stays as it was.
#include <QString>

namespace kestrune::applications {

// `layers_text` with the line; unchanged when `application` is empty or the
// dump has no Frame section first.
QString with_application_line(const QString& layers_text, const QString& application);

}  // namespace kestrune::applications
