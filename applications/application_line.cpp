/*
 * Finds the end of a dump's leading Frame section by its indentation alone and splices the
 * application's line in there.
 */
#include "applications/application_line.h"

namespace kestrune::applications {

QString with_application_line(const QString& layers_text, const QString& application) {
    static const QString heading = QStringLiteral("Frame\n");
    if (application.isEmpty() || !layers_text.startsWith(heading)) return layers_text;
    // The section ends where a line no longer starts with its indent.
    qsizetype at = heading.size();
    while (at < layers_text.size() && layers_text[at] == u' ') {
        const qsizetype end = layers_text.indexOf(u'\n', at);
        at = end < 0 ? layers_text.size() : end + 1;
    }
    QString line = QStringLiteral("    Application: ") + application + QStringLiteral(" (nDPI)");
    // A dump that stops inside the section without a final newline gets one first, or the new line
    // would run on from the last.
    if (at == layers_text.size() && !layers_text.endsWith(u'\n')) return layers_text + u'\n' + line;
    return QString(layers_text).insert(at, line + u'\n');
}

}  // namespace kestrune::applications
