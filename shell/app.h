/*
 * Describes an application as one record of settings and hooks, and declares the calls that run
 * it. app_defaults clears and fills the record, the program then changes what it needs, and
 * app_run takes it through start-up, message loop and shutdown. The record must outlive app_run,
 * since hooks receive it throughout.
 */
#pragma once
// The application shell: one descriptor turns into a running windowed application.
#include <windows.h>

#include <cstdint>

struct BitmapFont;
struct AppDescriptor;

using AppHook = void (*)(AppDescriptor* app);
using AppBoolHook = bool (*)(AppDescriptor* app);
using AppWindowHook = void (*)(AppDescriptor* app, HWND window);
using AppFilter = bool (*)(AppDescriptor* app, MSG* message);
using AppMessageHook = void (*)(AppDescriptor* app, MSG* message);
using GetMessageFunction = BOOL(WINAPI*)(LPMSG, HWND, UINT, UINT);

struct AppDescriptor {
  const char* name;
  const char* title;
  const char* class_name;
  // Receives messages by way of the shell's own window procedure.
  WNDPROC window_proc;
  uint32_t width;
  uint32_t height;
  // When true, width and height include the frame, and no fitting to a client size takes place.
  bool size_is_window;
  int32_t x, y;
  uint32_t style;
  uint32_t ex_style;
  uint32_t class_style;
  HBRUSH background;
  HCURSOR cursor;
  uint32_t big_icon;
  uint32_t small_icon;
  uint32_t icon_load_flags;
  bool init_common_controls;
  bool crash_report;
  const char* crash_dir;
  const char* crash_name;
  const char* crash_title;
  // Runs before any window work; false ends the start with a message box.
  AppBoolHook on_init;
  AppHook on_cleanup;
  const BitmapFont* font;
  AppHook on_font;
  bool keyboard_navigation;
  // False ends the start as well, but without a message.
  AppBoolHook on_setup;
  AppWindowHook on_created;
  AppWindowHook on_shown;
  AppFilter filter_first;
  AppFilter filter_second;
  AppFilter filter_third;
  AppMessageHook on_dispatched;
  bool dialog_keys;
  bool scale_key;
  AppWindowHook on_scale_changed;
  AppHook on_teardown;
  GetMessageFunction get_message;
  // This and main_window are filled in by app_run.
  HINSTANCE app_instance;
  HWND main_window;
};

void app_defaults(AppDescriptor* app, const char* name, WNDPROC window_proc, uint32_t width, uint32_t height);
int app_run(HINSTANCE instance, int show_command, AppDescriptor* app);
int app_shutdown(AppDescriptor* app, bool window_stage_reached, int code);

// Process runtime: exit handlers run last-registered-first after app_main.
int at_exit(void (*handler)());

// The application's entry, supplied by the program (app/).
int app_main(HINSTANCE instance, HINSTANCE previous, const char* command_line, int show_command);
