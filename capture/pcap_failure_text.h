#pragma once
// The messages live capture fails with. libpcap's own text is kept as it is;
// where the failure is a lack of capture privileges, a way to get them is
// added, because that is what nearly every operator hits first.
#include <QString>

namespace kestrune {

// Whether a pcap status code or message means "not allowed to capture".
bool is_privilege_failure(int status, const QString& library_text);

// How to get the capture capabilities that the program at `executable_path`
// (the capture helper) needs: the capture group of the package, or setcap.
QString capture_privilege_hint(const QString& executable_path);

// `library_text`, followed by the privilege hint when the failure is one of
// privileges.
QString capture_failure_text(int status, const QString& library_text,
                             const QString& executable_path);

// The path of the running executable (/proc/self/exe), or "kestrune" when it
// cannot be read.
QString running_executable_path();

}  // namespace kestrune
