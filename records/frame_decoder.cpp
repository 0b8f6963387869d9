#include "records/frame_decoder.h"

#include <time.h>

#include <algorithm>
#include <array>

namespace kestrune {
namespace {

// The short texts of a record (addresses, ports, the time) repeat from frame
// to frame. Each decoding thread hands out a shared copy of a text it made
// recently instead of a fresh one: the record then holds a reference, not an
// allocation of its own. That matters beyond the allocation itself: records
// are freed on the receiving thread, and every block freed there that the
// worker's thread allocated takes the lock of the worker's heap arena, for
// which the two threads then queue.
class RecentTexts {
public:
    QString share(QString text) {
        QString& slot = slots_[slot_of(text)];
        if (slot != text) slot = std::move(text);
        return slot;
    }

private:
    // Addresses differ mostly at their end; a full hash costs more than the
    // allocation it saves.
    static std::size_t slot_of(const QString& text) {
        const qsizetype n = text.size();
        if (n == 0) return 0;
        const auto at = [&](qsizetype i) { return std::size_t(text.at(i).unicode()); };
        return (std::size_t(n) * 31 + at(n - 1) * 7 + at(n / 2) * 131 + (n > 1 ? at(n - 2) * 17 : 0)) %
               kSlots;
    }

    static constexpr std::size_t kSlots = 256;
    std::array<QString, kSlots> slots_;
};

class RecentPorts {
public:
    QString text(quint16 port) {
        Slot& slot = slots_[port % kSlots];
        if (slot.text.isNull() || slot.port != port) slot = {port, QString::number(port)};
        return slot.text;
    }

private:
    struct Slot {
        quint16 port = 0;
        QString text;
    };
    static constexpr std::size_t kSlots = 1024;
    std::array<Slot, kSlots> slots_;
};

thread_local RecentTexts recent_addresses;
thread_local RecentPorts recent_ports;

struct Classification {
    QString protocol = QStringLiteral("Unknown");
    QString src_ip = QStringLiteral("N/A");
    QString dst_ip = QStringLiteral("N/A");
    QString src_port = QStringLiteral("N/A");
    QString dst_port = QStringLiteral("N/A");
    std::optional<int> icmp_type;
    std::optional<int> icmp_code;
};

void take_ports(Classification& c, const PortPair& ports) {
    c.src_port = recent_ports.text(ports.source);
    c.dst_port = recent_ports.text(ports.destination);
}

// TCP, then UDP, above an IP layer whose addresses are already taken.
bool classify_transport(const CapturedFrame& frame, Classification& c) {
    if (frame.has_layer(LayerKind::TCP)) {
        c.protocol = QStringLiteral("TCP");
        take_ports(c, frame.tcp_ports());
        return true;
    }
    if (frame.has_layer(LayerKind::UDP)) {
        c.protocol = QStringLiteral("UDP");
        take_ports(c, frame.udp_ports());
        return true;
    }
    return false;
}

Classification classify(const CapturedFrame& frame, bool has_ipv6) {
    Classification c;
    if (frame.has_layer(LayerKind::IPv4)) {
        const AddressPair ip = frame.ipv4_addresses();
        c.src_ip = recent_addresses.share(ip.source);
        c.dst_ip = recent_addresses.share(ip.destination);
        if (classify_transport(frame, c)) return c;
        if (frame.has_layer(LayerKind::ICMP)) {
            const IcmpFields icmp = frame.icmp_fields();
            c.protocol = QStringLiteral("ICMP");
            c.icmp_type = icmp.type;
            c.icmp_code = icmp.code;
            return c;
        }
        c.protocol = QStringLiteral("IP");
        return c;
    }
    if (has_ipv6 && frame.has_layer(LayerKind::IPv6)) {
        const AddressPair ip = frame.ipv6_addresses();
        c.src_ip = recent_addresses.share(ip.source);
        c.dst_ip = recent_addresses.share(ip.destination);
        if (!classify_transport(frame, c)) c.protocol = QStringLiteral("IPv6");
        return c;
    }
    if (frame.has_layer(LayerKind::ARP)) {
        c.protocol = QStringLiteral("ARP");
        try {
            const AddressPair arp = frame.arp_protocol_addresses();
            c.src_ip = recent_addresses.share(arp.source);
            c.dst_ip = recent_addresses.share(arp.destination);
        } catch (const std::exception&) {
            // An unreadable ARP address leaves both at "N/A"; the frame goes on.
        }
        return c;
    }
    if (frame.has_layer(LayerKind::Ethernet)) c.protocol = QStringLiteral("Ethernet");
    return c;
}

// Qt's local-time conversions call tzset() on every reading, and glibc then
// checks the zone file again each time (a stat of /etc/localtime), which
// costs more than all the rest of a frame's decoding. Here tzset() runs at
// most once per second of the wall clock, so a change of the system's zone
// still shows within a second.
void refresh_time_zone(time_t wall_seconds) {
    thread_local time_t zone_checked_at = -1;
    if (wall_seconds != zone_checked_at) {
        tzset();
        zone_checked_at = wall_seconds;
    }
}

// A leap second (60) has no QTime; it reads as the second before it.
QTime time_of_day(const tm& local, int millis) {
    return QTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59), millis);
}

// The local wall clock, as QTime::currentTime() reads it but cheaper.
QTime local_time_now() {
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) return QTime::currentTime();
    refresh_time_zone(now.tv_sec);
    tm local{};
    if (!localtime_r(&now.tv_sec, &local)) return QTime::currentTime();
    return time_of_day(local, int(now.tv_nsec / 1000000));
}

bool passes_filter(const std::optional<QString>& ip_filter, const Classification& c) {
    if (!ip_filter || ip_filter->isEmpty()) return true;
    return c.src_ip == *ip_filter || c.dst_ip == *ip_filter;
}

}  // namespace

QTime local_time_of(const CaptureTime& time) {
    constexpr qint64 kMicrosPerSecond = 1000000;
    constexpr qint64 kSecondsPerDay = 86400;
    // Microseconds of a second or more carry into the seconds: a file may
    // hold any value there.
    qint64 micros = time.microseconds % kMicrosPerSecond;
    qint64 seconds = 0;
    if (__builtin_add_overflow(time.seconds, time.microseconds / kMicrosPerSecond - (micros < 0), &seconds))
        seconds = 0;  // beyond every calendar: shows as the epoch's time of day
    if (micros < 0) micros += kMicrosPerSecond;
    const int millis = int(micros / 1000);

    timespec wall{};
    clock_gettime(CLOCK_REALTIME, &wall);
    refresh_time_zone(wall.tv_sec);
    const time_t when = time_t(seconds);
    tm local{};
    if (localtime_r(&when, &local)) return time_of_day(local, millis);
    const qint64 of_day = (seconds % kSecondsPerDay + kSecondsPerDay) % kSecondsPerDay;
    return QTime(int(of_day / 3600), int(of_day / 60 % 60), int(of_day % 60), millis);
}

QString packet_time_text(const QTime& time) {
    // Written out by hand: QTime::toString parses its format text on every
    // call, and this runs once per captured frame. Same text, invalid time
    // included (empty).
    if (!time.isValid()) return {};
    const int ms = time.msecsSinceStartOfDay();
    const int fields[3] = {ms / 3600000, ms / 60000 % 60, ms / 1000 % 60};
    const int millis = ms % 1000;
    QString text(12, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (int i = 0; i < 3; ++i) {
        *out++ = char16_t(u'0' + fields[i] / 10);
        *out++ = char16_t(u'0' + fields[i] % 10);
        *out++ = i < 2 ? u':' : u'.';
    }
    *out++ = char16_t(u'0' + millis / 100);
    *out++ = char16_t(u'0' + millis / 10 % 10);
    *out = char16_t(u'0' + millis % 10);
    return text;
}

DecodeOutcome decode_frame(const CapturedFrame& frame, const DecodeOptions& options) {
    try {
        const qint64 length = frame.length();
        std::optional<QString> mac_src, mac_dst;
        if (frame.has_layer(LayerKind::Ethernet)) {
            const AddressPair mac = frame.ethernet_addresses();
            mac_src = recent_addresses.share(mac.source);
            mac_dst = recent_addresses.share(mac.destination);
        }
        Classification c = classify(frame, options.has_ipv6);
        if (!passes_filter(options.ip_filter, c)) return FrameRejected{};

        QByteArray bytes;
        bool whole_bytes = true;
        try {
            bytes = frame.bytes();
        } catch (const std::exception&) {
            bytes.clear();  // shown with empty hex and ASCII texts
            whole_bytes = false;
        }
        QString dump;
        LayerDumpSource dump_source;
        try {
            dump = frame.layer_dump();
            // Only a dump made from exactly the bytes the event carries can
            // be made again from them.
            if (whole_bytes) dump_source = frame.layer_dump_source();
        } catch (const std::exception&) {
            dump = c.protocol + QStringLiteral(" packet (layer dump unavailable)");
        }
        const std::optional<CaptureTime> stamped = frame.capture_time();
        const QTime now = stamped         ? local_time_of(*stamped)
                          : options.clock ? options.clock()
                                          : local_time_now();

        // Frames that come within the same millisecond share one time text.
        thread_local QTime last_time;
        thread_local QString last_time_text;
        if (now != last_time || last_time_text.isNull()) {
            last_time = now;
            last_time_text = packet_time_text(now);
        }

        PacketEvent event;
        event.time = last_time_text;
        event.protocol = std::move(c.protocol);
        event.src_ip = std::move(c.src_ip);
        event.dst_ip = std::move(c.dst_ip);
        event.src_port = std::move(c.src_port);
        event.dst_port = std::move(c.dst_port);
        event.length = length;
        event.mac_src = std::move(mac_src);
        event.mac_dst = std::move(mac_dst);
        event.icmp_type = c.icmp_type;
        event.icmp_code = c.icmp_code;
        event.raw = std::move(bytes);
        event.layers_text = std::move(dump);
        event.layers_source = dump_source;
        return event;
    } catch (const std::exception& e) {
        return FrameFailed{QStringLiteral("packet parse error: ") + QString::fromUtf8(e.what())};
    } catch (...) {
        return FrameFailed{QStringLiteral("packet parse error: unknown failure")};
    }
}

}  // namespace kestrune
