#include "reports/core/report_snapshot.h"

namespace kestrune {

PacketPayload payload_at(const ReportSnapshot& snapshot, qsizetype index) {
    if (index < 0 || index >= snapshot.payloads.size()) return {};
    return snapshot.payloads.at(index);
}

QString report_date_time(const QDateTime& moment) {
    return moment.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace kestrune
