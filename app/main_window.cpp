// The main window runs on the user-interface thread; the export and the preview run
// on their own threads and report back only by posted messages, so everything here
// reads their results after the message arrived.
#include "app/main_window.h"

#include <commdlg.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>

#include "app/dmc_source.h"
#include "app/error_box.h"
#include "app/main_layout.h"
#include "app/main_panels.h"
#include "app/progress_dialog.h"
#include "app/rom_panel.h"
#include "app/wave_panel.h"
#include "app/wave_worker.h"
#include "app/window_title.h"
#include "draw/bitmap_font.h"
#include "draw/palette.h"
#include "engine/render_setup.h"
#include "export/conversion.h"
#include "export/conversion_job.h"
#include "export/dmc_input.h"
#include "export/rom_layout.h"
#include "playback/preview.h"
#include "source/open_audio_file.h"
#include "source/result_texts.h"
#include "source/source_file.h"

HANDLE export_worker = nullptr;

namespace {

// The ROM panel's choices as the export started.
RomOptions g_export_rom = kRomOptionsDefaults;

// The bytes an export wrote: the file, or with pieces all of them.
int64_t file_bytes(const char* path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return -1;
  return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

void confirm_export() {
  char text[64];
  const char* name = file_name_of(export_path);
  const bool pieces = g_export_rom.split && export_kind == kRenderDmc;
  int64_t bytes = 0;
  int32_t count = 0;
  if (pieces) {
    char piece[kFileNameCapacity];
    for (int32_t i = 0; i < kRomMaxPieces && rom_piece_path(export_path, i, piece, sizeof piece); ++i) {
      const int64_t size = file_bytes(piece);
      if (size < 0) break;
      bytes += size;
      ++count;
    }
    snprintf(text, sizeof text, "wrote %ld pieces, %lld bytes", static_cast<long>(count),
             static_cast<long long>(bytes));
  } else {
    bytes = file_bytes(export_path);
    // The name is shortened (its end kept, with the extension) until the line fits the readout.
    const size_t length = std::strlen(name);
    for (size_t keep = length; keep > 0; --keep) {
      snprintf(text, sizeof text, "wrote %s%s, %lld bytes", keep < length ? ".." : "", name + (length - keep),
               static_cast<long long>(bytes));
      if (text_width(text) <= kRomStatusWidth) break;
    }
  }
  rom_status_set(text);
}

constexpr char kWavFilter[] = "wave audio (*.wav)\0*.wav\0";
// A .dmc opens too: it is played through the output model.
constexpr char kOpenFilter[] = "wave audio or NES DPCM (*.wav;*.dmc)\0*.wav;*.dmc\0";
constexpr char kDmcFilter[] = "NES DPCM (*.dmc)\0*.dmc\0";

bool source_is_open() { return current_source()->sample_count != 0 || dmc_source_is_open(); }
bool preview_runs() { return g_playback.thread != nullptr; }
bool export_runs() { return export_worker != nullptr; }

void export_done() {
  // A stray completion with no export running must not repeat an old result.
  if (!export_runs()) return;
  WaitForSingleObject(export_worker, INFINITE);
  CloseHandle(export_worker);
  export_worker = nullptr;
  // Controls first: the focus that progress_close gives back finds its item enabled.
  controls_set_disabled(false);
  progress_close();
  if (g_conversion_counters.cancel_requested.load() != 0) return;
  if (export_result) {
    show_error(export_result);
  } else {
    confirm_export();
  }
}

void preview_ended(WPARAM generation) {
  if (static_cast<uint32_t>(generation) != g_playback.generation) return;  // an already stopped preview
  const char* text = g_playback.error;
  stop_preview();
  if (text) show_error(text);
}

void source_changed();

// A WAV through the source, a .dmc through its bytes.
void open_file(const char* path) {
  if (!path_is_dmc(path)) {
    open_audio_file(path);
  } else if (dmc_source_open(path)) {
    source_changed();
  }
}

void command(int id) {
  char path[kFileNameCapacity];
  switch (id) {
    case kIdOpen:
      if (ask_file_name(path, kRenderPreview)) open_file(path);
      break;
    case kIdPlay:
      if (preview_runs()) {
        stop_preview();
      } else {
        start_render(kRenderPreview);
      }
      break;
    case kIdWav: start_render(kRenderWav); break;
    case kIdDmc: start_render(kRenderDmc); break;
    case kIdRomPanel: rom_panel_toggle(); break;
    default: break;
  }
}

void erase_background(HWND window, HDC dc) {
  RECT client;
  GetClientRect(window, &client);
  FillRect(dc, &client, palette_brush(0));
}

void source_changed() {
  controls_refresh();
  update_source_header();
  rom_source_changed();
  wave_source_changed();  // the span first: the title's size follows it
  update_window_title();
  rom_readout_update();
}

// A WAV became the source: a .dmc that was open is closed.
void wav_opened() {
  dmc_source_close();
  source_changed();
}

// The ROM panel's choices as the preview plays them: the rendering the .wav
// export writes, kept while it plays.
RomRendering* g_preview_rendering = nullptr;

void rom_preview_setup(RenderState* state, void* context) {
  rom_rendering_end(g_preview_rendering);  // the preview that played it has ended
  const char* refusal = nullptr;
  g_preview_rendering = rom_rendering_start(current_source(), g_render_params, *static_cast<const RomOptions*>(context),
                                            g_model_output, &refusal);
  if (g_preview_rendering) {
    *state = *rom_rendering_model(g_preview_rendering);
  } else {
    render_state_init(state);
    state->too_long = refusal == kTextTooLong;
  }
}

void dmc_preview_setup(RenderState* state, void*) {
  dmc_source_setup(state, dmc_source_input(), g_render_params, g_model_output);
}

const OpenAudioHooks kOpenHooks = {show_error, stop_preview, wav_opened};
const PreviewHooks kPreviewHooks = {show_error, set_play_button};

// A plain window takes the focus itself when it is activated again (after a dialog,
// a message box or an export); the panel that had it gets it back, so the keys keep
// working where they did.
void give_focus_back(HWND window) {
  const Panel* panel = toolkit_last_focus_panel();
  if (!panel || !panel->hwnd || !IsChild(window, panel->hwnd)) return;
  if (!IsWindowVisible(panel->hwnd) || !IsWindowEnabled(panel->hwnd)) return;
  SetFocus(panel->hwnd);
}

// The directory of the open source, for the save dialogs to start in; empty when
// it cannot be formed.
void source_directory(char* out, size_t capacity) {
  out[0] = '\0';
  char full[kFileNameCapacity];
  char* name = nullptr;
  const DWORD length = GetFullPathNameA(current_source()->path, sizeof full, full, &name);
  if (length == 0 || length >= sizeof full || !name || name == full) return;
  *name = '\0';
  snprintf(out, capacity, "%s", full);
}

}  // namespace

void show_error(const char* text) { MessageBoxA(g_main_window, text, "kiv", MB_ICONERROR); }

void play_button_set_playing(Panel* panel, int index, bool playing) {
  if (index < 0) return;
  panel_set_item_flags(panel, index, ItemPlayGlyph, !playing);
  panel_set_item_flags(panel, index, ItemStopGlyph, playing);
}

void set_play_button(bool playing) {
  ControlEntry play = control_entry(kIdPlay);
  if (play.panel) play_button_set_playing(play.panel, play.index, playing);
  wave_preview_playing(playing);
}

MainWindowState main_window_state() {
  if (export_runs()) return MainWindowState::Exporting;
  if (preview_runs()) return MainWindowState::Previewing;
  return source_is_open() ? MainWindowState::Ready : MainWindowState::Empty;
}

FileDialogSetup file_dialog_setup(int kind) {
  if (kind == kRenderDmc) return FileDialogSetup{kDmcFilter, "dmc", kSaveDialogFlags, true};
  if (kind == kRenderWav) return FileDialogSetup{kWavFilter, "wav", kSaveDialogFlags, true};
  return FileDialogSetup{kOpenFilter, "wav", kOpenDialogFlags, false};
}

void propose_file_name(char* buffer, int kind) {
  buffer[0] = '\0';
  if (kind == kRenderPreview) return;
  snprintf(buffer, kFileNameCapacity, "%s_dmc.%s", source_base_name(), file_dialog_setup(kind).default_extension);
}

bool ask_file_name(char* buffer, int kind) {
  const FileDialogSetup setup = file_dialog_setup(kind);
  propose_file_name(buffer, kind);
  OPENFILENAMEA dialog;
  std::memset(&dialog, 0, sizeof dialog);
  dialog.lStructSize = OPENFILENAME_SIZE_VERSION_400A;  // 76: the record without the Windows 2000 tail
  dialog.hwndOwner = g_main_window;
  dialog.lpstrFilter = setup.filter;
  dialog.nFilterIndex = 0;
  dialog.lpstrFile = buffer;
  dialog.nMaxFile = kFileNameCapacity;
  dialog.Flags = setup.flags;
  dialog.lpstrDefExt = setup.default_extension;
  char directory[kFileNameCapacity];
  if (setup.save) {
    source_directory(directory, sizeof directory);
    if (directory[0]) dialog.lpstrInitialDir = directory;
  }
  BOOL confirmed = setup.save ? GetSaveFileNameA(&dialog) : GetOpenFileNameA(&dialog);
  return confirmed != 0;
}

bool accept_dropped_file(HDROP drop, char* buffer) {
  const UINT length = DragQueryFileA(drop, 0, nullptr, 0);
  const UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
  POINT point;
  bool accepted = count == 1 && length >= 1 && length < kFileNameCapacity && DragQueryPoint(drop, &point);
  if (accepted) accepted = DragQueryFileA(drop, 0, buffer, kFileNameCapacity) == length;
  DragFinish(drop);
  return accepted;
}

bool space_key_filter(AppDescriptor*, MSG* message) {
  if (!g_main_window) return false;
  if (message->hwnd != g_main_window && !IsChild(g_main_window, message->hwnd)) return false;
  if ((message->message != WM_KEYDOWN && message->message != WM_KEYUP) || message->wParam != VK_SPACE) return false;
  // Bit 30 of a key-down is set on automatic repeats: a held Space toggles once.
  if (message->message == WM_KEYDOWN && (message->lParam & (1 << 30)) == 0) {
    SendMessageA(g_main_window, WM_COMMAND, kIdPlay, 0);
  }
  return true;
}

DWORD WINAPI conversion_thread(LPVOID) {
  // The default options take run_conversion's own path: the window's bytes.
  export_result = dmc_source_is_open()
                      ? run_dmc_rendering(export_path, dmc_source_input())
                      : run_conversion_job(conversion_job_from_globals(g_export_rom), export_path, export_kind);
  PostMessageA(g_main_window, MSG_EXPORT_DONE, 0, 0);
  return 0;
}

void start_render(int kind) {
  if (!source_is_open()) {
    show_error(kTextOpenAWavFirst);
    return;
  }
  if (kind == kRenderDmc && dmc_source_is_open()) {
    show_error(kTextDmcRendersToWav);
    return;
  }
  // A cancelled save dialog leaves a running preview alone.
  if (kind != kRenderPreview && !ask_file_name(export_path, kind)) return;
  snapshot_parameters();
  if (kind != kRenderPreview && params_fit_failed()) {
    show_error(kTextNoRateFits);
    return;
  }
  g_export_rom = rom_options_from_controls();
  export_kind = kind;
  stop_preview();
  if (kind == kRenderPreview) {
    const RomOptions rom = rom_options_from_controls();
    if (dmc_source_is_open()) {
      start_preview_with(g_main_window, dmc_preview_setup, nullptr);
    } else if (!rom_options_are_default(rom)) {
      start_preview_with(g_main_window, rom_preview_setup, const_cast<RomOptions*>(&rom));
    } else {
      start_preview(g_main_window);
    }
    return;
  }
  controls_set_disabled(true);
  progress_open(g_main_window);
  export_worker = CreateThread(nullptr, 0, conversion_thread, nullptr, 0, nullptr);
  if (!export_worker) {
    controls_set_disabled(false);
    progress_close();
    show_error(kTextCannotStartConversion);
  }
}

LRESULT CALLBACK main_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      DragAcceptFiles(window, TRUE);
      g_main_window = window;
      open_audio_file_set_hooks(&kOpenHooks);
      preview_set_hooks(&kPreviewHooks);
      build_main_panels(window);
      return 0;
    case WM_DESTROY:
      wave_panel_destroyed();
      rom_panel_destroyed();
      stop_preview();
      rom_rendering_end(g_preview_rendering);
      g_preview_rendering = nullptr;
      dmc_source_close();
      source_close(current_source());
      PostQuitMessage(0);
      return 0;
    case WM_CLOSE:
      if (!export_runs()) DestroyWindow(window);
      return 0;
    case WM_SETFOCUS: give_focus_back(window); return 0;
    case WM_ERASEBKGND: erase_background(window, reinterpret_cast<HDC>(wparam)); return 1;
    case WM_COMMAND:
      if (!export_runs()) command(LOWORD(wparam));
      return 0;
    case WM_DROPFILES: {
      char path[kFileNameCapacity];
      if (accept_dropped_file(reinterpret_cast<HDROP>(wparam), path) && !export_runs() && IsWindowEnabled(window)) {
        open_file(path);
      }
      return 0;
    }
    case WM_TIMER:
      if (wparam == kPlayheadTimer) {
        wave_playhead_tick();
        return 0;
      }
      return DefWindowProcA(window, message, wparam, lparam);
    case MSG_EXPORT_DONE: export_done(); return 0;
    case MSG_WAVE_READY: wave_results_arrived(wparam); return 0;
    case MSG_PREVIEW_ENDED: preview_ended(wparam); return 0;
    default: return DefWindowProcA(window, message, wparam, lparam);
  }
}
