// The Capture menu, between File and Edit: the interface to capture on, the
// capture filter, and the remote hosts to capture on instead. The choices
// are remembered in the settings store and take effect at the next START;
// the command line's options win over them for their run.
#include "window/monitor_window.h"

#include "capture/capture_filter_check.h"
#include "capture/pcap_default_interface.h"
#include "capture/remote_capture_source.h"
#include "detailed_log/outside_text.h"
#include "window/capture_filter_dialog.h"
#include "window/remote_host_dialog.h"

#include <QActionGroup>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>

namespace kestrune {
namespace {

// A section's title as an entry of its own, greyed so that it is never
// picked: QMenu draws a section's text only in some styles, and the window's
// style sheets give a bare strip instead.
QAction* add_section_title(QMenu* menu, const QString& title) {
    QAction* entry = menu->addAction(title);
    entry->setEnabled(false);
    QFont font = entry->font();
    // QAction::font() hands back a copy, so the bold copy has to be set on the entry again to
    // show.
    font.setBold(true);
    entry->setFont(font);
    return entry;
}

}  // namespace

// Runs before any entry is made, since _build_capture_menu fills the remote entries from
// remote_host_choices and ticks by capture_interface_choice.
void MonitorWindow::_read_capture_choices() {
    capture_interface_choice = stored_choice_text(settings.value(kCaptureInterfaceKey),
                                                  kMaxInterfaceChoiceLength);
    capture_filter_choice = stored_choice_text(settings.value(kCaptureFilterKey), kMaxFilterChoiceLength);
    remote_host_choices = read_remote_host_choices(settings);
}

void MonitorWindow::_build_capture_menu() {
    _read_capture_choices();
    capture_menu = menuBar()->addMenu(QStringLiteral("Capture"));
    // Kept as the anchor of the interface entries: fill_interface_entries puts them between this
    // title and the entry that follows it, the separator added below.
    _interface_section = add_section_title(capture_menu, QStringLiteral("Interface"));
    _interface_group = new QActionGroup(this);
    _interface_group->setExclusive(true);
    capture_menu->addSeparator();
    capture_filter_action = capture_menu->addAction(QStringLiteral("Capture Filter…"));
    connect(capture_filter_action, &QAction::triggered, this, &MonitorWindow::open_capture_filter_dialog);
    capture_menu->addSeparator();
    add_section_title(capture_menu, QStringLiteral("Remote Hosts"));
    add_remote_host_action = capture_menu->addAction(QStringLiteral("Add Remote Host…"));
    connect(add_remote_host_action, &QAction::triggered, this, &MonitorWindow::open_remote_host_dialog);
    remove_remote_host_menu = capture_menu->addMenu(QStringLiteral("Remove Remote Host"));
    // Must come after the Add entry and the Remove submenu are made: the host entries are inserted
    // before the first, and the second is emptied and filled. The interface group is still empty
    // here, so no interface is ticked until the menu is first opened.
    _refresh_remote_entries();
    // The interfaces come and go (a VPN, a cable): listed anew at each opening.
    connect(capture_menu, &QMenu::aboutToShow, this, &MonitorWindow::_refresh_interface_entries);
}

void MonitorWindow::_refresh_interface_entries() {
    QString error;
    const auto interfaces = capture_interfaces(&error);
    // A failed listing becomes an empty list with its error text, which shows as one greyed line
    // in place of the interfaces.
    fill_interface_entries(interfaces.value_or(std::vector<CaptureInterface>{}), default_capture_interface(),
                           error);
}

// Makes the interface entries anew from the given list: the old ones go, the insertion point is
// looked up, the new ones are put in, and then the tick is set on what is there.
void MonitorWindow::fill_interface_entries(const std::vector<CaptureInterface>& interfaces,
                                           const std::optional<QString>& default_name,
                                           const QString& list_error) {
    // actions() returns a list of its own, so deleting an entry, which also takes it out of the
    // group, does not disturb the loop.
    for (QAction* old : _interface_group->actions()) {
        capture_menu->removeAction(old);
        delete old;
    }
    const QList<QAction*> entries = capture_menu->actions();
    // Looked up after the old entries are gone, or it would point at one of them. It is then the
    // separator, and inserting before it keeps the list's order: title, separator becomes title,
    // eth0, lo, separator for eth0 and lo.
    QAction* const before = entries.value(entries.indexOf(_interface_section) + 1);
    // Kept because _tick_interface_entry also runs when a choice changes, without the interfaces
    // being listed again.
    _listed_default_interface = default_name;
    for (const CaptureInterface& i : interfaces) {
        // As --list-interfaces names them: the name, "(default)", the description.
        QString text = i.name;
        // For a default eth0 described as "Wired" the text becomes "eth0 (default) — Wired".
        if (default_name && i.name == *default_name) text += QStringLiteral(" (default)");
        if (!i.description.isEmpty()) text += QStringLiteral(" — ") + i.description;
        auto* entry = new QAction(text, _interface_group);
        entry->setCheckable(true);
        // The bare name, which _tick_interface_entry compares with the choice; the text would not
        // match once "(default)" or a description is added.
        entry->setData(i.name);
        const QString name = i.name;
        connect(entry, &QAction::triggered, this, [this, name] { choose_capture_interface(name); });
        capture_menu->insertAction(before, entry);
    }
    if (interfaces.empty()) {
        // Put in the same group so that the next filling removes it with the rest. It is not
        // checkable, so the tick passes it by.
        auto* none = new QAction(list_error.isEmpty() ? QStringLiteral("No interfaces")
                                                      : QStringLiteral("No interfaces: ") + list_error,
                                 _interface_group);
        none->setEnabled(false);
        capture_menu->insertAction(before, none);
    }
    _tick_interface_entry();
}

void MonitorWindow::_tick_interface_entry() {
    // The chosen one is ticked while it is there; else the default one,
    // which a START then takes. None while START captures on remote hosts
    // instead: the command line's, or the menu's ticked ones unless
    // --interface or --write keep the capture on this host.
    const bool on_this_host = startup_capture && (startup_capture->device || startup_capture->tap);
    // With a host ticked in the menu and no command line options this is true and no interface is
    // ticked; add --interface and it is false, so the tick returns. Hosts from the command line
    // make it true whatever else is set.
    const bool remote = !command_line_remote_hosts.empty() ||
                        (!on_this_host && !ticked_remote_hosts(remote_host_choices).empty());
    const QList<QAction*> entries = _interface_group->actions();
    // Gives null for an absent name as well as for one not listed, so a chosen interface that has
    // gone falls through to the default, and with neither listed nothing is ticked. The stored
    // choice itself is left alone and is ticked again when its interface is back.
    const auto named = [&](const std::optional<QString>& name) -> QAction* {
        for (QAction* entry : entries)
            if (name && entry->isCheckable() && entry->data().toString() == *name) return entry;
        return nullptr;
    };
    QAction* ticked = named(capture_interface_choice);
    if (!ticked) ticked = named(_listed_default_interface);
    if (remote) ticked = nullptr;
    // Each entry set: the group's exclusion unticks the others when one is
    // ticked, but leaving none ticked is this code's own.
    for (QAction* entry : entries)
        if (entry != ticked) entry->setChecked(false);
    // setChecked emits toggled, not triggered, so setting the tick does not come back into
    // choose_capture_interface.
    if (ticked) ticked->setChecked(true);
}

void MonitorWindow::choose_capture_interface(const QString& name) {
    capture_interface_choice = name;
    settings.setValue(kCaptureInterfaceKey, name);
    // Qt has already ticked the entry that was picked; this takes the tick off again while START
    // goes to remote hosts.
    _tick_interface_entry();
    log(QStringLiteral("Capture interface chosen: ") + escape_outside_text(name) +
        QStringLiteral(" (from the next START)"));
}

// True when the choice was taken, which includes blank text: "  tcp port 80 " is kept as "tcp port
// 80", while spaces alone remove the choice and its setting. On false the earlier filter stays,
// both here and in the settings.
bool MonitorWindow::choose_capture_filter(const QString& expression) {
    const QString text = expression.trimmed();
    if (text.isEmpty()) {
        capture_filter_choice.reset();
        settings.remove(kCaptureFilterKey);
        log(QStringLiteral("Capture filter chosen: none (from the next START)"));
        return true;
    }
    // The same length limit as in _read_capture_choices, so a text too long to be read back at the
    // next start is not stored.
    if (!stored_choice_text(text, kMaxFilterChoiceLength) || capture_filter_problem(text)) return false;
    capture_filter_choice = text;
    settings.setValue(kCaptureFilterKey, text);
    log(QStringLiteral("Capture filter chosen: ") + escape_outside_text(text) +
        QStringLiteral(" (from the next START)"));
    return true;
}

void MonitorWindow::open_capture_filter_dialog() {
    // Made at the first opening and kept, so accepted is connected once; connecting at every
    // opening would apply the filter several times per acceptance.
    if (!capture_filter_dialog) {
        capture_filter_dialog = new CaptureFilterDialog(this);
        connect(capture_filter_dialog, &QDialog::accepted, this,
                [this] { choose_capture_filter(capture_filter_dialog->expression()); });
    }
    capture_filter_dialog->edit(capture_filter_choice.value_or(QString()));
}

// True when the host is in the list and ticked afterwards, so adding one that is already there is
// no failure. False when the text does not parse or the list is full.
bool MonitorWindow::add_remote_host(const QString& value) {
    auto parsed = parse_remote_target(value.trimmed());
    // Points into `parsed`, which therefore has to stay a named local until the host has been
    // copied into the list.
    const RemoteTarget* target = std::get_if<RemoteTarget>(&parsed);
    if (!target) return false;
    const QString name = target->display_name();
    for (RemoteHostChoice& choice : remote_host_choices) {
        if (choice.target != *target) continue;
        // choose_remote_host changes the tick in place and does not resize the list, so this
        // loop's reference stays valid. A host already ticked is neither written nor logged again.
        if (!choice.ticked) choose_remote_host(name, true);
        return true;
    }
    // Checked after the search for a duplicate, so that a host already held can still be ticked
    // when the list is full.
    if (qsizetype(remote_host_choices.size()) >= kMaxRemoteHostChoices) return false;
    remote_host_choices.push_back({*target, true});
    _store_remote_host_choices();
    log(QStringLiteral("Remote host added: ") + escape_outside_text(name) +
        QStringLiteral(" (from the next START)"));
    return true;
}

// Also the handler of the host entries, which pass the tick Qt has just given them. A name not in
// the list changes nothing.
void MonitorWindow::choose_remote_host(const QString& name, bool ticked) {
    for (RemoteHostChoice& choice : remote_host_choices) {
        if (choice.target.display_name() != name) continue;
        choice.ticked = ticked;
        write_remote_host_choices(settings, remote_host_choices);
        // The entry itself may be what is being triggered: its tick is set
        // in place, not by making the entries again.
        for (QAction* entry : _remote_entries)
            if (entry->data().toString() == name) entry->setChecked(ticked);
        // The interface tick depends on this: ticking the first host can take it away, and
        // unticking the last can bring it back.
        _tick_interface_entry();
        log((ticked ? QStringLiteral("Remote host chosen: ")
                    : QStringLiteral("Remote host no longer chosen: ")) +
            escape_outside_text(name) + QStringLiteral(" (from the next START)"));
        return;
    }
}

void MonitorWindow::remove_remote_host(const QString& name) {
    const auto gone = std::find_if(
        remote_host_choices.begin(), remote_host_choices.end(),
        [&](const RemoteHostChoice& c) { return c.target.display_name() == name; });
    if (gone == remote_host_choices.end()) return;
    remote_host_choices.erase(gone);
    _store_remote_host_choices();
    log(QStringLiteral("Remote host removed: ") + escape_outside_text(name) +
        QStringLiteral(" (from the next START)"));
}

// For changes to which hosts are in the list. A mere change of tick goes through
// choose_remote_host, which writes the settings but keeps the entries.
void MonitorWindow::_store_remote_host_choices() {
    write_remote_host_choices(settings, remote_host_choices);
    _refresh_remote_entries();
}

void MonitorWindow::open_remote_host_dialog() {
    if (!remote_host_dialog) {
        remote_host_dialog = new RemoteHostDialog(this);
        connect(remote_host_dialog, &QDialog::accepted, this,
                [this] { add_remote_host(remote_host_dialog->host()); });
    }
    remote_host_dialog->edit();
}

// The Capture menu must be built before this is called, as the entries are made again at once.
void MonitorWindow::set_command_line_remote_hosts(const std::vector<RemoteTarget>& hosts) {
    command_line_remote_hosts = hosts;
    _refresh_remote_entries();
}

void MonitorWindow::_refresh_remote_entries() {
    // These entries belong to the window, not the menu, so they are taken out and deleted by hand;
    // the Remove submenu owns its entries, and its clear() deletes them.
    for (QAction* old : _remote_entries) {
        capture_menu->removeAction(old);
        delete old;
    }
    _remote_entries.clear();
    remove_remote_host_menu->clear();
    // The command line's hosts are what every START of this run captures
    // on: shown ticked, not a choice, and the menu's own wait for a run
    // without --remote.
    const bool from_command_line = !command_line_remote_hosts.empty();
    std::vector<RemoteHostChoice> shown;
    if (from_command_line) {
        for (const RemoteTarget& target : command_line_remote_hosts) shown.push_back({target, true});
    } else {
        shown = remote_host_choices;
    }
    for (const RemoteHostChoice& host : shown) {
        const QString name = host.target.display_name();
        auto* entry = new QAction(name, this);
        entry->setData(name);
        entry->setCheckable(true);
        entry->setChecked(host.ticked);
        entry->setEnabled(!from_command_line);
        connect(entry, &QAction::triggered, this,
                [this, name](bool ticked) { choose_remote_host(name, ticked); });
        capture_menu->insertAction(add_remote_host_action, entry);
        _remote_entries << entry;
        if (!from_command_line) {
            // Queued: the entry that is chosen goes with the list it empties.
            QAction* remove = remove_remote_host_menu->addAction(name);
            connect(
                remove, &QAction::triggered, this, [this, name] { remove_remote_host(name); },
                Qt::QueuedConnection);
        }
    }
    add_remote_host_action->setEnabled(!from_command_line &&
                                       qsizetype(remote_host_choices.size()) < kMaxRemoteHostChoices);
    // Empty when no host is stored, and also while the command line's hosts are shown, since none
    // of those gets a Remove entry.
    remove_remote_host_menu->menuAction()->setEnabled(!remove_remote_host_menu->isEmpty());
    // Whether any host is captured on may have changed with the list, and the interface tick
    // follows that.
    _tick_interface_entry();
}

// The menu's filter when it still has to be checked before a START; absent when the command line
// gives a filter, when none is chosen, or when a problem result for it is already remembered.
std::optional<QString> MonitorWindow::_unchecked_menu_filter() const {
    if (capture_filter || !capture_filter_choice) return std::nullopt;  // the command line's, checked at start-up
    if (remembered_capture_filter_problem(*capture_filter_choice)) return std::nullopt;
    return capture_filter_choice;
}

// Weighs the menu's choices against the command line's through plan_capture and turns the plan
// into a capture source. The caller gets no source when the menu has no part in the run, but may
// still get warnings to show.
MonitorWindow::MenuCapture MonitorWindow::_menu_capture(const FilterProblem& filter_problem) {
    MenuCapture outcome;
    std::vector<RemoteTarget> menu_hosts = ticked_remote_hosts(remote_host_choices);
    // With nothing chosen in the menu the outcome stays empty, and the interfaces are not listed
    // for it.
    if (!capture_interface_choice && !capture_filter_choice && menu_hosts.empty()) return outcome;
    CaptureChoices command_line;
    if (startup_capture) {
        command_line.interface_name = startup_capture->device;
        command_line.writes_file = startup_capture->tap != nullptr;
    }
    command_line.filter = capture_filter;
    command_line.remote_hosts = command_line_remote_hosts;
    // Absent means not known: the listing failed, or was not needed because no interface is chosen
    // or the command line names one. That differs from a list with nothing in it, so a failed
    // listing is not passed on as a chosen interface having gone.
    std::optional<QStringList> present;
    if (capture_interface_choice && !command_line.interface_name) {
        if (const auto interfaces = capture_interfaces(nullptr)) {
            present.emplace();
            for (const CaptureInterface& i : *interfaces) *present << i.name;
        }
    }
    const CapturePlan plan = plan_capture(
        command_line, {capture_interface_choice, capture_filter_choice, std::move(menu_hosts)}, present,
        filter_problem);
    if (plan.remote_hosts_left_out)
        outcome.warnings << QStringLiteral("⚠ The Capture menu's remote hosts are left out: ") +
                                *plan.remote_hosts_left_out;
    if (plan.gone_interface)
        outcome.warnings << QStringLiteral("⚠ Capture interface ") +
                                escape_outside_text(*plan.gone_interface) +
                                QStringLiteral(" is not there: capturing on the default interface");
    if (plan.refused_filter)
        outcome.warnings << QStringLiteral("⚠ Stored capture filter ignored: ") +
                                escape_outside_text(*plan.refused_filter);
    // Comes after the warnings, so a choice that was left out is still told when the run does not
    // come from the menu.
    if (!plan.from_menu) return outcome;
    if (!plan.choices.remote_hosts.empty()) {
        RemoteCaptureOptions remote;
        remote.targets = plan.choices.remote_hosts;
        remote.filter = plan.choices.filter;
        outcome.remote = true;
        // The options are captured by value because the factory outlives this call; each source it
        // makes starts from the same ones.
        outcome.source = CaptureSourceFactory(
            [remote] { return std::make_unique<RemoteCaptureSource>(remote); });
    } else {
        // Starts from the command line's options, so its other settings stay in force and just the
        // interface and the filter come from the plan.
        HelperCaptureOptions options = startup_capture.value_or(HelperCaptureOptions{});
        options.device = plan.choices.interface_name;
        options.filter = plan.choices.filter;
        outcome.source = CaptureSourceFactory(
            [options] { return std::make_unique<HelperCaptureSource>(options); });
    }
    // Taken from the plan rather than from capture_filter_choice, so it is the filter the source
    // was given, if there is one.
    outcome.filter = plan.choices.filter;
    return outcome;
}

}  // namespace kestrune
