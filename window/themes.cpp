#include "window/themes.h"

namespace kestrune {

const QString kLightStyleSheet = QStringLiteral(
    "QMainWindow, QWidget { background-color: #f5f5f5; color: #000; }\n"
    "QMenuBar { background-color: #fff; color: #000; border-bottom: 1px solid #d0d0d0; }\n"
    "QMenuBar::item:selected { background-color: #e0e0e0; }\n"
    "QMenu { background-color: #fff; color: #000; border: 1px solid #d0d0d0; }\n"
    "QMenu::item:selected { background-color: #0078d4; color: #fff; }\n"
    "QLabel { color: #000; }\n"
    "QLineEdit { border: 2px solid #d0d0d0; border-radius: 4px; padding: 6px; background-color: #fff; color: #000; }\n"
    "QLineEdit:focus { border: 2px solid #0078d4; }\n"
    "QPushButton { padding: 8px 16px; border-radius: 4px; border: none; font-weight: bold; background-color: #0078d4; color: #fff; }\n"
    "QPushButton:hover { background-color: #005a9e; }\n"
    "QPushButton:disabled { background-color: #ccc; color: #666; }\n"
    "QTextEdit { border: 1px solid #d0d0d0; border-radius: 4px; padding: 8px; background-color: #fff; color: #000; }\n"
    "QTableWidget { border: 1px solid #d0d0d0; background-color: #fff; color: #000; gridline-color: #e0e0e0; }\n"
    "QHeaderView::section { background-color: #f0f0f0; color: #000; padding: 8px; border: 1px solid #d0d0d0; font-weight: bold; }\n"
    "QTabWidget::pane { border: 1px solid #d0d0d0; background-color: #fff; }\n"
    "QTabBar::tab { background-color: #e0e0e0; color: #000; padding: 8px 16px; border: 1px solid #d0d0d0; }\n"
    "QTabBar::tab:selected { background-color: #fff; border-bottom: 3px solid #0078d4; }\n"
    "QStatusBar { background-color: #f0f0f0; color: #000; }\n");

const QString kDarkStyleSheet = QStringLiteral(
    "QMainWindow, QWidget { background-color: #1e1e1e; color: #e0e0e0; }\n"
    "QMenuBar { background-color: #2d2d2d; color: #e0e0e0; border-bottom: 1px solid #3d3d3d; }\n"
    "QMenuBar::item:selected { background-color: #3d3d3d; }\n"
    "QMenu { background-color: #2d2d2d; color: #e0e0e0; border: 1px solid #3d3d3d; }\n"
    "QMenu::item:selected { background-color: #0078d4; color: #fff; }\n"
    "QLabel { color: #e0e0e0; }\n"
    "QLineEdit { border: 2px solid #3d3d3d; border-radius: 4px; padding: 6px; background-color: #252525; color: #e0e0e0; }\n"
    "QLineEdit:focus { border: 2px solid #0078d4; }\n"
    "QPushButton { padding: 8px 16px; border-radius: 4px; border: none; font-weight: bold; background-color: #0078d4; color: #fff; }\n"
    "QPushButton:hover { background-color: #005a9e; }\n"
    "QPushButton:disabled { background-color: #3d3d3d; color: #666; }\n"
    "QTextEdit { border: 1px solid #3d3d3d; border-radius: 4px; padding: 8px; background-color: #252525; color: #e0e0e0; }\n"
    "QTableWidget { border: 1px solid #3d3d3d; background-color: #252525; color: #e0e0e0; gridline-color: #3d3d3d; }\n"
    "QHeaderView::section { background-color: #2d2d2d; color: #e0e0e0; padding: 8px; border: 1px solid #3d3d3d; font-weight: bold; }\n"
    "QTabWidget::pane { border: 1px solid #3d3d3d; background-color: #252525; }\n"
    "QTabBar::tab { background-color: #2d2d2d; color: #e0e0e0; padding: 8px 16px; border: 1px solid #3d3d3d; }\n"
    "QTabBar::tab:selected { background-color: #252525; border-bottom: 3px solid #0078d4; }\n"
    "QStatusBar { background-color: #2d2d2d; color: #e0e0e0; }\n");

QString plain_text_view_rule(const QString& sheet) {
    static const QString selector = QStringLiteral("QTextEdit {");
    qsizetype at = sheet.indexOf(selector);
    // A selector that merely ends in "QTextEdit" (say "XQTextEdit") is not it.
    while (at > 0 && !sheet.at(at - 1).isSpace()) at = sheet.indexOf(selector, at + 1);
    if (at < 0) return {};
    const qsizetype end = sheet.indexOf(QLatin1Char('}'), at);
    if (end < 0) return {};
    return QStringLiteral("QPlainTextEdit {") + sheet.mid(at + selector.size(), end + 1 - at - selector.size());
}

bool dark_mode_from_setting(const QVariant& stored) {
    if (!stored.isValid()) return true;
    return stored.toBool();
}

}  // namespace kestrune
