#include "capture/capture_choices.h"

#include <QSettings>

#include <algorithm>

namespace kestrune {

std::optional<QString> stored_choice_text(const QVariant& value, qsizetype max_length) {
    // A list, a number the file spells as @Variant, a byte array: not a choice.
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    const QString text = value.toString();
    if (text.isEmpty() || text.size() > max_length) return std::nullopt;
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control || c.isNull()) return std::nullopt;
    return text;
}

std::optional<RemoteTarget> stored_remote_target(const QVariant& value) {
    const std::optional<QString> text = stored_choice_text(value, kMaxRemoteHostChoiceLength);
    if (!text) return std::nullopt;
    auto parsed = parse_remote_target(*text);
    if (RemoteTarget* target = std::get_if<RemoteTarget>(&parsed)) return std::move(*target);
    return std::nullopt;
}

std::vector<RemoteHostChoice> read_remote_host_choices(QSettings& settings) {
    std::vector<RemoteHostChoice> choices;
    // The stored count is the file's word: read no further than the bound.
    const int stored = settings.beginReadArray(kCaptureRemoteHostsKey);
    const int count = int(std::min<qsizetype>(std::max(stored, 0), kMaxRemoteHostChoices));
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        const std::optional<RemoteTarget> target = stored_remote_target(
            settings.value(QStringLiteral("host")));
        if (!target) continue;
        const bool listed = std::any_of(choices.begin(), choices.end(),
                                        [&](const RemoteHostChoice& c) { return c.target == *target; });
        if (!listed) choices.push_back({*target, settings.value(QStringLiteral("ticked"), true).toBool()});
    }
    settings.endArray();
    return choices;
}

void write_remote_host_choices(QSettings& settings, const std::vector<RemoteHostChoice>& choices) {
    // Entries past the new count would stay in the file otherwise.
    settings.remove(kCaptureRemoteHostsKey);
    if (choices.empty()) return;
    settings.beginWriteArray(kCaptureRemoteHostsKey, int(choices.size()));
    for (int i = 0; i < int(choices.size()); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("host"), choices[std::size_t(i)].target.display_name());
        settings.setValue(QStringLiteral("ticked"), choices[std::size_t(i)].ticked);
    }
    settings.endArray();
}

std::vector<RemoteTarget> ticked_remote_hosts(const std::vector<RemoteHostChoice>& choices) {
    std::vector<RemoteTarget> targets;
    for (const RemoteHostChoice& c : choices)
        if (c.ticked) targets.push_back(c.target);
    return targets;
}

CapturePlan plan_capture(const CaptureChoices& command_line, const CaptureChoices& menu,
                         const std::optional<QStringList>& present_interfaces,
                         const FilterProblem& filter_problem) {
    CapturePlan plan;
    plan.choices = command_line;
    // The same pairs the command line refuses together; here its options
    // win for their run, and the menu's hosts wait for a run without them.
    if (command_line.remote_hosts.empty() && !menu.remote_hosts.empty()) {
        if (command_line.interface_name) {
            plan.remote_hosts_left_out = QStringLiteral("--interface is for capture on this host");
        } else if (command_line.writes_file) {
            plan.remote_hosts_left_out = QStringLiteral("--write does not take frames from remote hosts");
        } else {
            plan.choices.remote_hosts = menu.remote_hosts;
            plan.from_menu = true;
        }
    }
    // A remote run captures on each host's own interface: the menu's one
    // for this host neither counts nor warns.
    const bool remote = !plan.choices.remote_hosts.empty();
    if (!remote && !command_line.interface_name && menu.interface_name) {
        if (!present_interfaces || present_interfaces->contains(*menu.interface_name)) {
            plan.choices.interface_name = menu.interface_name;
            plan.from_menu = true;
        } else {
            plan.gone_interface = menu.interface_name;
        }
    }
    if (!command_line.filter && menu.filter) {
        if (const auto problem = filter_problem(*menu.filter)) {
            plan.refused_filter = *problem;
        } else {
            plan.choices.filter = menu.filter;
            plan.from_menu = true;
        }
    }
    return plan;
}

}  // namespace kestrune
