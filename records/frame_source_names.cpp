/*
 * Maps each name to its position in one append-only list shared by the whole process, so an index
 * keeps its meaning once given. The mutex is held across search and append, so two threads adding
 * one name get the same index.
 */
#include "records/frame_source_names.h"

#include <QStringList>

#include <mutex>

namespace kestrune {
namespace {

std::mutex names_mutex;

QStringList& names() {
    static QStringList table;
    return table;
}

}  // namespace

int frame_source_index(const QString& name) {
    std::lock_guard lock(names_mutex);
    const qsizetype found = names().indexOf(name);
    if (found >= 0) return int(found);
    names().append(name);
    return int(names().size() - 1);
}

QString frame_source_name(int index) {
    std::lock_guard lock(names_mutex);
    return index >= 0 && index < names().size() ? names().at(index) : QString();
}

QString with_frame_source(const QString& dump, int index) {
    const QString line = QStringLiteral("  Source: ") + frame_source_name(index);
    const qsizetype end = dump.indexOf(QLatin1Char('\n'));
    // A dump without a line feed is all heading, so the source line becomes its last line.
    if (end < 0) return dump + QLatin1Char('\n') + line;
    return dump.left(end + 1) + line + QLatin1Char('\n') + dump.mid(end + 1);
}

}  // namespace kestrune
