// The Capture menu, between File and Edit: the interface to capture on, the
// capture filter, and (once there are any) the remote hosts. The choices
// are remembered in the settings store and take effect at the next START;
// the command line's options win over them for their run.
#include "window/monitor_window.h"

#include "capture/capture_filter_check.h"
#include "capture/pcap_default_interface.h"
#include "detailed_log/outside_text.h"
#include "window/capture_filter_dialog.h"

#include <QActionGroup>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>

namespace kestrune {

void MonitorWindow::_read_capture_choices() {
    capture_interface_choice = stored_choice_text(settings.value(kCaptureInterfaceKey),
                                                  kMaxInterfaceChoiceLength);
    capture_filter_choice = stored_choice_text(settings.value(kCaptureFilterKey), kMaxFilterChoiceLength);
}

void MonitorWindow::_build_capture_menu() {
    _read_capture_choices();
    capture_menu = menuBar()->addMenu(QStringLiteral("Capture"));
    _interface_section = capture_menu->addSection(QStringLiteral("Interface"));
    _interface_group = new QActionGroup(this);
    _interface_group->setExclusive(true);
    capture_menu->addSeparator();
    capture_filter_action = capture_menu->addAction(QStringLiteral("Capture Filter…"));
    connect(capture_filter_action, &QAction::triggered, this, &MonitorWindow::open_capture_filter_dialog);
    // The interfaces come and go (a VPN, a cable): listed anew at each opening.
    connect(capture_menu, &QMenu::aboutToShow, this, &MonitorWindow::_refresh_interface_entries);
}

void MonitorWindow::_refresh_interface_entries() {
    QString error;
    const auto interfaces = capture_interfaces(&error);
    fill_interface_entries(interfaces.value_or(std::vector<CaptureInterface>{}), default_capture_interface(),
                           error);
}

void MonitorWindow::fill_interface_entries(const std::vector<CaptureInterface>& interfaces,
                                           const std::optional<QString>& default_name,
                                           const QString& list_error) {
    for (QAction* old : _interface_group->actions()) {
        capture_menu->removeAction(old);
        delete old;
    }
    const QList<QAction*> entries = capture_menu->actions();
    QAction* const before = entries.value(entries.indexOf(_interface_section) + 1);
    // The chosen one is ticked while it is there; else the default one,
    // which a START then takes.
    bool chosen_present = false;
    for (const CaptureInterface& i : interfaces)
        chosen_present = chosen_present || (capture_interface_choice && i.name == *capture_interface_choice);
    const std::optional<QString> ticked = chosen_present ? capture_interface_choice : default_name;
    for (const CaptureInterface& i : interfaces) {
        // As --list-interfaces names them: the name, "(default)", the description.
        QString text = i.name;
        if (default_name && i.name == *default_name) text += QStringLiteral(" (default)");
        if (!i.description.isEmpty()) text += QStringLiteral(" — ") + i.description;
        auto* entry = new QAction(text, _interface_group);
        entry->setCheckable(true);
        entry->setChecked(ticked && i.name == *ticked);
        entry->setData(i.name);
        const QString name = i.name;
        connect(entry, &QAction::triggered, this, [this, name] { choose_capture_interface(name); });
        capture_menu->insertAction(before, entry);
    }
    if (interfaces.empty()) {
        auto* none = new QAction(list_error.isEmpty() ? QStringLiteral("No interfaces")
                                                      : QStringLiteral("No interfaces: ") + list_error,
                                 _interface_group);
        none->setEnabled(false);
        capture_menu->insertAction(before, none);
    }
}

void MonitorWindow::choose_capture_interface(const QString& name) {
    capture_interface_choice = name;
    settings.setValue(kCaptureInterfaceKey, name);
    log(QStringLiteral("Capture interface chosen: ") + escape_outside_text(name) +
        QStringLiteral(" (from the next START)"));
}

bool MonitorWindow::choose_capture_filter(const QString& expression) {
    const QString text = expression.trimmed();
    if (text.isEmpty()) {
        capture_filter_choice.reset();
        settings.remove(kCaptureFilterKey);
        log(QStringLiteral("Capture filter chosen: none (from the next START)"));
        return true;
    }
    if (!stored_choice_text(text, kMaxFilterChoiceLength) || capture_filter_problem(text)) return false;
    capture_filter_choice = text;
    settings.setValue(kCaptureFilterKey, text);
    log(QStringLiteral("Capture filter chosen: ") + escape_outside_text(text) +
        QStringLiteral(" (from the next START)"));
    return true;
}

void MonitorWindow::open_capture_filter_dialog() {
    if (!capture_filter_dialog) {
        capture_filter_dialog = new CaptureFilterDialog(this);
        connect(capture_filter_dialog, &QDialog::accepted, this,
                [this] { choose_capture_filter(capture_filter_dialog->expression()); });
    }
    capture_filter_dialog->edit(capture_filter_choice.value_or(QString()));
}

void MonitorWindow::set_remote_hosts(const QStringList& hosts) {
    for (QAction* old : _remote_entries) {
        capture_menu->removeAction(old);
        delete old;
    }
    _remote_entries.clear();
    if (_remote_section) {
        capture_menu->removeAction(_remote_section);
        delete _remote_section;
        _remote_section = nullptr;
    }
    if (hosts.isEmpty()) return;
    _remote_section = capture_menu->addSection(QStringLiteral("Remote Hosts"));
    for (const QString& host : hosts) {
        // What START captures on, as the command line named it: shown
        // ticked, not a choice.
        QAction* entry = capture_menu->addAction(host);
        entry->setData(host);
        entry->setCheckable(true);
        entry->setChecked(true);
        entry->setEnabled(false);
        _remote_entries << entry;
    }
}

MonitorWindow::MenuCapture MonitorWindow::_menu_capture() {
    MenuCapture outcome;
    if (!capture_interface_choice && !capture_filter_choice) return outcome;
    CaptureChoices command_line;
    if (startup_capture) command_line = {startup_capture->device, startup_capture->filter};
    std::optional<QStringList> present;
    if (capture_interface_choice && !command_line.interface_name) {
        if (const auto interfaces = capture_interfaces(nullptr)) {
            present.emplace();
            for (const CaptureInterface& i : *interfaces) *present << i.name;
        }
    }
    const CapturePlan plan = plan_capture(command_line, {capture_interface_choice, capture_filter_choice},
                                          present, capture_filter_problem);
    if (plan.gone_interface)
        outcome.warnings << QStringLiteral("⚠ Capture interface ") +
                                escape_outside_text(*plan.gone_interface) +
                                QStringLiteral(" is not there: capturing on the default interface");
    if (plan.refused_filter)
        outcome.warnings << QStringLiteral("⚠ Stored capture filter ignored: ") +
                                escape_outside_text(*plan.refused_filter);
    if (!plan.from_menu) return outcome;
    HelperCaptureOptions options = startup_capture.value_or(HelperCaptureOptions{});
    options.device = plan.choices.interface_name;
    options.filter = plan.choices.filter;
    outcome.source = CaptureSourceFactory(
        [options] { return std::make_unique<HelperCaptureSource>(options); });
    outcome.filter = plan.choices.filter;
    return outcome;
}

}  // namespace kestrune
