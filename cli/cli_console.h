#pragma once
// What kiv-convert needs of the console: whether a stream is a terminal, and
// Ctrl+C turned into the conversion's cancel request instead of the end of the
// process. cli_console_posix.cpp uses SIGINT, cli_console_win32.cpp the console's
// control handler.
#include <cstdio>

bool console_is_terminal(FILE* stream);
void console_cancel_on_interrupt();  // from now on Ctrl+C calls conversion_request_cancel
void console_default_interrupt();    // Ctrl+C ends the process again
