/*
 * Runs the program's real main window inside the test process and answers the modal boxes it
 * raises. The first suite set-up initialises the program, registers a window class around its
 * window procedure and starts a thread timer; after that each test creates and destroys its own
 * window. The timer callback fires from whatever message loop is running, records error boxes in
 * g_boxes and file dialogs in g_dialogs, then posts the button that ends them. Everything happens
 * on one thread, so a test has to pump messages, or sit in a modal loop, for the watcher to act.
 * The remaining helpers capture screen pixels and build input files, key states and file drops.
 */
#include "tests/app/app_harness.h"

#include <commdlg.h>
#include <dlgs.h>
#include <shlobj.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/app_descriptor.h"
#include "app/main_panels.h"
#include "app/main_window.h"
#include "draw/bitmap_font.h"
#include "engine/render_state.h"
#include "playback/preview.h"
#include "shell/window_scale.h"
#include "source/open_audio_file.h"
#include "source/source_file.h"
#include "tests/support/wav_builder.h"

BoxLog g_boxes;
DialogDriver g_dialogs;

namespace {

constexpr const char* kTestClass = "KivWindowTest";

// Returning TRUE moves on to the next window and FALSE ends the enumeration, so one tick closes at
// most one box. The last static control with non-empty text supplies the message, which passes
// over a static without text. OK is posted rather than sent, so the box handles it from its own
// loop once this callback has returned.
BOOL CALLBACK close_box(HWND window, LPARAM) {
  char title[16] = {};
  char name[16] = {};
  GetWindowTextA(window, title, sizeof title);
  GetClassNameA(window, name, sizeof name);
  if (std::strcmp(name, "#32770") != 0 || std::strcmp(title, "kiv") != 0 || !IsWindowVisible(window)) return TRUE;
  std::string text;
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    char child_class[16] = {};
    GetClassNameA(child, child_class, sizeof child_class);
    char child_text[256] = {};
    GetWindowTextA(child, child_text, sizeof child_text);
    if (_stricmp(child_class, "Static") == 0 && child_text[0]) text = child_text;
  }
  g_boxes.texts.push_back(text);
  g_boxes.owned_by_main.push_back(GetWindow(window, GW_OWNER) == g_main_window);
  PostMessageA(window, WM_COMMAND, IDOK, 0);
  return FALSE;
}

BOOL CALLBACK answer_file_dialog(HWND window, LPARAM) {
  char title[32] = {};
  char name[16] = {};
  GetWindowTextA(window, title, sizeof title);
  GetClassNameA(window, name, sizeof name);
  if (std::strcmp(name, "#32770") != 0 || !IsWindowVisible(window)) return TRUE;
  if (std::strcmp(title, "Open") != 0 && std::strcmp(title, "Save As") != 0) return TRUE;
  DialogLog log;
  log.title = title;
  char folder[MAX_PATH] = {};
  // A message box of the dialog (the overwrite prompt) has the same title but no folder.
  if (SendMessageA(window, CDM_GETFOLDERPATH, sizeof folder, reinterpret_cast<LPARAM>(folder)) <= 0) return TRUE;
  log.folder = folder;
  HWND read_only = GetDlgItem(window, chx1);
  log.read_only_box = read_only && IsWindowVisible(read_only);
  g_dialogs.seen.push_back(log);
  // An empty answer is the state SetUp leaves, so a test that sets nothing gets its dialogs
  // cancelled.
  if (g_dialogs.answer.empty()) {
    PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
  } else {
    // The file name field is the combo box cmb13 or the edit control edt1, depending on the
    // dialog's style, so the name goes to both. These calls are sent, not posted, so the text is
    // in place before OK arrives.
    SendMessageA(window, CDM_SETCONTROLTEXT, cmb13, reinterpret_cast<LPARAM>(g_dialogs.answer.c_str()));
    SendMessageA(window, CDM_SETCONTROLTEXT, edt1, reinterpret_cast<LPARAM>(g_dialogs.answer.c_str()));
    PostMessageA(window, WM_COMMAND, IDOK, 0);
  }
  return FALSE;
}

void CALLBACK box_watch(HWND, UINT, UINT_PTR, DWORD) {
  EnumThreadWindows(GetCurrentThreadId(), close_box, 0);
  EnumThreadWindows(GetCurrentThreadId(), answer_file_dialog, 0);
}

}  // namespace

// The path is built once and kept; the process id in it keeps test processes running side by side
// apart.
std::string temp_dir() {
  static std::string dir;
  if (dir.empty()) {
    char base[MAX_PATH];
    GetTempPathA(MAX_PATH, base);
    char name[64];
    std::snprintf(name, sizeof name, "kiv-app-test-%lu", GetCurrentProcessId());
    dir = std::string(base) + name;
    CreateDirectoryA(dir.c_str(), nullptr);
  }
  return dir;
}

void MainWindowTest::SetUpTestSuite() {
  // The test framework calls this for each suite that uses the fixture, while the initialisers,
  // the class and the timer belong to the process. The flag makes every later call return at once.
  static bool started = false;
  if (started) return;
  started = true;
  // What the entry's initialiser table and the start-up hook do for kiv.exe.
  source_slots_init();
  playback_init();
  preview_state_init();
  render_progress_init();
  render_params_init();
  AppDescriptor app;
  main_window_descriptor(&app);
  ASSERT_TRUE(app.on_init(&app));
  font_install(builtin_font());
  WNDCLASSA window_class{};
  window_class.lpfnWndProc = main_window_proc;
  window_class.hInstance = GetModuleHandleA(nullptr);
  window_class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  window_class.lpszClassName = kTestClass;
  RegisterClassA(&window_class);
  // Boxes are closed wherever they come up, also inside their own modal loop.
  SetTimer(nullptr, 0, 20, box_watch);
}

void MainWindowTest::SetUp() {
  // Fresh logs let a test compare their whole contents, and drop an answer left by the previous
  // test.
  g_boxes = BoxLog{};
  g_dialogs = DialogDriver{};
  toolkit_set_scale(1);
  window_ = CreateWindowExA(0, kTestClass, "KIV", 0x02CA0000, 40, 40, 200, 340, nullptr, nullptr,
                            GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(window_, nullptr);
  window_fit_client(window_, 182, 298);
  ShowWindow(window_, SW_SHOW);
  UpdateWindow(window_);
  pump();
}

// The order matters: the export is waited for while the window still exists and messages still
// flow, and the source is closed only after the window is gone. The wait gives up after
// pump_until's default ten seconds and the tear-down then carries on.
void MainWindowTest::TearDown() {
  // Nothing may outlive the test: no preview, no export, no box.
  if (export_worker) pump_until([] { return export_worker == nullptr; });
  stop_preview();
  if (window_ && IsWindow(window_)) DestroyWindow(window_);
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // A WM_QUIT left in the queue would end the next modal loop on this thread, so it is removed
    // here without being dispatched.
    if (msg.message != WM_QUIT) DispatchMessageA(&msg);
  }
  source_close(current_source());
  source_set_base_name("audio");
  g_main_window = nullptr;
}

// Returns as soon as the queue is empty and never waits. WM_QUIT is swallowed, so a test can go on
// after the program asks to quit.
void MainWindowTest::pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// SendMessageA returns only when the handler has finished, including any modal dialog it opened,
// so the logs can be checked straight afterwards.
void MainWindowTest::command(int id) { SendMessageA(window_, WM_COMMAND, static_cast<WPARAM>(id), 0); }

// The reference points into the live panel, so it shows later changes too. An unknown id records a
// test failure and yields a zeroed item, which keeps the caller running.
const PanelItem& MainWindowTest::item(int id) {
  ControlEntry entry = control_entry(id);
  EXPECT_NE(entry.panel, nullptr) << "id " << id;
  static PanelItem none{};
  return entry.panel ? entry.panel->items[entry.index] : none;
}

std::string MainWindowTest::value_text(int id) { return item(id).value_text; }

bool MainWindowTest::play_glyph() {
  const uint32_t flags = item(102).flags;
  return (flags & ItemPlayGlyph) && !(flags & ItemStopGlyph);
}

bool MainWindowTest::stop_glyph() {
  const uint32_t flags = item(102).flags;
  return (flags & ItemStopGlyph) && !(flags & ItemPlayGlyph);
}

ClientPixels grab_client(HWND window) {
  RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  ClientPixels out;
  RECT client;
  GetClientRect(window, &client);
  out.width = client.right;
  out.height = client.bottom;
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = out.width;
  // A negative height makes the bitmap top-down, so index 0 is the top left pixel as
  // ClientPixels::at expects. At 32 bits a pixel the rows have no padding.
  info.bmiHeader.biHeight = -out.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, bitmap);
  BitBlt(mem, 0, 0, out.width, out.height, screen, origin.x, origin.y, SRCCOPY);
  // GDI may batch the copy; it has to be complete before the bits are read directly.
  GdiFlush();
  const uint32_t* p = static_cast<const uint32_t*>(bits);
  out.pixels.resize(static_cast<size_t>(out.width) * out.height);
  for (size_t i = 0; i < out.pixels.size(); ++i) {
    const uint32_t v = p[i];
    // The bitmap holds red in the high colour byte and COLORREF holds it in the low one:
    // 0x00FF8000 becomes 0x000080FF.
    out.pixels[i] = RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  }
  // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
  // back first.
  SelectObject(mem, old);
  DeleteObject(bitmap);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return out;
}

void set_key_state(int virtual_key, bool down) {
  BYTE keys[256];
  GetKeyboardState(keys);
  // The high bit means "down". The whole table is read and written back so that other keys keep
  // their state, and the change lasts until it is set again.
  keys[virtual_key] = down ? 0x80 : 0;
  SetKeyboardState(keys);
}

// The path is returned even when the file cannot be created, so the failure shows up where the
// test opens it. A subfolder in name must already exist.
std::string write_file(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::string path = temp_dir() + "\\" + name;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return path;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  return path;
}

std::string write_tone(const std::string& name, uint32_t rate, uint16_t channels, size_t frames) {
  std::vector<int16_t> samples(frames * channels);
  for (size_t i = 0; i < frames; ++i) {
    for (uint16_t c = 0; c < channels; ++c) {
      // The phase advances per frame, not per second, so the pitch follows the rate: channel 0
      // repeats about every 203 frames, near 218 Hz at 44100, and channel 1 runs at twice that.
      samples[i * channels + c] = static_cast<int16_t>(12000 * std::sin(0.031 * (c + 1) * static_cast<double>(i)));
    }
  }
  WavFormat format;
  format.sample_rate = rate;
  format.channels = channels;
  return write_file(name, wav_simple(format, wav_pcm16(samples)));
}

HDROP make_drop(const std::vector<std::string>& paths, POINT point, bool non_client) {
  // The names follow the header, each with its NUL, and one more NUL ends the list: "a.wav" and
  // "b.wav" need 6 + 6 + 1 = 13 bytes after it. The loop below never writes that last byte;
  // GMEM_ZEROINIT provides it.
  size_t bytes = sizeof(DROPFILES) + 1;
  for (const std::string& p : paths) bytes += p.size() + 1;
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
  DROPFILES* files = static_cast<DROPFILES*>(GlobalLock(memory));
  files->pFiles = sizeof(DROPFILES);
  files->pt = point;
  files->fNC = non_client;
  files->fWide = FALSE;
  char* names = reinterpret_cast<char*>(files) + sizeof(DROPFILES);
  for (const std::string& p : paths) {
    std::memcpy(names, p.c_str(), p.size() + 1);
    names += p.size() + 1;
  }
  GlobalUnlock(memory);
  return static_cast<HDROP>(memory);
}
