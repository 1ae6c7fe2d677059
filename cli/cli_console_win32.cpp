#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>

#include "cli/cli_console.h"
#include "export/conversion.h"

namespace {

constexpr int kSigInt = 2;            // Ctrl+C and Ctrl+Break, as the C runtime numbers them
constexpr int kSigHup = 1;            // the console closing, the user logging off, the system stopping
constexpr DWORD kCloseWaitMs = 4000;  // the system ends the process 5 s after a close event

std::atomic<int> g_signal{0};
std::atomic<bool> g_job_running{false};

// Runs on a thread of its own that the console starts.
BOOL WINAPI on_control(DWORD event) {
  const bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
  const bool closing = event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
  if (!interrupt && !closing) return FALSE;
  int none = 0;
  g_signal.compare_exchange_strong(none, interrupt ? kSigInt : kSigHup);
  conversion_request_cancel();
  // The process ends when this returns from a close event: give the job its time
  // to put the old files back first.
  if (closing)
    for (DWORD waited = 0; g_job_running.load() && waited < kCloseWaitMs; waited += 20) Sleep(20);
  return TRUE;
}

}  // namespace

// _isatty is true for any character device, NUL too; only a console has a mode.
// Files are Win32 handles, never C runtime descriptors, so none can take a
// standard stream's place; and there is no SIGPIPE.
void console_prepare_standard_streams() {}

bool console_is_terminal(FILE* stream) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

void console_binary(FILE* stream) { _setmode(_fileno(stream), _O_BINARY); }

void console_cancel_on_interrupt() {
  g_signal.store(0);
  g_job_running.store(true);
  SetConsoleCtrlHandler(on_control, TRUE);
}

void console_default_interrupt() {
  g_job_running.store(false);
  SetConsoleCtrlHandler(on_control, FALSE);
}

int console_interrupt_signal() {
  const int number = g_signal.load();
  return number != 0 ? number : kSigInt;
}
