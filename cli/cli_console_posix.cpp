/*
 * Turns SIGINT, SIGTERM and SIGHUP into a conversion's cancel request while armed, and restores
 * their default action afterwards. The handler and the normal code share one lock-free atomic,
 * which holds the signal number for the exit status. Arming clears that number, so it has to be
 * read before the next run is armed.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>

#include "cli/cli_console.h"
#include "export/conversion.h"

namespace {

constexpr int kCancellingSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "written from a signal handler");

void on_interrupt(int number) {
  int none = 0;
  // Succeeds only while the value is still 0, so SIGINT followed by SIGTERM keeps 2.
  g_signal.compare_exchange_strong(none, number);
  conversion_request_cancel();
}

void set_interrupt_handler(void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // Without it a blocked read or write could fail with EINTR before the cancel request is seen.
  action.sa_flags = SA_RESTART;
  for (int number : kCancellingSignals) sigaction(number, &action, nullptr);
}

}  // namespace

void console_prepare_standard_streams() {
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: fd itself, as those below it are open.
    const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
  signal(SIGPIPE, SIG_IGN);
}

bool console_is_terminal(FILE* stream) { return isatty(fileno(stream)) != 0; }

void console_binary(FILE*) {}  // POSIX streams never translate

void console_cancel_on_interrupt() {
  g_signal.store(0);
  set_interrupt_handler(on_interrupt);
}

void console_default_interrupt() { set_interrupt_handler(SIG_DFL); }

int console_interrupt_signal() {
  const int number = g_signal.load();
  return number != 0 ? number : SIGINT;
}
