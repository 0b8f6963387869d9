#include "capture/pcap_default_interface.h"

#include "capture/pcap_interfaces.h"

#include <pcap/pcap.h>

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <limits>

namespace kestrune {
namespace {

constexpr unsigned kRouteUp = 0x0001;      // RTF_UP
constexpr unsigned kRouteReject = 0x0200;  // RTF_REJECT: an unreachable route, not a way out

const QRegularExpression kWhitespace(QStringLiteral("\\s+"));

struct Candidate {
    QString interface;
    quint64 metric = std::numeric_limits<quint64>::max();
};

bool usable_route(const QString& interface, unsigned flags) {
    return (flags & kRouteUp) && !(flags & kRouteReject) && !interface.isEmpty() &&
           interface != QLatin1String("lo");
}

void consider(std::optional<Candidate>& best, const QString& interface, quint64 metric) {
    if (!best || metric < best->metric) best = Candidate{interface, metric};
}

QString read_text_file(const QString& path) {
    QFile file(path);
    // /proc files report size 0, so read until the end rather than by size.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    return QString::fromLatin1(file.readAll());
}

}  // namespace

std::optional<QString> default_route_interface_ipv4(const QString& route_table) {
    // Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT
    std::optional<Candidate> best;
    const QStringList lines = route_table.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < lines.size(); ++i) {  // line 0 is the heading
        const QStringList f = lines[i].split(kWhitespace,
                                             Qt::SkipEmptyParts);
        if (f.size() < 8) continue;
        bool ok_dest = false, ok_flags = false, ok_metric = false, ok_mask = false;
        const quint64 destination = f[1].toULongLong(&ok_dest, 16);
        const unsigned flags = f[3].toUInt(&ok_flags, 16);
        const quint64 metric = f[6].toULongLong(&ok_metric, 10);
        const quint64 mask = f[7].toULongLong(&ok_mask, 16);
        if (!ok_dest || !ok_flags || !ok_metric || !ok_mask) continue;
        if (destination != 0 || mask != 0 || !usable_route(f[0], flags)) continue;
        consider(best, f[0], metric);
    }
    if (!best) return std::nullopt;
    return best->interface;
}

std::optional<QString> default_route_interface_ipv6(const QString& route_table) {
    // dest dest_len src src_len next_hop metric refcnt use flags iface, hex
    std::optional<Candidate> best;
    const QStringList lines = route_table.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QStringList f = line.split(kWhitespace,
                                         Qt::SkipEmptyParts);
        if (f.size() < 10 || f[0].size() != 32) continue;
        bool ok_len = false, ok_metric = false, ok_flags = false;
        const unsigned prefix_length = f[1].toUInt(&ok_len, 16);
        const quint64 metric = f[5].toULongLong(&ok_metric, 16);
        const unsigned flags = f[8].toUInt(&ok_flags, 16);
        if (!ok_len || !ok_metric || !ok_flags) continue;
        const bool any_destination = f[0] == QString(32, QLatin1Char('0'));
        if (!any_destination || prefix_length != 0 || !usable_route(f[9], flags)) continue;
        consider(best, f[9], metric);
    }
    if (!best) return std::nullopt;
    return best->interface;
}

std::optional<QString> first_capture_device(const std::vector<CaptureDevice>& devices) {
    for (const CaptureDevice& d : devices) {
        const bool up_and_running = (d.flags & PCAP_IF_UP) && (d.flags & PCAP_IF_RUNNING);
        const bool loopback = d.flags & PCAP_IF_LOOPBACK;
        const bool pseudo = (d.flags & PCAP_IF_CONNECTION_STATUS) ==
                                PCAP_IF_CONNECTION_STATUS_NOT_APPLICABLE ||
                            d.name == QLatin1String("any");
        if (up_and_running && !loopback && !pseudo) return d.name;
    }
    return std::nullopt;
}

std::optional<QString> default_capture_interface(QString* error) {
    if (auto v4 = default_route_interface_ipv4(read_text_file(QStringLiteral("/proc/net/route"))))
        return v4;
    if (auto v6 = default_route_interface_ipv6(
            read_text_file(QStringLiteral("/proc/net/ipv6_route"))))
        return v6;

    const std::optional<std::vector<CaptureInterface>> interfaces = capture_interfaces(error);
    if (!interfaces) return std::nullopt;
    std::vector<CaptureDevice> devices;
    for (const CaptureInterface& i : *interfaces) devices.push_back({i.name, i.flags});
    return first_capture_device(devices);
}

}  // namespace kestrune
