#pragma once
// The main window's behaviour: its window procedure, the open / play / export
// commands, the file dialogs, drag and drop, the Space key, the error box and the
// completion messages of the two worker threads.
#include <windows.h>

#include <cstdint>

#include "toolkit/panel.h"

struct AppDescriptor;

constexpr UINT MSG_EXPORT_DONE = WM_APP + 1;  // wParam and lParam 0

constexpr int kRenderPreview = 0;
constexpr int kRenderWav = 1;
constexpr int kRenderDmc = 2;
constexpr int kFileNameCapacity = 260;

// The read-only box of the open dialog would do nothing: sources are only read.
constexpr DWORD kOpenDialogFlags =
    OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
constexpr DWORD kSaveDialogFlags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_OVERWRITEPROMPT;

// The conversion thread while an export runs, none otherwise.
extern HANDLE export_worker;

enum class MainWindowState { Empty, Ready, Previewing, Exporting };
MainWindowState main_window_state();

LRESULT CALLBACK main_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
void start_render(int kind);

// What the file dialog of a kind is given; the dialog itself is ask_file_name.
struct FileDialogSetup {
  const char* filter;  // pairs ended by an empty string
  const char* default_extension;
  DWORD flags;
  bool save;
};
FileDialogSetup file_dialog_setup(int kind);
// The buffer as the dialog first shows it: empty for kind 0, "%s_dmc.%s" of the
// source base name and the kind's extension otherwise.
void propose_file_name(char* buffer, int kind);
bool ask_file_name(char* buffer, int kind);

bool accept_dropped_file(HDROP drop, char* buffer);
bool space_key_filter(AppDescriptor* app, MSG* message);
void play_button_set_playing(Panel* panel, int index, bool playing);
// Switches the play button between the stop glyph (playing) and the play glyph, if
// the top panel exists; the preview's set_play_button hook.
void set_play_button(bool playing);

// Runs the export request (export_path, export_kind) and posts MSG_EXPORT_DONE.
DWORD WINAPI conversion_thread(LPVOID unused);
