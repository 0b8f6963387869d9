// The light and the dark theme, and the setting that remembers the choice.
#include "window/monitor_window.h"

#include "window/themes.h"

#include "detailed_log/gui/detailed_log_view.h"

namespace kestrune {

void MonitorWindow::apply_theme() {
    // A new sheet lays out every view again: the owed packets go in first.
    _flush_views();
    if (dark_mode)
        apply_dark_theme();
    else
        apply_light_theme();
}

// The sheet goes on the window, not the application: it reaches every widget,
// menu and message box parented to the window, and leaves the splash alone.
// The detailed log is a plain-text view, which the sheets' text view rule
// does not reach by its selector; the log carries that same rule itself.
void MonitorWindow::apply_light_theme() {
    setStyleSheet(kLightStyleSheet);
    console->setStyleSheet(plain_text_view_rule(kLightStyleSheet));
}
void MonitorWindow::apply_dark_theme() {
    setStyleSheet(kDarkStyleSheet);
    console->setStyleSheet(plain_text_view_rule(kDarkStyleSheet));
}

void MonitorWindow::toggle_dark_mode() {
    dark_mode = !dark_mode;
    settings.setValue(kDarkModeKey, dark_mode);
    apply_theme();
    log(QStringLiteral("Switched to ") + (dark_mode ? QStringLiteral("dark") : QStringLiteral("light")) +
        QStringLiteral(" mode"));
}

}  // namespace kestrune
