#pragma once
// What the command line asks of the window, carried out once it exists: the
// target address as Apply sets it, live capture on the chosen interface and
// into the --write file, then the capture files to open.
#include "app/core/command_line.h"

namespace kestrune {

class MonitorWindow;

// Live capture's settings go into the capture source that every START
// makes, until `set_capture_source_factory({})`; the window must outlive
// every capture run (its destructor ends the last one).
void apply_startup_options(MonitorWindow& window, const StartupOptions& options);

}  // namespace kestrune
