#include "detailed_log/log_writer.h"

namespace kestrune {
// Placeholder: the minimal event line until the writer lands.
QString event_line(const QTime& time, const QString& message) {
    return QLatin1Char('[') + time.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("] ") + message;
}
}  // namespace kestrune
