#pragma once
// Keeps the menus' shortcuts for the menus while a text field has the focus.
// A field claims some keys before any shortcut sees them: on X11 a line
// edit takes Ctrl+E as "end of line" (an Emacs binding), so Export did
// nothing while the cursor was in the target address field, where the focus
// is when the window opens. The menus' shortcuts act in the whole window:
// the edit commands act on the focused field all the same, and the others
// (Open…, Export, Exit) lose only a field's second binding of their key.
#include <QObject>

class QKeyEvent;
class QMenuBar;
class QWidget;

namespace kestrune {

class MenuShortcutFilter : public QObject {
public:
    // The shortcuts are those of `menus`' entries as they are at each key.
    explicit MenuShortcutFilter(QMenuBar* menus, QObject* parent);

    // `field` lets the menus' shortcuts go by to the menus.
    void watch(QWidget* field);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool _is_menu_shortcut(const QKeyEvent& key) const;
    QMenuBar* _menus;
};

}  // namespace kestrune
