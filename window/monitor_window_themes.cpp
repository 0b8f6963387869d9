// The light and the dark theme, and the setting that remembers the choice.
#include "window/monitor_window.h"

#include "window/themes.h"

namespace kestrune {

void MonitorWindow::apply_theme() {
    if (dark_mode)
        apply_dark_theme();
    else
        apply_light_theme();
}

// The sheet goes on the window, not the application: it reaches every widget,
// menu and message box parented to the window, and leaves the splash alone.
void MonitorWindow::apply_light_theme() { setStyleSheet(LIGHT_STYLE_SHEET); }
void MonitorWindow::apply_dark_theme() { setStyleSheet(DARK_STYLE_SHEET); }

void MonitorWindow::toggle_dark_mode() {
    dark_mode = !dark_mode;
    settings.setValue(kDarkModeKey, dark_mode);
    apply_theme();
    log(QStringLiteral("Switched to ") + (dark_mode ? QStringLiteral("dark") : QStringLiteral("light")) +
        QStringLiteral(" mode"));
}

}  // namespace kestrune
