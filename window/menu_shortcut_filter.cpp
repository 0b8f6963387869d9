#include "window/menu_shortcut_filter.h"

#include <QAction>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

namespace kestrune {
namespace {

bool matches_an_entry(const QList<QAction*>& entries, const QKeySequence& pressed) {
    for (const QAction* entry : entries) {
        if (!entry->isEnabled()) continue;  // a disabled entry's key stays the field's
        if (const QMenu* submenu = entry->menu()) {
            if (matches_an_entry(submenu->actions(), pressed)) return true;
            continue;
        }
        for (const QKeySequence& shortcut : entry->shortcuts())
            if (shortcut.matches(pressed) == QKeySequence::ExactMatch) return true;
    }
    return false;
}

}  // namespace

MenuShortcutFilter::MenuShortcutFilter(QMenuBar* menus, QObject* parent) : QObject(parent), _menus(menus) {}

void MenuShortcutFilter::watch(QWidget* field) { field->installEventFilter(this); }

bool MenuShortcutFilter::_is_menu_shortcut(const QKeyEvent& key) const {
    // A key on the keypad is the same key for a shortcut.
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    return matches_an_entry(_menus->actions(), QKeySequence(QKeyCombination(modifiers, Qt::Key(key.key()))));
}

bool MenuShortcutFilter::eventFilter(QObject* watched, QEvent* event) {
    // Before a key press becomes a shortcut, the focused widget is asked
    // whether it wants the key itself (ShortcutOverride). Kept from the field
    // and left unaccepted, the key goes to the menus' shortcut.
    if (event->type() == QEvent::ShortcutOverride && _is_menu_shortcut(*static_cast<QKeyEvent*>(event))) {
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace kestrune
