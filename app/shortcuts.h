#pragma once
// The main window's keys, one table: Ctrl+O opens, Ctrl+S exports the .dmc,
// Ctrl+Shift+S the .wav, Ctrl+W shows the wave panel, Ctrl+R the ROM panel.
#include <windows.h>

struct AppDescriptor;

struct Shortcut {
  WPARAM key;  // virtual key, with Ctrl held
  bool shift;
  void (*run)();
  const char* what;  // as the README lists it
};
extern const Shortcut kShortcuts[];
extern const int kShortcutCount;

// The descriptor's filter_second: a shortcut's first press runs it (repeats are
// swallowed); only while the window takes input.
bool shortcut_key_filter(AppDescriptor* app, MSG* message);
