#pragma once
// The capture choices of the window's Capture menu, kept in the settings
// store, and how they meet the command line's at START. Stored values come
// back from a file anyone may have edited: only plain texts of a sane size
// count, and what they name is checked again at each START (the interface
// may be gone, libpcap may no longer take the filter). The command line's
// options win for their run, each on its own.
#include "capture/remote_capture_command.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>
#include <vector>

class QSettings;

namespace kestrune {

inline const QString kCaptureInterfaceKey = QStringLiteral("capture_interface");
inline const QString kCaptureFilterKey = QStringLiteral("capture_filter");
// An array of entries, each a `host` ([USER@]HOST[:INTERFACE]) and `ticked`.
inline const QString kCaptureRemoteHostsKey = QStringLiteral("capture_remote_hosts");

// Longer than any interface name a system gives, and than a filter anyone types.
inline constexpr qsizetype kMaxInterfaceChoiceLength = 256;
inline constexpr qsizetype kMaxFilterChoiceLength = 8192;
// Three parts of at most 255 characters each, brackets and separators.
inline constexpr qsizetype kMaxRemoteHostChoiceLength = 3 * 255 + 4;
// More hosts than anyone watches at once; it bounds what a stored count may
// make the window read.
inline constexpr qsizetype kMaxRemoteHostChoices = 64;

// The stored value as a choice: a non-empty text of at most `max_length`
// characters without control characters; absent for anything else.
std::optional<QString> stored_choice_text(const QVariant& value, qsizetype max_length);

// A stored remote host as a target, checked as --remote checks its value
// (nothing ssh could take for an option, nothing a shell reads as more than
// a name); absent for anything else.
std::optional<RemoteTarget> stored_remote_target(const QVariant& value);

struct RemoteHostChoice {
    RemoteTarget target;
    bool ticked = true;  // START captures on it
    friend bool operator==(const RemoteHostChoice&, const RemoteHostChoice&) = default;
};

// The Capture menu's remote hosts as stored: in their order, the first of
// each host only, at most kMaxRemoteHostChoices, entries that are no
// target left out.
std::vector<RemoteHostChoice> read_remote_host_choices(QSettings& settings);
void write_remote_host_choices(QSettings& settings, const std::vector<RemoteHostChoice>& choices);

// The ticked ones' targets.
std::vector<RemoteTarget> ticked_remote_hosts(const std::vector<RemoteHostChoice>& choices);

struct CaptureChoices {
    std::optional<QString> interface_name;  // absent: the default route's
    std::optional<QString> filter;          // absent: every frame
    // Not empty: captured on these hosts over ssh instead of on this one.
    std::vector<RemoteTarget> remote_hosts;
    bool writes_file = false;  // --write: frames of this host only go into it
};

struct CapturePlan {
    CaptureChoices choices;  // what the run captures with
    bool from_menu = false;  // a menu choice is part of it
    // The menu's interface, not among the interfaces present: the run takes the default one.
    std::optional<QString> gone_interface;
    // libpcap's reason when the menu's filter no longer compiles: the run takes none.
    std::optional<QString> refused_filter;
    // Why the menu's remote hosts are left out, when the command line's
    // options are for capture on this host: the run captures here.
    std::optional<QString> remote_hosts_left_out;
};

using FilterProblem = std::function<std::optional<QString>(const QString& expression)>;

// The choices a START captures with: the command line's where it set them,
// else the menu's once checked against `present_interfaces` (absent: the
// list cannot be had, and the helper is left to judge the name) and
// `filter_problem`. Remote hosts, the command line's or the menu's, take the
// place of this host's interface, as --remote does.
CapturePlan plan_capture(const CaptureChoices& command_line, const CaptureChoices& menu,
                         const std::optional<QStringList>& present_interfaces,
                         const FilterProblem& filter_problem);

}  // namespace kestrune
