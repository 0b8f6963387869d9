#pragma once
// Packets and snapshots shared by the report tests: the ARP request and ICMP
// echo request of the reports' worked example, and a run with every kind of
// field the reports treat specially.
#include "reports/core/html_report.h"
#include "reports/core/json_report.h"
#include "reports/core/report_export.h"
#include "reports/core/report_snapshot.h"
#include "reports/core/text_report.h"
#include "tests/support/shown_fields.h"
#include "tests/support/test_support.h"

#include <QList>

namespace kestrune::test {

inline PacketRow arp_row() {
    return shown_row(u"14:03:07.125", u"ARP", u"192.168.1.20", u"192.168.1.1", u"N/A", u"N/A", 42,
                     u"02:00:00:aa:bb:01", u"ff:ff:ff:ff:ff:ff");
}

inline PacketRow icmp_row() {
    return shown_row(u"14:03:07.480", u"ICMP", u"192.168.1.20", u"192.0.2.80", u"N/A", u"N/A", 74,
                     u"02:00:00:aa:bb:01", u"02:00:00:aa:bb:02", 8, 0);
}

inline PacketPayload arp_payload() {
    return PacketPayload(bytes_from_hex("FF FF FF FF FF FF 02 00 00 AA BB 01 08 06 00 01"
                                        "08 00 06 04 00 01 02 00 00 AA BB 01 C0 A8 01 14"
                                        "00 00 00 00 00 00 C0 A8 01 01"),
                         QStringLiteral("Ethernet II\n  Type: ARP (0x0806)"));
}

inline PacketPayload icmp_payload() {
    return PacketPayload(bytes_from_hex("02 00 00 AA BB 02 02 00 00 AA BB 01 08 00 45 00"
                                        "00 3C 1C 46 00 00 80 01 00 00 C0 A8 01 14 C0 00"
                                        "02 50 08 00 00 00 00 01 00 01 61 62 63 64 65 66"
                                        "67 68 69 6A 6B 6C 6D 6E 6F 70 71 72 73 74 75 76"
                                        "77 61 62 63 64 65 66 67 68 69"),
                         QStringLiteral("Ethernet II\nIPv4\nICMP\n  Type: Echo request (8)"));
}

// Rows and payloads live here; a snapshot refers to them.
struct CaptureRun {
    PacketRowList rows;
    PacketPayloadList payloads;
    QString log_text;
    QString filter_text = QStringLiteral("None");
    QDateTime at = QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5));

    ReportSnapshot snapshot() const { return ReportSnapshot{rows, payloads, log_text, filter_text, at}; }
};

inline CaptureRun example_run() {
    CaptureRun run;
    run.rows = {arp_row(), icmp_row()};
    run.payloads = {arp_payload(), icmp_payload()};
    run.log_text = QStringLiteral("[14:03:07] \u25B6 Monitoring started");
    return run;
}

// A run with enough packets and log lines that every part of each report
// takes many steps.
inline CaptureRun long_run() {
    CaptureRun run = example_run();
    for (int i = 0; i < 40; ++i) {
        run.rows.append(arp_row());
        run.rows.append(icmp_row());
        run.payloads.append(arp_payload());
        run.payloads.append(icmp_payload());
        run.log_text += QStringLiteral("\n[14:03:%1] Filter cleared").arg(i % 60, 2, 10, QChar(u'0'));
    }
    return run;
}

// What the builders themselves make of `s` for a file of that name: the
// bytes an export must write.
inline QByteArray builders_output(const QString& file_name, const ReportSnapshot& s) {
    switch (report_format_for(file_name)) {
    case ReportFormat::Json: return QByteArray::fromStdString(json_report(s).dump(2));
    case ReportFormat::Html: return html_report_utf8(s);
    case ReportFormat::Text: return text_report_utf8(s);
    }
    return {};
}

}  // namespace kestrune::test
