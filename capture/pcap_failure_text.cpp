/*
 * Words a capture failure for the user, adding advice on capabilities only where status or text
 * points to missing privileges. The caller passes in the executable's path, so the wording itself
 * never touches the system; only running_executable_path() does.
 */
#include "capture/pcap_failure_text.h"

#include <pcap/pcap.h>

#include <filesystem>
#include <system_error>

namespace kestrune {

bool is_privilege_failure(int status, const QString& library_text) {
    if (status == PCAP_ERROR_PERM_DENIED || status == PCAP_ERROR_PROMISC_PERM_DENIED) return true;
    // Some refusals come back as a plain PCAP_ERROR whose text carries EPERM.
    return library_text.contains(QLatin1String("Operation not permitted")) ||
           library_text.contains(QLatin1String("don't have permission"), Qt::CaseInsensitive);
}

QString capture_privilege_hint(const QString& executable_path) {
    // One arg() call fills both %1 places with the same path.
    return QStringLiteral(
               "Live capture needs the CAP_NET_RAW and CAP_NET_ADMIN capabilities, which %1 holds "
               "when the .deb package is installed: join its group with `sudo adduser $USER kestrune` "
               "and log in again. Without the package, grant them once with "
               "`sudo setcap cap_net_raw,cap_net_admin=ep %1`.")
        .arg(executable_path);
}

QString capture_failure_text(int status, const QString& library_text,
                             const QString& executable_path) {
    QString text = library_text.trimmed();
    if (text.isEmpty()) text = QStringLiteral("capture failed");
    if (!is_privilege_failure(status, text)) return text;
    // Closes the library's sentence before the hint: "socket: Operation not permitted" becomes
    // "socket: Operation not permitted. Live capture needs ...".
    if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
    return text + QLatin1Char(' ') + capture_privilege_hint(executable_path);
}

QString running_executable_path() {
    // With an error code read_symlink does not throw; an unreadable link yields the bare program
    // name.
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return QStringLiteral("kestrune");
    return QString::fromStdString(exe.string());
}

}  // namespace kestrune
