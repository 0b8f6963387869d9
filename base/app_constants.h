#pragma once
// The names of the application, and what start-up found out about capture:
// for every folder to include. The flags are defined beside the load check
// that settles them (capture/capture_availability.cpp).
#include <QString>

namespace kestrune {

inline const QString APP_NAME = QStringLiteral("Kestrune");
inline const QString ORG_NAME = QStringLiteral("Tollimer");

// Settled while the program loads, before main runs: whether libpcap could be
// loaded (the dissector's layer kinds are always there), and whether IPv6 is
// available on top of that.
extern const bool HAS_CAPTURE;
extern const bool HAS_IPV6;

}  // namespace kestrune
