#pragma once
// What kiv-convert needs of the console: whether a stream is a terminal, and
// Ctrl+C (and the signals that end a process politely) turned into the
// conversion's cancel request instead of the end of the process.
// cli_console_posix.cpp uses SIGINT, SIGTERM and SIGHUP, cli_console_win32.cpp the
// console's control handler.
#include <cstdio>

// First thing in the process: the null device on any of the standard descriptors
// 0 to 2 that is closed, so that no file the run opens takes a standard stream's
// number (and a line for stderr lands in an output); and a reader that went away
// fails a write (EPIPE) instead of ending the run with its temporary files.
void console_prepare_standard_streams();
bool console_is_terminal(FILE* stream);
// Bytes through stream as they are: no line-end translation (Windows' text mode).
void console_binary(FILE* stream);
void console_cancel_on_interrupt();  // from now on these call conversion_request_cancel
void console_default_interrupt();    // they end the process again
// The signal number of the first request since console_cancel_on_interrupt, for
// the exit code 128 + number; SIGINT's 2 when none came (a cancel from elsewhere).
int console_interrupt_signal();
