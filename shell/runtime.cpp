/*
 * Runs start-up functions in table order, unwinds a fixed stack of exit handlers, and extracts the
 * arguments and show command the process was started with.
 */
#include "shell/runtime.h"

#include "shell/app.h"

namespace {

void (*g_exit_handlers[kExitHandlerCapacity])();
int g_exit_handler_count;

}  // namespace

void run_module_initialisers(const ModuleInitialiser* table, int count) {
  for (int i = 0; i < count; ++i) {
    if (table[i]) table[i]();
  }
}

int at_exit(void (*handler)()) {
  if (g_exit_handler_count >= kExitHandlerCapacity) return -1;
  g_exit_handlers[g_exit_handler_count++] = handler;
  return 0;
}

void run_exit_handlers() {
  while (g_exit_handler_count != 0) {
    // The slot is freed before the call, so a handler that registers another reuses it and the
    // loop runs that one next.
    --g_exit_handler_count;
    void (*handler)() = g_exit_handlers[g_exit_handler_count];
    if (handler) handler();
  }
}

int exit_handler_count() { return g_exit_handler_count; }

const char* command_line_arguments(const char* command_line) {
  if (!command_line) return "";
  // Unsigned, so that bytes from 0x80 up compare above the blank and stay in the program name.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(command_line);
  if (*p == '"') {
    ++p;
    while (*p && *p != '"') ++p;
    if (*p == '"') ++p;
  } else {
    while (*p > ' ') ++p;
  }
  while (*p && *p <= ' ') ++p;
  return reinterpret_cast<const char*>(p);
}

int startup_show_command(const STARTUPINFOA& info) {
  return (info.dwFlags & STARTF_USESHOWWINDOW) ? info.wShowWindow : SW_SHOWDEFAULT;
}
