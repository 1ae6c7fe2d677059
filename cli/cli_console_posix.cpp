#include <signal.h>
#include <unistd.h>

#include "cli/cli_console.h"
#include "export/conversion.h"

namespace {

void on_interrupt(int) { conversion_request_cancel(); }

void set_interrupt_handler(void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
}

}  // namespace

bool console_is_terminal(FILE* stream) { return isatty(fileno(stream)) != 0; }

void console_cancel_on_interrupt() { set_interrupt_handler(on_interrupt); }

void console_default_interrupt() { set_interrupt_handler(SIG_DFL); }
