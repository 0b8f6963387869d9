#pragma once

namespace kestrune {

// The whole start-up: application object, splash and its six messages, the
// main window, the event loop. Returns the loop's result.
int run_application(int argc, char** argv);

}  // namespace kestrune
