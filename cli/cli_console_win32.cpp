#include <io.h>
#include <windows.h>

#include "cli/cli_console.h"
#include "export/conversion.h"

namespace {

// Runs on a thread of its own that the console starts.
BOOL WINAPI on_control(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  conversion_request_cancel();
  return TRUE;
}

}  // namespace

// _isatty is true for any character device, NUL too; only a console has a mode.
bool console_is_terminal(FILE* stream) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

void console_cancel_on_interrupt() { SetConsoleCtrlHandler(on_control, TRUE); }

void console_default_interrupt() { SetConsoleCtrlHandler(on_control, FALSE); }
