#pragma once
// The capture choices of the window's Capture menu, kept in the settings
// store, and how they meet the command line's at START. Stored values come
// back from a file anyone may have edited: only plain texts of a sane size
// count, and what they name is checked again at each START (the interface
// may be gone, libpcap may no longer take the filter). The command line's
// options win for their run, each on its own.
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

namespace kestrune {

inline const QString kCaptureInterfaceKey = QStringLiteral("capture_interface");
inline const QString kCaptureFilterKey = QStringLiteral("capture_filter");

// Longer than any interface name a system gives, and than a filter anyone types.
inline constexpr qsizetype kMaxInterfaceChoiceLength = 256;
inline constexpr qsizetype kMaxFilterChoiceLength = 8192;

// The stored value as a choice: a non-empty text of at most `max_length`
// characters without control characters; absent for anything else.
std::optional<QString> stored_choice_text(const QVariant& value, qsizetype max_length);

struct CaptureChoices {
    std::optional<QString> interface_name;  // absent: the default route's
    std::optional<QString> filter;          // absent: every frame
};

struct CapturePlan {
    CaptureChoices choices;  // what the run captures with
    bool from_menu = false;  // a menu choice is part of it
    // The menu's interface, not among the interfaces present: the run takes the default one.
    std::optional<QString> gone_interface;
    // libpcap's reason when the menu's filter no longer compiles: the run takes none.
    std::optional<QString> refused_filter;
};

using FilterProblem = std::function<std::optional<QString>(const QString& expression)>;

// The choices a START captures with: the command line's where it set them,
// else the menu's once checked against `present_interfaces` (absent: the
// list cannot be had, and the helper is left to judge the name) and
// `filter_problem`.
CapturePlan plan_capture(const CaptureChoices& command_line, const CaptureChoices& menu,
                         const std::optional<QStringList>& present_interfaces,
                         const FilterProblem& filter_problem);

}  // namespace kestrune
