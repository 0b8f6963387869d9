#pragma once
// The names of the application, and what start-up found out about capture:
// for every folder to include. The flags are defined beside the load check
// that settles them (app/core/app_constants.cpp).
#include <QString>

namespace kestrune {

inline const QString APP_NAME = QStringLiteral("Kestrune");
inline const QString ORG_NAME = QStringLiteral("Tollimer");

// Settled while the program loads, before main runs: whether libpcap could be
// loaded together with the dissector's basic layer kinds, and whether the
// dissector's IPv6 kind is available on top of that.
extern const bool HAS_CAPTURE;
extern const bool HAS_IPV6;

}  // namespace kestrune
