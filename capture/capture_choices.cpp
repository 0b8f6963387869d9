#include "capture/capture_choices.h"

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

CapturePlan plan_capture(const CaptureChoices& command_line, const CaptureChoices& menu,
                         const std::optional<QStringList>& present_interfaces,
                         const FilterProblem& filter_problem) {
    CapturePlan plan;
    plan.choices = command_line;
    if (!command_line.interface_name && menu.interface_name) {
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
