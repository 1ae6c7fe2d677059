// The console in a browser or under node through emscripten: its streams say they
// are terminals even when they are not, and a progress bar would need a thread
// that a module without threads cannot start, so none is a terminal. There are
// no signals to turn into a cancel.
#include <csignal>

#include "cli/cli_console.h"

// The module's standard streams are emscripten's own, always there, and no reader
// of them goes away.
void console_prepare_standard_streams() {}

bool console_is_terminal(FILE*) { return false; }

void console_binary(FILE*) {}

void console_cancel_on_interrupt() {}

void console_default_interrupt() {}

int console_interrupt_signal() { return SIGINT; }
