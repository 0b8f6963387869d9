#include "capture/capture_filter_check.h"

#include "capture_files/pcap_library.h"

namespace kestrune {

std::optional<QString> capture_filter_problem(const QString& expression) {
    const PcapLibrary& pcap = PcapLibrary::instance();
    if (!pcap.available()) return std::nullopt;
    const PcapFunctions& fn = pcap.fn();
    pcap_t* dead = fn.open_dead(DLT_EN10MB, 262144);
    if (!dead) return QStringLiteral("cannot check the capture filter");
    bpf_program program{};
    std::optional<QString> problem;
    if (fn.compile(dead, &program, expression.toLocal8Bit().constData(), 1, PCAP_NETMASK_UNKNOWN) != 0)
        problem = QString::fromLocal8Bit(fn.geterr(dead));
    else
        fn.freecode(&program);
    fn.close(dead);
    return problem;
}

}  // namespace kestrune
