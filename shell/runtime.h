#pragma once
// The process runtime around app_main: module initialisers run before it, exit
// handlers after it (at_exit is declared in app.h). The entry itself is entry.cpp,
// linked into the executable from the kiv_shell_entry object library.
#include <windows.h>

using ModuleInitialiser = void (*)();

// Supplied by the program, once per executable, in the file that includes this header:
//   const ModuleInitialiser kModuleInitialisers[] = {first, nullptr, second};
//   const int kModuleInitialiserCount = 3;
// The entry runs them in table order before app_main; null slots are skipped.
extern const ModuleInitialiser kModuleInitialisers[];
extern const int kModuleInitialiserCount;

constexpr int kExitHandlerCapacity = 64;

void run_module_initialisers(const ModuleInitialiser* table, int count);

// Calls the registered exit handlers, the most recently registered first, and
// leaves the stack empty (a handler may register another; it runs too).
void run_exit_handlers();
int exit_handler_count();

// What follows the program name in a command line, blanks skipped.
const char* command_line_arguments(const char* command_line);

// The starter's show command, SW_SHOWDEFAULT when it gave none.
int startup_show_command(const STARTUPINFOA& info);
