#include "reports/core/report_snapshot.h"

namespace kestrune {

const PacketPayload& payload_at(const ReportSnapshot& snapshot, qsizetype index) {
    static const PacketPayload empty;
    if (index < 0 || index >= snapshot.payloads.size()) return empty;
    return snapshot.payloads[index];
}

QString report_date_time(const QDateTime& moment) {
    return moment.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace kestrune
