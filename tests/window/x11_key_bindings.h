#pragma once
// The key bindings of an X11 desktop, for window tests offscreen. The
// offscreen platform binds keys as Windows does, where a line edit claims
// no Ctrl+letter key that the menus use; on X11 it takes Ctrl+E as "end of
// line", Ctrl+K as "delete to the end of the line", and so on. Everything
// else of the platform's theme stays as it was.
namespace kestrune::test {

// From now on, until restore_key_bindings().
void use_x11_key_bindings();
void restore_key_bindings();

}  // namespace kestrune::test
