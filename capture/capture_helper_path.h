#pragma once
// Where the window finds the capture helper: beside its own program (the
// build's top folder, or lib/kestrune of an install), never through PATH,
// so that no one's PATH can put another program in its place.
#include <QString>

namespace kestrune {

// The helper's file name, as the build and the package give it; and the
// capture filter check's, which lives beside it (capture/capture_filter_check.h).
inline const QString CAPTURE_HELPER_NAME = QStringLiteral("kestrune-capture");
inline const QString CAPTURE_FILTER_CHECK_NAME = QStringLiteral("kestrune-filter-check");

// The helper that capture runs start: the one set_capture_helper_path()
// named, else CAPTURE_HELPER_NAME in the running program's folder.
QString capture_helper_path();
// For programs that do not live beside the helper (the test binaries):
// names the helper to start; empty goes back to the one beside the program.
void set_capture_helper_path(const QString& path);

// The same for the capture filter check.
QString capture_filter_check_path();
void set_capture_filter_check_path(const QString& path);

}  // namespace kestrune
