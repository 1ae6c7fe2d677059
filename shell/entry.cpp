// The process entry. mingw's C runtime starts the process and calls WinMain; from
// here on the order is ours: initialisers, app_main, exit handlers. Returning hands
// the code to the runtime's exit, which ends in ExitProcess.
#include "shell/app.h"
#include "shell/runtime.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  run_module_initialisers(kModuleInitialisers, kModuleInitialiserCount);
  const char* arguments = command_line_arguments(GetCommandLineA());
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  GetStartupInfoA(&startup);
  int code = app_main(GetModuleHandleA(nullptr), nullptr, arguments, startup_show_command(startup));
  run_exit_handlers();
  return code;
}
