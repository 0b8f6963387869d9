/*
 * Replaces Qt's process-wide platform theme with a wrapper that answers the keyboard scheme hint
 * itself and hands the other queries it overrides to the theme it wraps. The wrapper remembers
 * that theme, so restoring means putting the remembered pointer back.
 */
#include "tests/window/x11_key_bindings.h"

#include <QFont>
#include <QPalette>
#include <QVariant>

#include <private/qguiapplication_p.h>
#include <qpa/qplatformtheme.h>

namespace kestrune::test {
namespace {

// The platform's theme with X11's keyboard scheme; Qt's key bindings follow
// the scheme the theme names.
class X11KeysTheme : public QPlatformTheme {
public:
    explicit X11KeysTheme(QPlatformTheme* platform) : platform_(platform) {}
    QPlatformTheme* platform() const { return platform_; }

    QVariant themeHint(ThemeHint hint) const override {
        if (hint == KeyboardScheme) return int(X11KeyboardScheme);
        return platform_->themeHint(hint);
    }
    const QPalette* palette(Palette type) const override { return platform_->palette(type); }
    const QFont* font(Font type) const override { return platform_->font(type); }
    bool usePlatformNativeDialog(DialogType type) const override {
        return platform_->usePlatformNativeDialog(type);
    }
    QPlatformDialogHelper* createPlatformDialogHelper(DialogType type) const override {
        return platform_->createPlatformDialogHelper(type);
    }

private:
    // Not owned: deleting the wrapper leaves this theme alive, which restore_key_bindings() relies
    // on.
    QPlatformTheme* platform_;
};

}  // namespace

void use_x11_key_bindings() {
    // A repeated call finds the wrapper in place, so wrappers never stack and one restore undoes
    // them.
    if (dynamic_cast<X11KeysTheme*>(QGuiApplicationPrivate::platform_theme)) return;
    QGuiApplicationPrivate::platform_theme = new X11KeysTheme(QGuiApplicationPrivate::platform_theme);
}

void restore_key_bindings() {
    auto* theme = dynamic_cast<X11KeysTheme*>(QGuiApplicationPrivate::platform_theme);
    if (!theme) return;
    // The global pointer is put back before the delete, so it never points at a freed theme.
    QGuiApplicationPrivate::platform_theme = theme->platform();
    delete theme;
}

}  // namespace kestrune::test
