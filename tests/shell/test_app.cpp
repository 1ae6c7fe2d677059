// A small application on the shell, run as a child process by process_test:
//   shell_test_app.exe <scenario> <trace file>
// Its initialisers, hooks and exit handlers append lines to a trace, which the
// first-registered exit handler (the last to run) writes to the trace file.
#include "draw/bitmap_font.h"
#include "shell/app.h"
#include "shell/runtime.h"
#include "shell/window_scale.h"
#include "toolkit/panel.h"

#include <cstdarg>
#include <cstring>

namespace {

constexpr UINT kReport = WM_APP + 1;

char g_trace[16384];
int g_trace_length;
char g_trace_path[MAX_PATH];
char g_scenario[32];
int g_quit_code;

// Formats one line and appends it with a newline in place of the terminating null. g_trace is
// therefore not a C string as a whole, and g_trace_length alone marks its end.
void trace(const char* format, ...) {
  char line[1100];
  va_list args;
  va_start(args, format);
  int n = wvsprintfA(line, format, args);
  va_end(args);
  // The extra 1 is the newline. A line that would not fit is dropped whole, so the trace never
  // ends in half a line.
  if (g_trace_length + n + 1 >= static_cast<int>(sizeof g_trace)) return;
  std::memcpy(g_trace + g_trace_length, line, n);
  g_trace_length += n;
  g_trace[g_trace_length++] = '\n';
}

bool is(const char* scenario) { return std::strcmp(g_scenario, scenario) == 0; }

void write_trace() {
  // Added before the file is written, so this handler's own line is in the output too.
  trace("exit first");
  HANDLE file = CreateFileA(g_trace_path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written;
  WriteFile(file, g_trace, g_trace_length, &written, nullptr);
  CloseHandle(file);
}

void exit_second() { trace("exit second"); }

void init_first() {
  trace("init first");
  at_exit(write_trace);
}
void init_second() {
  trace("init second");
  at_exit(exit_second);
}
void init_third() { trace("init third"); }

void set_control_key(bool down) {
  // The whole table is read first, so that writing it back changes the two control entries and no
  // other key.
  BYTE keys[256];
  GetKeyboardState(keys);
  // The high bit of an entry, 0x80, marks the key as down.
  keys[VK_CONTROL] = keys[VK_LCONTROL] = down ? 0x80 : 0;
  SetKeyboardState(keys);
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      // Returning -1 here makes window creation fail, and the caller gets a null handle.
      if (is("create_fails")) return -1;
      break;
    // The key is only recorded; the break lets it go on to DefWindowProcA.
    case WM_KEYDOWN: trace("key %d", static_cast<int>(wparam)); break;
    case kReport: {
      RECT client, area;
      GetClientRect(window, &client);
      SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
      trace("zoom scale=%d client=%dx%d", toolkit_scale(), static_cast<int>(client.right),
            static_cast<int>(client.bottom));
      PostMessageA(window, WM_CLOSE, 0, 0);
      return 0;
    }
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_DESTROY: PostQuitMessage(g_quit_code); return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

bool on_init(AppDescriptor*) {
  trace("init");
  return !is("init_fails");
}

bool on_setup(AppDescriptor* app) {
  trace("setup");
  // A class name can be registered once per module instance, so taking this name here makes a
  // later registration of it fail.
  if (is("register_fails")) {
    WNDCLASSA taken = {};
    taken.lpfnWndProc = DefWindowProcA;
    taken.hInstance = app->app_instance;
    taken.lpszClassName = "shelltestWindow";
    RegisterClassA(&taken);
  }
  return !is("setup_fails");
}

void on_created(AppDescriptor*, HWND window) {
  RECT client;
  GetClientRect(window, &client);
  trace("created %dx%d visible=%d", static_cast<int>(client.right), static_cast<int>(client.bottom),
        IsWindowVisible(window) ? 1 : 0);
}

// Messages are posted, not sent, so they wait until the message loop runs. In the zoom scenario
// the report is queued behind the key and so measures the window after the key was handled; the
// report then posts the close itself.
void on_shown(AppDescriptor*, HWND window) {
  trace("shown iconic=%d", IsIconic(window) ? 1 : 0);
  if (is("zoom")) {
    set_control_key(true);
    PostMessageA(window, WM_KEYDOWN, 'D', 1);
    PostMessageA(window, kReport, 0, 0);
  } else {
    PostMessageA(window, WM_CLOSE, 0, 0);
  }
}

void on_teardown(AppDescriptor*) { trace("teardown"); }
void on_cleanup(AppDescriptor*) { trace("cleanup"); }

}  // namespace

// The null entry is one of the 4 counted below, so the code that walks this table has to step over
// it.
const ModuleInitialiser kModuleInitialisers[] = {init_first, nullptr, init_second, init_third};
const int kModuleInitialiserCount = 4;

int app_main(HINSTANCE instance, HINSTANCE previous, const char* command_line, int show_command) {
  trace("main show=%d previous=%d args=%s", show_command, previous ? 1 : 0, command_line);
  // Splits at the first run of spaces: "zoom C:\out dir\t.txt" gives the scenario "zoom" and the
  // path "C:\out dir\t.txt", since the path runs to the end of the line. g_scenario starts zeroed
  // and its last byte is never written, so it stays terminated.
  const char* p = command_line;
  int n = 0;
  while (*p && *p != ' ' && n < static_cast<int>(sizeof g_scenario) - 1) g_scenario[n++] = *p++;
  while (*p == ' ') ++p;
  lstrcpynA(g_trace_path, p, MAX_PATH);
  // Set before app_run, because window_proc hands this value to PostQuitMessage.
  if (is("code")) g_quit_code = 3;

  AppDescriptor app;
  app_defaults(&app, "shelltest", window_proc, 182, 298);
  app.big_icon = 1;
  app.small_icon = 2;
  app.font = builtin_font();
  app.scale_key = true;
  app.on_init = on_init;
  app.on_setup = on_setup;
  app.on_created = on_created;
  app.on_shown = on_shown;
  app.on_teardown = on_teardown;
  app.on_cleanup = on_cleanup;
  return app_run(instance, show_command, &app);
}
