// The menu bar, the packet table's context menu, the edit commands that act
// on whichever widget has the keyboard focus, the Auto-switch toggle and the
// About box.
#include "window/monitor_window.h"

#include "base/app_constants.h"
#include "statistics/gui/statistics_windows.h"
#include "window/capture_menu.h"
#include "window/insight_feed.h"
#include "window/menu_shortcut_filter.h"
#include "streams/gui/follow_streams.h"
#include "window/packet_views.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTextEdit>

namespace kestrune {
namespace {

constexpr int kAutoSwitchMessageMs = 1800;

QString about_text() {
    return APP_NAME + QStringLiteral("\n\n") + ORG_NAME +
           QStringLiteral("\n\n"
                          "Light/Dark modes, JSON/TXT/HTML export, packet payload viewer, "
                          "right-click Edit menu.\n"
                          "For authorized monitoring only.");
}

}  // namespace

QAction* MonitorWindow::_new_action(const QString& text, const QString& shortcut) {
    auto* action = new QAction(text, this);
    if (!shortcut.isEmpty()) action->setShortcut(QKeySequence(shortcut));
    return action;
}

void MonitorWindow::_build_menus() {
    QMenu* file_menu = menuBar()->addMenu(QStringLiteral("File"));
    // Open… is the desktop's usual first entry; it reads files as the
    // command line does.
    file_menu->addAction(_act(QStringLiteral("Open…"), QStringLiteral("Ctrl+O"), &MonitorWindow::open_file_dialog));
    file_menu->addAction(_act(QStringLiteral("Export"), QStringLiteral("Ctrl+E"), &MonitorWindow::_export_dialog));
    file_menu->addSeparator();
    file_menu->addAction(_act(QStringLiteral("Exit"), QStringLiteral("Ctrl+Q"), &QWidget::close));

    _capture_menu = new CaptureMenu(menuBar(), settings, this, [this](const QString& line) { log(line); });

    QMenu* edit_menu = menuBar()->addMenu(QStringLiteral("Edit"));
    _edit_actions.undo = _act(QStringLiteral("Undo"), QStringLiteral("Ctrl+Z"), &MonitorWindow::_undo);
    _edit_actions.redo = _act(QStringLiteral("Redo"), QStringLiteral("Ctrl+Y"), &MonitorWindow::_redo);
    _edit_actions.cut = _act(QStringLiteral("Cut"), QStringLiteral("Ctrl+X"), &MonitorWindow::_cut);
    _edit_actions.copy = _act(QStringLiteral("Copy"), QStringLiteral("Ctrl+C"), &MonitorWindow::_copy);
    _edit_actions.paste = _act(QStringLiteral("Paste"), QStringLiteral("Ctrl+V"), &MonitorWindow::_paste);
    _edit_actions.select_all = _act(QStringLiteral("Select All"), QStringLiteral("Ctrl+A"),
                                    &MonitorWindow::_select_all);
    for (QAction* action : _edit_actions.all()) {
        // The table's context menu offers these same actions, and shows no
        // shortcuts; the Edit menu, a menu of the menu bar, still does.
        action->setShortcutVisibleInContextMenu(false);
        edit_menu->addAction(action);
    }

    QMenu* view_menu = menuBar()->addMenu(QStringLiteral("View"));
    dark_mode_action = new QAction(QStringLiteral("Dark Mode"), this);
    dark_mode_action->setCheckable(true);
    dark_mode_action->setChecked(dark_mode);
    connect(dark_mode_action, &QAction::triggered, this, &MonitorWindow::toggle_dark_mode);
    view_menu->addAction(dark_mode_action);
    auto_switch_action = new QAction(QStringLiteral("Auto-switch on selection"), this);
    auto_switch_action->setCheckable(true);
    auto_switch_action->setChecked(auto_switch);
    connect(auto_switch_action, &QAction::triggered, this, &MonitorWindow::toggle_auto_switch);
    view_menu->addAction(auto_switch_action);
    _insight = new InsightFeed(
        InsightHost{&store, table->packet_model(), packet_list->packet_model(),
                    [this] { return int(_held_row(packet_list->currentRow())); }, layers_view,
                    [this] {
                        const auto open = [](const QWidget* w) { return w && w->isVisible(); };
                        return statistics_windows && (open(statistics_windows->conversations_window) ||
                                                      open(statistics_windows->protocol_window));
                    },
                    [this](const QString& line) { log(line); }},
        view_menu, this);

    _build_find_menus(file_menu, edit_menu);
    _build_follow_menu();
    _build_statistics_menu();

    QMenu* help_menu = menuBar()->addMenu(QStringLiteral("Help"));
    help_menu->addAction(_act(QStringLiteral("About"), QString(), &MonitorWindow::_about));

    // Every text field of the window (the target address, the log, the
    // viewer's two views) lets the menus' shortcuts go by.
    auto* shortcuts = new MenuShortcutFilter(menuBar(), this);
    for (QWidget* field : findChildren<QLineEdit*>()) shortcuts->watch(field);
    for (QWidget* field : findChildren<QPlainTextEdit*>()) shortcuts->watch(field);
    for (QWidget* field : findChildren<QTextEdit*>()) shortcuts->watch(field);
}

void MonitorWindow::_show_context_menu(const QPoint& pos) {
    _flush_views();
    // The Edit menu's own actions, grouped by separators; the menu goes when
    // it closes, the actions stay with the window.
    QMenu menu(this);
    menu.addActions({_edit_actions.undo, _edit_actions.redo});
    menu.addSeparator();
    menu.addActions({_edit_actions.cut, _edit_actions.copy, _edit_actions.paste});
    menu.addSeparator();
    menu.addAction(_edit_actions.select_all);
    menu.addSeparator();
    _follow_streams->add_entries(menu);
    // A mouse request's position is relative to the cell area, not the table.
    menu.exec(table->viewport()->mapToGlobal(pos));
}

void MonitorWindow::_focused_call(const char* method_name) {
    // The command sees (copies, selects) what packet-by-packet intake would show.
    _flush_views();
    QWidget* target = QApplication::focusWidget();
    if (!target) return;
    // Looked up by name on whatever has the focus; a widget without the
    // operation is left alone without a warning on the console.
    const QByteArray signature = QByteArray(method_name) + "()";
    const QMetaObject* meta = target->metaObject();
    if (meta->indexOfMethod(signature.constData()) < 0 && meta->indexOfSlot(signature.constData()) < 0) return;
    QMetaObject::invokeMethod(target, method_name, Qt::DirectConnection);
}

void MonitorWindow::_undo() { _focused_call("undo"); }
void MonitorWindow::_redo() { _focused_call("redo"); }
void MonitorWindow::_cut() { _focused_call("cut"); }
void MonitorWindow::_copy() { _focused_call("copy"); }
void MonitorWindow::_paste() { _focused_call("paste"); }
void MonitorWindow::_select_all() { _focused_call("selectAll"); }

void MonitorWindow::_about() { QMessageBox::about(this, QStringLiteral("About"), about_text()); }

void MonitorWindow::toggle_auto_switch() {
    auto_switch = !auto_switch;
    statusBar()->showMessage(QStringLiteral("Auto-switch ") +
                                 (auto_switch ? QStringLiteral("enabled") : QStringLiteral("disabled")),
                             kAutoSwitchMessageMs);
}

}  // namespace kestrune
