// The Capture menu's entries, its two checked one-line dialogs, the stored
// choices and what START takes from them.
#include "window/capture_menu.h"

#include "capture/capture_filter_check.h"
#include "capture/pcap_default_interface.h"
#include "capture/remote_capture_command.h"
#include "capture/remote_capture_source.h"
#include "detailed_log/outside_text.h"
#include "window/checked_line_dialog.h"

#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>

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
    font.setBold(true);
    entry->setFont(font);
    return entry;
}

// A capture filter in tcpdump's syntax, which libpcap checks off the GUI
// thread (capture/capture_filter_check.h); OK takes only what compiles, or
// nothing, which means every frame.
CheckedLineDialog* make_filter_dialog(QWidget* parent) {
    auto* check = new CaptureFilterCheck;
    CheckedLineDialog::Checker checker;
    checker.check = [check](const QString& line) {
        check->check(line);
        return std::optional<QString>();  // the answer comes through `checked`
    };
    checker.cancel = [check] { check->cancel(); };
    auto* dialog = new CheckedLineDialog(
        {QStringLiteral("Capture Filter"), QStringLiteral("Every frame (e.g. tcp port 443)"),
         QStringLiteral("Applies from the next START."), int(kMaxFilterChoiceLength)},
        checker, true, parent);
    // The check is made before the dialog because the checker's lambdas capture it. From here the
    // dialog owns it, so the two go together.
    check->setParent(dialog);
    QObject::connect(check, &CaptureFilterCheck::checked, dialog, &CheckedLineDialog::answer);
    return dialog;
}

// [USER@]HOST[:INTERFACE], checked as --remote checks its value; OK takes
// only a host START can capture on.
CheckedLineDialog* make_remote_host_dialog(QWidget* parent) {
    CheckedLineDialog::Checker checker;
    checker.check = [](const QString& line) {
        const auto parsed = parse_remote_target(line);
        // The parse gives either a target or the reason it was refused. An empty string here means
        // the line is accepted at once, whereas the filter dialog's absent value means that the
        // answer is still to come.
        const QString* why = std::get_if<QString>(&parsed);
        return std::optional<QString>(why ? *why : QString());
    };
    return new CheckedLineDialog(
        {QStringLiteral("Add Remote Host"), QStringLiteral("[USER@]HOST[:INTERFACE] (e.g. ops@web1:eth0)"),
         QStringLiteral("Applies from the next START, which then captures on the ticked hosts over ssh."),
         int(kMaxRemoteHostChoiceLength)},
        checker, false, parent);
}

}  // namespace

// The choices are read first, because `_refresh_remote_entries` builds its entries from them. That
// call comes last among the entries, since it needs the interface group, the Add entry and the
// Remove menu to exist. The interface section holds just its title until the menu is about to
// show. `settings` is held by reference and must outlive this object.
CaptureMenu::CaptureMenu(QMenuBar* bar, QSettings& settings, QWidget* dialogs_parent,
                         std::function<void(const QString&)> log)
    : QObject(dialogs_parent), _settings(settings), _dialogs_parent(dialogs_parent), _log(std::move(log)) {
    _read_choices();
    _menu = bar->addMenu(QStringLiteral("Capture"));
    _interface_section = add_section_title(_menu, QStringLiteral("Interface"));
    _interface_group = new QActionGroup(this);
    _interface_group->setExclusive(true);
    _menu->addSeparator();
    _filter_action = _menu->addAction(QStringLiteral("Capture Filter…"));
    connect(_filter_action, &QAction::triggered, this, &CaptureMenu::open_capture_filter_dialog);
    _menu->addSeparator();
    add_section_title(_menu, QStringLiteral("Remote Hosts"));
    _add_remote_host_action = _menu->addAction(QStringLiteral("Add Remote Host…"));
    connect(_add_remote_host_action, &QAction::triggered, this, &CaptureMenu::open_remote_host_dialog);
    _remove_remote_host_menu = _menu->addMenu(QStringLiteral("Remove Remote Host"));
    _refresh_remote_entries();
    // The interfaces come and go (a VPN, a cable): listed anew at each opening.
    connect(_menu, &QMenu::aboutToShow, this, &CaptureMenu::_refresh_interface_entries);
}

// Text that `stored_choice_text` does not accept within its length limit leaves that choice
// absent, as if nothing had been chosen. The filter's syntax is not checked at this point:
// `unchecked_filter` gives it out while its check is outstanding.
void CaptureMenu::_read_choices() {
    _interface_choice = stored_choice_text(_settings.value(kCaptureInterfaceKey), kMaxInterfaceChoiceLength);
    _filter_choice = stored_choice_text(_settings.value(kCaptureFilterKey), kMaxFilterChoiceLength);
    _remote_host_choices = read_remote_host_choices(_settings);
}

void CaptureMenu::_refresh_interface_entries() {
    QString error;
    const auto interfaces = capture_interfaces(&error);
    // A list that could not be read is passed on as an empty one together with its error, so the
    // section shows a greyed line with the reason instead of staying blank.
    fill_interface_entries(interfaces.value_or(std::vector<CaptureInterface>{}), default_capture_interface(),
                           error);
}

// Replaces the whole interface section with the given list. It asks the system for nothing itself:
// the list, the default's name and the error all come from the caller.
void CaptureMenu::fill_interface_entries(const std::vector<CaptureInterface>& interfaces,
                                         const std::optional<QString>& default_name,
                                         const QString& list_error) {
    // `actions()` returns a list of its own, so deleting entries, which also takes them out of the
    // group, does not disturb the loop.
    for (QAction* old : _interface_group->actions()) {
        _menu->removeAction(old);
        delete old;
    }
    const QList<QAction*> entries = _menu->actions();
    // With the old entries gone, what follows the title is the separator. Inserting each new entry
    // before it keeps the list's order: eth0 and lo give title, eth0, lo, separator.
    QAction* const before = entries.value(entries.indexOf(_interface_section) + 1);
    _listed_default_interface = default_name;
    for (const CaptureInterface& i : interfaces) {
        // As --list-interfaces names them: the name, "(default)", the description.
        QString text = i.name;
        if (default_name && i.name == *default_name) text += QStringLiteral(" (default)");
        if (!i.description.isEmpty()) text += QStringLiteral(" — ") + i.description;
        auto* entry = new QAction(text, _interface_group);
        entry->setCheckable(true);
        // The shown text may carry "(default)" and a description, so the bare name is kept as data
        // for `_tick_interface_entry` to compare with.
        entry->setData(i.name);
        const QString name = i.name;
        // `triggered` rather than `toggled`: `setChecked` emits only the latter, so ticking an
        // entry from code does not count as a choice and writes nothing to the settings.
        connect(entry, &QAction::triggered, this, [this, name] { choose_capture_interface(name); });
        _menu->insertAction(before, entry);
    }
    if (interfaces.empty()) {
        // This line joins the group too, so the next filling removes it like the others. It is not
        // checkable, which keeps it from being ticked as an interface.
        auto* none = new QAction(list_error.isEmpty() ? QStringLiteral("No interfaces")
                                                      : QStringLiteral("No interfaces: ") + list_error,
                                 _interface_group);
        none->setEnabled(false);
        _menu->insertAction(before, none);
    }
    _tick_interface_entry();
}

void CaptureMenu::_tick_interface_entry() {
    // The chosen one is ticked while it is there; else the default one,
    // which a START then takes. None while START captures on remote hosts
    // instead: the command line's, or the menu's ticked ones unless
    // --interface or --write keep the capture on this host.
    const bool on_this_host = _startup_capture && (_startup_capture->device || _startup_capture->tap);
    // With `--write` and one menu host ticked, `on_this_host` is true and this is false, so a
    // local interface keeps its tick. Hosts from the command line make it true regardless.
    const bool remote = !_command_line_remote_hosts.empty() ||
                        (!on_this_host && !ticked_remote_hosts(_remote_host_choices).empty());
    const QList<QAction*> entries = _interface_group->actions();
    const auto named = [&](const std::optional<QString>& name) -> QAction* {
        for (QAction* entry : entries)
            if (name && entry->isCheckable() && entry->data().toString() == *name) return entry;
        return nullptr;
    };
    // If eth1 was chosen but is no longer listed, the tick goes to the default interface. The
    // choice itself stays stored, and eth1 is ticked again at an opening that lists it.
    QAction* ticked = named(_interface_choice);
    if (!ticked) ticked = named(_listed_default_interface);
    if (remote) ticked = nullptr;
    // Each entry set: the group's exclusion unticks the others when one is
    // ticked, but leaving none ticked is this code's own.
    for (QAction* entry : entries)
        if (entry != ticked) entry->setChecked(false);
    if (ticked) ticked->setChecked(true);
}

// The name is stored without asking whether the interface is there. `start_capture` compares it
// with the interfaces present, and warns when the plan reports it gone.
void CaptureMenu::choose_capture_interface(const QString& name) {
    _interface_choice = name;
    _settings.setValue(kCaptureInterfaceKey, name);
    _tick_interface_entry();
    _log(QStringLiteral("Capture interface chosen: ") + escape_outside_text(name) +
         QStringLiteral(" (from the next START)"));
}

// Returns false when the text is refused, and then the earlier choice, the stored value and the
// log are untouched. An empty or blank expression is a valid choice: it removes the stored key, so
// that the next start of the program finds no filter either.
bool CaptureMenu::choose_capture_filter(const QString& expression) {
    const QString text = expression.trimmed();
    if (text.isEmpty()) {
        _filter_choice.reset();
        _settings.remove(kCaptureFilterKey);
        _log(QStringLiteral("Capture filter chosen: none (from the next START)"));
        return true;
    }
    // The length limit is the one `_read_choices` applies, so what is stored here is not refused
    // for its length when read back. Unlike the dialog's check, `capture_filter_problem` gives its
    // answer within this call.
    if (!stored_choice_text(text, kMaxFilterChoiceLength) || capture_filter_problem(text)) return false;
    _filter_choice = text;
    _settings.setValue(kCaptureFilterKey, text);
    _log(QStringLiteral("Capture filter chosen: ") + escape_outside_text(text) +
         QStringLiteral(" (from the next START)"));
    return true;
}

void CaptureMenu::open_capture_filter_dialog() {
    if (!_filter_dialog) {
        _filter_dialog = make_filter_dialog(_dialogs_parent);
        // Connected once, when the dialog is made. Connecting at each opening would choose and log
        // the same filter several times for one OK.
        connect(_filter_dialog, &QDialog::accepted, this,
                [this] { choose_capture_filter(_filter_dialog->line()); });
    }
    _filter_dialog->edit(_filter_choice.value_or(QString()));
}

// Returns true when the host is in the list afterwards, whether new or already known, and false
// when the value does not parse or the list is full.
bool CaptureMenu::add_remote_host(const QString& value) {
    auto parsed = parse_remote_target(value.trimmed());
    const RemoteTarget* target = std::get_if<RemoteTarget>(&parsed);
    if (!target) return false;
    const QString name = target->display_name();
    for (RemoteHostChoice& choice : _remote_host_choices) {
        // Known hosts are looked for before the limit is tested, so entering one again works even
        // with a full list. An unticked one gets its tick back; a ticked one is left as it is,
        // with nothing stored or logged.
        if (choice.target != *target) continue;
        if (!choice.ticked) choose_remote_host(name, true);
        return true;
    }
    if (qsizetype(_remote_host_choices.size()) >= kMaxRemoteHostChoices) return false;
    _remote_host_choices.push_back({*target, true});
    _store_remote_host_choices();
    _log(QStringLiteral("Remote host added: ") + escape_outside_text(name) +
         QStringLiteral(" (from the next START)"));
    return true;
}

// Sets the tick of the first host with that display name, stores the list and moves the interface
// tick to match. A name that is not in the list changes nothing.
void CaptureMenu::choose_remote_host(const QString& name, bool ticked) {
    for (RemoteHostChoice& choice : _remote_host_choices) {
        if (choice.target.display_name() != name) continue;
        choice.ticked = ticked;
        write_remote_host_choices(_settings, _remote_host_choices);
        // The entry itself may be what is being triggered: its tick is set
        // in place, not by making the entries again.
        for (QAction* entry : _remote_entries)
            if (entry->data().toString() == name) entry->setChecked(ticked);
        _tick_interface_entry();
        _log((ticked ? QStringLiteral("Remote host chosen: ")
                     : QStringLiteral("Remote host no longer chosen: ")) +
             escape_outside_text(name) + QStringLiteral(" (from the next START)"));
        return;
    }
}

// Does nothing for an unknown name, which can happen as the Remove entries call this through the
// event queue and the list may have changed meanwhile.
void CaptureMenu::remove_remote_host(const QString& name) {
    const auto gone = std::find_if(
        _remote_host_choices.begin(), _remote_host_choices.end(),
        [&](const RemoteHostChoice& c) { return c.target.display_name() == name; });
    if (gone == _remote_host_choices.end()) return;
    _remote_host_choices.erase(gone);
    _store_remote_host_choices();
    _log(QStringLiteral("Remote host removed: ") + escape_outside_text(name) +
         QStringLiteral(" (from the next START)"));
}

// For changes to which hosts are listed: stores them and makes the entries anew. A mere change of
// tick goes through `choose_remote_host`, which keeps the entries alive.
void CaptureMenu::_store_remote_host_choices() {
    write_remote_host_choices(_settings, _remote_host_choices);
    _refresh_remote_entries();
}

void CaptureMenu::open_remote_host_dialog() {
    if (!_remote_host_dialog) {
        _remote_host_dialog = make_remote_host_dialog(_dialogs_parent);
        connect(_remote_host_dialog, &QDialog::accepted, this,
                [this] { add_remote_host(_remote_host_dialog->line()); });
    }
    // Opens on an empty line each time, as this dialog adds a host and does not edit one.
    _remote_host_dialog->edit(QString());
}

void CaptureMenu::set_command_line_remote_hosts(const std::vector<RemoteTarget>& hosts) {
    _command_line_remote_hosts = hosts;
    _refresh_remote_entries();
}

// Makes the host entries and the Remove menu anew from the current lists. It deletes the old
// actions at once, so it must not run from within a direct `triggered` call of one of them.
void CaptureMenu::_refresh_remote_entries() {
    for (QAction* old : _remote_entries) {
        _menu->removeAction(old);
        delete old;
    }
    _remote_entries.clear();
    _remove_remote_host_menu->clear();
    // The command line's hosts are what every START of this run captures
    // on: shown ticked, not a choice, and the menu's own wait for a run
    // without --remote.
    const bool from_command_line = !_command_line_remote_hosts.empty();
    std::vector<RemoteHostChoice> shown;
    if (from_command_line) {
        for (const RemoteTarget& target : _command_line_remote_hosts) shown.push_back({target, true});
    } else {
        shown = _remote_host_choices;
    }
    for (const RemoteHostChoice& host : shown) {
        const QString name = host.target.display_name();
        auto* entry = new QAction(name, this);
        entry->setData(name);
        entry->setCheckable(true);
        entry->setChecked(host.ticked);
        entry->setEnabled(!from_command_line);
        // Qt flips a checkable entry before it emits `triggered`, so `ticked` is the new state and
        // can be stored as it comes.
        connect(entry, &QAction::triggered, this,
                [this, name](bool ticked) { choose_remote_host(name, ticked); });
        // Inserting before the Add entry puts the hosts between the section's title and that
        // entry, in list order.
        _menu->insertAction(_add_remote_host_action, entry);
        _remote_entries << entry;
        if (!from_command_line) {
            // Queued: the entry that is chosen goes with the list it empties.
            QAction* remove = _remove_remote_host_menu->addAction(name);
            connect(
                remove, &QAction::triggered, this, [this, name] { remove_remote_host(name); },
                Qt::QueuedConnection);
        }
    }
    _add_remote_host_action->setEnabled(!from_command_line &&
                                        qsizetype(_remote_host_choices.size()) < kMaxRemoteHostChoices);
    // Greyed when it has nothing to offer: no hosts are listed, or they come from the command
    // line, for which no Remove entries are made.
    _remove_remote_host_menu->menuAction()->setEnabled(!_remove_remote_host_menu->isEmpty());
    // Whether a host is ticked decides whether an interface may be, so the interface tick is
    // worked out again after each rebuild.
    _tick_interface_entry();
}

// Gives the menu's filter while its check is still outstanding. It gives nothing when the command
// line has a filter, when none is chosen, or when a result for this very text is remembered.
std::optional<QString> CaptureMenu::unchecked_filter() const {
    if (_command_line_filter || !_filter_choice)
        return std::nullopt;  // the command line's, checked at start-up
    if (remembered_capture_filter_problem(*_filter_choice)) return std::nullopt;
    return _filter_choice;
}

// Gathers the command line's choices, the menu's and the interfaces present, lets `plan_capture`
// weigh them, and turns the plan into warnings and a source factory. It changes no stored choice,
// so a filter or interface passed over this time remains chosen for later.
CaptureMenu::StartCapture CaptureMenu::start_capture(const FilterProblem& filter_problem) const {
    StartCapture outcome;
    std::vector<RemoteTarget> menu_hosts = ticked_remote_hosts(_remote_host_choices);
    // With nothing chosen in the menu the outcome stays as made: no warnings and no source set
    // here.
    if (!_interface_choice && !_filter_choice && menu_hosts.empty()) return outcome;
    CaptureChoices command_line;
    if (_startup_capture) {
        command_line.interface_name = _startup_capture->device;
        command_line.writes_file = _startup_capture->tap != nullptr;
    }
    command_line.filter = _command_line_filter;
    command_line.remote_hosts = _command_line_remote_hosts;
    // Absent means not known: either the menu's interface is not in question, or the list could
    // not be read. That differs from an empty list, which would say that the chosen interface is
    // gone.
    std::optional<QStringList> present;
    if (_interface_choice && !command_line.interface_name) {
        if (const auto interfaces = capture_interfaces(nullptr)) {
            present.emplace();
            for (const CaptureInterface& i : *interfaces) *present << i.name;
        }
    }
    const CapturePlan plan = plan_capture(
        command_line, {_interface_choice, _filter_choice, std::move(menu_hosts)}, present, filter_problem);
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
    // The warnings are gathered before this return, so they reach the caller even when the plan
    // takes nothing from the menu.
    if (!plan.from_menu) return outcome;
    if (!plan.choices.remote_hosts.empty()) {
        RemoteCaptureOptions remote;
        remote.targets = plan.choices.remote_hosts;
        remote.filter = plan.choices.filter;
        outcome.remote = true;
        // The factory holds its own copy of the options, so it can be called after this method has
        // returned, and each call makes a new source.
        outcome.source = CaptureSourceFactory(
            [remote] { return std::make_unique<RemoteCaptureSource>(remote); });
    } else {
        // Starts from the start-up options so that what the plan does not decide, such as the tap
        // behind `--write`, is carried over. The device and filter are then replaced by the
        // plan's, even where those are absent.
        HelperCaptureOptions options = _startup_capture.value_or(HelperCaptureOptions{});
        options.device = plan.choices.interface_name;
        options.filter = plan.choices.filter;
        outcome.source = CaptureSourceFactory(
            [options] { return std::make_unique<HelperCaptureSource>(options); });
    }
    outcome.filter = plan.choices.filter;
    return outcome;
}

}  // namespace kestrune
