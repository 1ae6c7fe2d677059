/*
 * Runs the main window's Ctrl shortcuts from one table. The filter takes a key message, looks for
 * the row with the same key and Shift state, and calls that row's function. The open and export
 * rows send the window the command of a control, and the panel rows call their toggles directly.
 */
#include "app/shortcuts.h"

#include "app/main_panels.h"
#include "app/rom_panel.h"
#include "app/wave_panel.h"

namespace {

// Bit 30 of WM_KEYDOWN's lParam tells that the key was already down, so it marks auto-repeat.
constexpr LPARAM kRepeatBit = 1 << 30;

void send_command(int id) { SendMessageA(g_main_window, WM_COMMAND, static_cast<WPARAM>(id), 0); }
void open_file() { send_command(kIdOpen); }
void export_dmc() { send_command(kIdDmc); }
void export_wav() { send_command(kIdWav); }

bool held(int key) { return (GetKeyState(key) & 0x8000) != 0; }

}  // namespace

const Shortcut kShortcuts[] = {
    {'O', false, open_file, "open a file"},
    {'S', false, export_dmc, "export the .dmc"},
    {'S', true, export_wav, "export the .wav"},
    {'W', false, wave_panel_toggle, "show or hide the wave panel"},
    {'R', false, rom_panel_toggle, "show or hide the ROM panel"},
};
const int kShortcutCount = static_cast<int>(sizeof kShortcuts / sizeof kShortcuts[0]);

bool shortcut_key_filter(AppDescriptor*, MSG* message) {
  // Alt is refused because AltGr arrives as Ctrl+Alt on many layouts.
  if (message->message != WM_KEYDOWN || !held(VK_CONTROL) || held(VK_MENU)) return false;
  if (!g_main_window || !IsWindowEnabled(g_main_window)) return false;
  if (message->hwnd != g_main_window && !IsChild(g_main_window, message->hwnd)) return false;
  for (const Shortcut& shortcut : kShortcuts) {
    if (shortcut.key != message->wParam || shortcut.shift != held(VK_SHIFT)) continue;
    if ((message->lParam & kRepeatBit) == 0) shortcut.run();
    return true;
  }
  return false;
}
