#include "window/themes.h"

#include <QStringView>

#include <utility>

namespace kestrune {
namespace {

// The colours in which the two looks differ, each named for what it paints.
struct Palette {
    QStringView window;           // the window's background
    QStringView text;             // all text but the accent's
    QStringView bar;              // the menu bar and the menus
    QStringView bar_selected;     // the menu bar's selected item
    QStringView border;           // every frame and separating line
    QStringView field;            // line edits, text views, the table, the tab pane, the current tab
    QStringView grid;             // the table's grid lines
    QStringView header;           // the table's header and the status bar
    QStringView tab;              // the tabs that are not current
    QStringView button_disabled;  // a disabled button's background
};

constexpr Palette kLightPalette{
    .window = u"#f5f5f5",
    .text = u"#000",
    .bar = u"#fff",
    .bar_selected = u"#e0e0e0",
    .border = u"#d0d0d0",
    .field = u"#fff",
    .grid = u"#e0e0e0",
    .header = u"#f0f0f0",
    .tab = u"#e0e0e0",
    .button_disabled = u"#ccc",
};

constexpr Palette kDarkPalette{
    .window = u"#1e1e1e",
    .text = u"#e0e0e0",
    .bar = u"#2d2d2d",
    .bar_selected = u"#3d3d3d",
    .border = u"#3d3d3d",
    .field = u"#252525",
    .grid = u"#3d3d3d",
    .header = u"#2d2d2d",
    .tab = u"#2d2d2d",
    .button_disabled = u"#3d3d3d",
};

// Both sheets, a palette's colour named in angle brackets where it goes. The
// colours both looks share are written out: the accent blue #0078d4, its
// hover shade #005a9e, white on the accent and grey #666 on a disabled button.
constexpr QStringView kSheetTemplate =
    u"QMainWindow, QWidget { background-color: <window>; color: <text>; }\n"
    u"QMenuBar { background-color: <bar>; color: <text>; border-bottom: 1px solid <border>; }\n"
    u"QMenuBar::item:selected { background-color: <bar_selected>; }\n"
    u"QMenu { background-color: <bar>; color: <text>; border: 1px solid <border>; }\n"
    u"QMenu::item:selected { background-color: #0078d4; color: #fff; }\n"
    u"QLabel { color: <text>; }\n"
    u"QLineEdit { border: 2px solid <border>; border-radius: 4px; padding: 6px; background-color: <field>; color: <text>; }\n"
    u"QLineEdit:focus { border: 2px solid #0078d4; }\n"
    u"QPushButton { padding: 8px 16px; border-radius: 4px; border: none; font-weight: bold; background-color: #0078d4; color: #fff; }\n"
    u"QPushButton:hover { background-color: #005a9e; }\n"
    u"QPushButton:disabled { background-color: <button_disabled>; color: #666; }\n"
    u"QTextEdit { border: 1px solid <border>; border-radius: 4px; padding: 8px; background-color: <field>; color: <text>; }\n"
    u"QTableView { border: 1px solid <border>; background-color: <field>; color: <text>; gridline-color: <grid>; }\n"
    u"QHeaderView::section { background-color: <header>; color: <text>; padding: 8px; border: 1px solid <border>; font-weight: bold; }\n"
    u"QTabWidget::pane { border: 1px solid <border>; background-color: <field>; }\n"
    u"QTabBar::tab { background-color: <tab>; color: <text>; padding: 8px 16px; border: 1px solid <border>; }\n"
    u"QTabBar::tab:selected { background-color: <field>; border-bottom: 3px solid #0078d4; }\n"
    u"QStatusBar { background-color: <header>; color: <text>; }\n";

QString style_sheet(const Palette& palette) {
    const std::pair<QStringView, QStringView> colours[] = {
        {u"<window>", palette.window}, {u"<text>", palette.text},
        {u"<bar>", palette.bar},       {u"<bar_selected>", palette.bar_selected},
        {u"<border>", palette.border}, {u"<field>", palette.field},
        {u"<grid>", palette.grid},     {u"<header>", palette.header},
        {u"<tab>", palette.tab},       {u"<button_disabled>", palette.button_disabled},
    };
    QString sheet = kSheetTemplate.toString();
    for (const auto& [name, colour] : colours)
        sheet.replace(name.data(), name.size(), colour.data(), colour.size());
    return sheet;
}

}  // namespace

const QString kLightStyleSheet = style_sheet(kLightPalette);
const QString kDarkStyleSheet = style_sheet(kDarkPalette);

QString plain_text_view_rule(const QString& sheet) {
    static const QString selector = QStringLiteral("QTextEdit {");
    qsizetype at = sheet.indexOf(selector);
    // A selector that merely ends in "QTextEdit" (say "XQTextEdit") is not it.
    while (at > 0 && !sheet.at(at - 1).isSpace()) at = sheet.indexOf(selector, at + 1);
    if (at < 0) return {};
    const qsizetype end = sheet.indexOf(QLatin1Char('}'), at);
    if (end < 0) return {};
    return QStringLiteral("kestrune--DetailedLogView {") + sheet.mid(at + selector.size(), end + 1 - at - selector.size());
}

bool dark_mode_from_setting(const QVariant& stored) {
    if (!stored.isValid()) return true;
    return stored.toBool();
}

}  // namespace kestrune
