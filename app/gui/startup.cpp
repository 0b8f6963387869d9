#include "app/gui/startup.h"

#include <QApplication>

namespace kestrune {
// Placeholder until the start-up sequence lands.
int run_application(int argc, char** argv) {
    QApplication app(argc, argv);
    return 0;
}
}  // namespace kestrune
