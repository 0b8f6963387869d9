#pragma once
// The Capture menu, between File and Edit: the interface to capture on, the
// capture filter, and the remote hosts to capture on instead. The choices
// are read from the settings store when the menu is made, stored when
// chosen, and take effect at the next START; the command line's options win
// over them, each for its run.
#include "capture/capture_choices.h"
#include "capture/capture_source.h"
#include "capture/helper_capture_source.h"
#include "capture/pcap_interfaces.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QAction;
class QActionGroup;
class QMenu;
class QMenuBar;
class QSettings;
class QWidget;

namespace kestrune {

class CheckedLineDialog;
class MonitorWindowTestAccess;

class CaptureMenu : public QObject {
    Q_OBJECT
public:
    // Adds the menu to `bar`; `log` writes an event line, `dialogs_parent`
    // holds the two dialogs.
    CaptureMenu(QMenuBar* bar, QSettings& settings, QWidget* dialogs_parent,
                std::function<void(const QString&)> log);

    // --- what the command line set, which wins over the menu's choices ------
    // The command line's capture filter (already checked), told in the log
    // at every START; the capture source applies it.
    void set_command_line_filter(const std::optional<QString>& filter) { _command_line_filter = filter; }
    const std::optional<QString>& command_line_filter() const { return _command_line_filter; }
    // What the command line set for live capture on this host.
    void set_startup_capture(const HelperCaptureOptions& capture) { _startup_capture = capture; }
    // The hosts of --remote, which START captures on for the whole run: the
    // menu shows them ticked and not to be changed.
    void set_command_line_remote_hosts(const std::vector<RemoteTarget>& hosts);
    bool captures_on_command_line_hosts() const { return !_command_line_remote_hosts.empty(); }

    // --- the operator's choices ---------------------------------------------
    // The interface entries, from a fresh list each time the menu opens.
    void fill_interface_entries(const std::vector<CaptureInterface>& interfaces,
                                const std::optional<QString>& default_name, const QString& list_error = {});
    void choose_capture_interface(const QString& name);
    // Empty: no filter. Refused (false) when libpcap cannot compile it.
    bool choose_capture_filter(const QString& expression);
    void open_capture_filter_dialog();
    // Adds the host ticked (or ticks it when it is listed already). Refused
    // (false) when it is no [USER@]HOST[:INTERFACE] that --remote would take,
    // or when the menu holds kMaxRemoteHostChoices already.
    bool add_remote_host(const QString& value);
    // `name` as the menu shows it (RemoteTarget::display_name).
    void choose_remote_host(const QString& name, bool ticked);
    void remove_remote_host(const QString& name);
    void open_remote_host_dialog();

    // --- what START takes from them -------------------------------------------
    // The capture source when the choices take part in the run (absent:
    // make_capture_source()'s), the filter it then applies, and log lines for
    // what of them it cannot use.
    struct StartCapture {
        std::optional<CaptureSourceFactory> source;
        std::optional<QString> filter;
        QStringList warnings;
        bool remote = false;  // the source captures on hosts over ssh
    };
    StartCapture start_capture(const FilterProblem& filter_problem) const;
    // The menu's filter when it takes part in the next run and has not been
    // checked in this run of the program: START checks it first, off the
    // GUI thread, and the capture run begins with the answer.
    std::optional<QString> unchecked_filter() const;

private:
    friend class MonitorWindowTestAccess;
    void _read_choices();
    void _refresh_interface_entries();
    // Ticks the interface a START would capture on, or none when it captures on remote hosts.
    void _tick_interface_entry();
    void _refresh_remote_entries();
    void _store_remote_host_choices();

    QSettings& _settings;
    QWidget* _dialogs_parent;
    std::function<void(const QString&)> _log;

    std::optional<QString> _command_line_filter;
    std::optional<HelperCaptureOptions> _startup_capture;
    std::vector<RemoteTarget> _command_line_remote_hosts;  // --remote

    std::optional<QString> _interface_choice;
    std::optional<QString> _filter_choice;
    // Ticked ones: START captures on them over ssh instead of on this host.
    std::vector<RemoteHostChoice> _remote_host_choices;

    QMenu* _menu = nullptr;
    QAction* _interface_section = nullptr;
    QActionGroup* _interface_group = nullptr;
    std::optional<QString> _listed_default_interface;  // as the interface entries were last listed
    QAction* _filter_action = nullptr;
    QAction* _add_remote_host_action = nullptr;
    QMenu* _remove_remote_host_menu = nullptr;  // an entry per remote host
    QList<QAction*> _remote_entries;  // the hosts, each between the section and "Add Remote Host…"
    CheckedLineDialog* _filter_dialog = nullptr;       // made when first opened
    CheckedLineDialog* _remote_host_dialog = nullptr;  // made when first opened
};

}  // namespace kestrune
