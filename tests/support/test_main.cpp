// Shared main of the test binaries: an offscreen QApplication, and settings
// kept in a temporary directory of this process alone, so that no test reads
// or writes the operator's real settings and parallel test processes never
// share a settings file. (Qt's test mode would send every process to the
// same ~/.qttest/config.) Live capture starts the build's capture helper.
#include "capture/capture_helper_path.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir config_home;
    setenv("XDG_CONFIG_HOME", config_home.path().toLocal8Bit().constData(), 1);
    QApplication app(argc, argv);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config_home.path());
    // The test binaries do not live beside the build's capture helper and filter check.
    kestrune::set_capture_helper_path(QStringLiteral(KESTRUNE_CAPTURE_HELPER_PATH));
    kestrune::set_capture_filter_check_path(QStringLiteral(KESTRUNE_FILTER_CHECK_PATH));
    return RUN_ALL_TESTS();
}
