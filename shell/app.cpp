// The descriptor's defaults and the start-up and shutdown of one application run.
#include "shell/app.h"

#include "draw/bitmap_font.h"
#include "shell/crash_report.h"
#include "shell/message_loop.h"
#include "shell/window_scale.h"
#include "toolkit/panel.h"

#include <commctrl.h>

#include <cstdio>
#include <cstring>

namespace {

// No sizing border and no maximize box, so the user cannot drag the window to another size.
// WS_CLIPCHILDREN keeps the parent's painting off its child windows.
constexpr uint32_t kDefaultStyle = WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr int kClassNameMax = 63;

// Copies at most max_chars characters and then the terminator, so out needs room for max_chars +
// 1.
void copy_text(char* out, int max_chars, const char* text) {
  int n = 0;
  while (n < max_chars && text[n]) {
    out[n] = text[n];
    ++n;
  }
  out[n] = '\0';
}

void executable_directory(char* out) {
  DWORD n = GetModuleFileNameA(nullptr, out, MAX_PATH);
  // A path that does not fit is cut and reported as MAX_PATH long; the clamp keeps the terminator
  // inside the buffer.
  if (n >= MAX_PATH) n = MAX_PATH - 1;
  out[n] = '\0';
  char* last = std::strrchr(out, '\\');
  // Cuts at the last backslash, which goes too: C:\tools\app.exe leaves C:\tools. Without one the
  // directory is empty.
  if (last) {
    *last = '\0';
  } else {
    out[0] = '\0';
  }
}

}  // namespace

void app_defaults(AppDescriptor* app, const char* name, WNDPROC window_proc, uint32_t width, uint32_t height) {
  // Clears every hook and optional field, and app_run reads null or zero there as not supplied.
  // Callers set their own fields after this call.
  std::memset(app, 0, sizeof *app);
  app->name = name;
  app->window_proc = window_proc;
  app->width = width;
  app->height = height;
  app->x = CW_USEDEFAULT;
  app->y = CW_USEDEFAULT;
  app->style = kDefaultStyle;
  app->class_style = CS_VREDRAW | CS_HREDRAW;
  // Shared icons belong to the system, so nothing here destroys them.
  app->icon_load_flags = LR_SHARED;
  app->init_common_controls = true;
  app->crash_report = true;
  app->keyboard_navigation = true;
  app->get_message = GetMessageA;
}

// Passes code through, so callers can return its result directly. on_teardown runs only once
// start-up has got past on_setup, and on_cleanup comes last, after the toolkit is down.
int app_shutdown(AppDescriptor* app, bool window_stage_reached, int code) {
  if (window_stage_reached && app->on_teardown) app->on_teardown(app);
  toolkit_shutdown();
  if (app->on_cleanup) app->on_cleanup(app);
  return code;
}

namespace {

void install_crash_report(const AppDescriptor* app, const char* name) {
  char directory[MAX_PATH];
  if (app->crash_dir) {
    copy_text(directory, MAX_PATH - 1, app->crash_dir);
  } else {
    executable_directory(directory);
  }
  // The file name and the title each fall back to the application's name.
  crash_report_install(directory, app->crash_name ? app->crash_name : name, app->crash_title ? app->crash_title : name);
}

// on_init failed: nothing of the window exists yet.
int refuse_start(AppDescriptor* app, const char* name) {
  char text[320];
  std::snprintf(text, sizeof text, "not enough memory to start %s.", name);
  MessageBoxA(nullptr, text, name, MB_ICONERROR);
  // Only on_cleanup runs: the toolkit and the window stage have not been reached.
  if (app->on_cleanup) app->on_cleanup(app);
  return 1;
}

void window_class_name(const AppDescriptor* app, const char* name, char* out) {
  if (app->class_name) {
    copy_text(out, kClassNameMax, app->class_name);
  } else {
    // At most 48 characters of the name plus the 6 of the suffix make 54, within the limit of 63.
    // The suffix therefore survives a long name.
    std::snprintf(out, kClassNameMax + 1, "%.48sWindow", name);
  }
}

struct AppIcons {
  HICON big;    // the descriptor's or the system's application icon
  HICON small;  // none when the descriptor names none
};

AppIcons load_icons(HINSTANCE instance, const AppDescriptor* app) {
  AppIcons icons = {nullptr, nullptr};
  if (app->big_icon != 0) {
    icons.big = static_cast<HICON>(
        LoadImageA(instance, MAKEINTRESOURCEA(app->big_icon & 0xFFFF), IMAGE_ICON, 32, 32, app->icon_load_flags));
  }
  // Reached both when no icon is named and when loading the named one failed. The small icon has
  // no such fallback and stays null.
  if (!icons.big) icons.big = LoadIconA(nullptr, IDI_APPLICATION);
  if (app->small_icon != 0) {
    icons.small = static_cast<HICON>(
        LoadImageA(instance, MAKEINTRESOURCEA(app->small_icon & 0xFFFF), IMAGE_ICON, 16, 16, app->icon_load_flags));
  }
  return icons;
}

// The descriptor's font, or its on_font hook when it names none.
void install_font(AppDescriptor* app) {
  if (app->font) font_install(app->font);
  // Set before on_font, so the hook finds the toolkit's keyboard setting in place.
  toolkit_set_keyboard_navigation(app->keyboard_navigation);
  if (!app->font && app->on_font) app->on_font(app);
}

// The extended class first; where that is refused, the plain one without the small icon.
bool register_window_class(const AppDescriptor* app, HINSTANCE instance, const char* class_name,
                           const AppIcons& icons) {
  WNDCLASSEXA window_class = {};
  window_class.cbSize = sizeof window_class;
  window_class.style = app->class_style;
  // The shell's procedure is registered, not the descriptor's, which app_run passes to
  // shell_set_window_proc.
  window_class.lpfnWndProc = shell_window_proc;
  window_class.hInstance = instance;
  window_class.hCursor = app->cursor ? app->cursor : LoadCursorA(nullptr, IDC_ARROW);
  window_class.hbrBackground = app->background;
  window_class.lpszClassName = class_name;
  window_class.hIcon = icons.big;
  window_class.hIconSm = icons.small;
  if (RegisterClassExA(&window_class)) return true;
  WNDCLASSA plain_class = {};
  plain_class.style = window_class.style;
  plain_class.lpfnWndProc = window_class.lpfnWndProc;
  plain_class.hInstance = instance;
  plain_class.hIcon = icons.big;
  plain_class.hCursor = window_class.hCursor;
  plain_class.hbrBackground = window_class.hbrBackground;
  plain_class.lpszClassName = class_name;
  return RegisterClassA(&plain_class) != 0;
}

// The main window at the descriptor's place, its frame estimated around the
// client size unless the size is the whole window's.
HWND create_main_window(const AppDescriptor* app, HINSTANCE instance, const char* class_name, const char* name) {
  RECT outer = {0, 0, static_cast<LONG>(app->width), static_cast<LONG>(app->height)};
  // Grows the rectangle outwards, so left and top may turn negative; that is why the size is taken
  // as a difference. With 3 pixels a side, a width of 400 becomes -3 to 403, or 406.
  if (!app->size_is_window) AdjustWindowRectEx(&outer, app->style, FALSE, app->ex_style);
  return CreateWindowExA(app->ex_style, class_name, app->title ? app->title : name, app->style, app->x, app->y,
                         outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr, instance, nullptr);
}

// The platform's frame may differ from the estimate, and WM_CREATE may already
// have asked for another client size.
void fit_client_size(const AppDescriptor* app, HWND window) {
  if (app->size_is_window) return;
  ClientSize wanted = {static_cast<int32_t>(app->width), static_cast<int32_t>(app->height)};
  // wanted starts as the descriptor's size, which holds unless this call changes it.
  window_remembered_client(window, &wanted);
  window_fit_client(window, wanted.width, wanted.height);
}

void show_main_window(AppDescriptor* app, HWND window, const AppIcons& icons, int show_command) {
  if (icons.big) SendMessageA(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icons.big));
  if (icons.small) SendMessageA(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icons.small));
  // on_created still finds the window hidden, so changes made there do not flicker; on_shown runs
  // after UpdateWindow has had pending painting done.
  if (app->on_created) app->on_created(app, window);
  ShowWindow(window, show_command);
  UpdateWindow(window);
  if (app->on_shown) app->on_shown(app, window);
}

}  // namespace

// Returns 1 when start-up fails at any step, otherwise the message loop's result.
int app_run(HINSTANCE instance, int show_command, AppDescriptor* app) {
  app->app_instance = instance;
  app->main_window = nullptr;
  const char* name = app->name ? app->name : "";

  // Installed first, so that a crash inside on_init is reported too.
  if (app->crash_report) install_crash_report(app, name);
  if (app->on_init && !app->on_init(app)) return refuse_start(app, name);
  if (app->init_common_controls) InitCommonControls();
  // The false skips on_teardown; the failures further down pass true and run it even though there
  // is no window.
  if (app->on_setup && !app->on_setup(app)) return app_shutdown(app, false, 1);

  char class_name[kClassNameMax + 1];
  window_class_name(app, name, class_name);
  // Must precede the window's creation, which already sends messages to the shell's procedure.
  shell_set_window_proc(app->window_proc);
  const AppIcons icons = load_icons(instance, app);
  install_font(app);
  if (!register_window_class(app, instance, class_name, icons)) return app_shutdown(app, true, 1);

  HWND window = create_main_window(app, instance, class_name, name);
  if (!window) return app_shutdown(app, true, 1);
  // Set only after creation returns, so code handling WM_CREATE still sees null here.
  app->main_window = window;
  fit_client_size(app, window);
  show_main_window(app, window, icons, show_command);
  // The loop runs to its end before app_shutdown is entered, its result being an argument.
  return app_shutdown(app, true, message_loop(app));
}
