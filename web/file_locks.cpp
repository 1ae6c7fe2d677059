// flock for the WebAssembly builds. Emscripten's always succeeds and holds
// nothing, so a lock this module holds could be taken again, and the piece sets'
// sweep, which takes a writer's lock to learn that the writer is gone, would
// remove the files of a writer still at work (the very run that looks). The
// module is one process alone on its file system (the page's memory one), so an
// exclusive lock is a table of the files held and the descriptor holding each,
// held while that descriptor is open on that file: a close lets go, as flock's.
// kiv-convert.js under node shares the host's files with other processes, whose
// locks no table here can see (emscripten's own flock saw none either).
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

struct HeldLock {
  dev_t dev;
  ino_t ino;
  int fd;
};

std::vector<HeldLock> g_held;

bool is_file(const struct stat& info, const HeldLock& lock) {
  return info.st_dev == lock.dev && info.st_ino == lock.ino;
}

bool still_held(const HeldLock& lock) {
  struct stat now;
  return fstat(lock.fd, &now) == 0 && is_file(now, lock);
}

}  // namespace

extern "C" int flock(int fd, int operation) {
  struct stat info;
  if (fstat(fd, &info) != 0) return -1;
  std::erase_if(g_held, [](const HeldLock& lock) { return !still_held(lock); });
  const auto held =
      std::find_if(g_held.begin(), g_held.end(), [&](const HeldLock& lock) { return is_file(info, lock); });
  if (operation & LOCK_UN) {
    if (held != g_held.end() && held->fd == fd) g_held.erase(held);
    return 0;
  }
  if (held != g_held.end() && held->fd != fd) {
    // Nothing else runs that could let go, so a wait would never end.
    errno = (operation & LOCK_NB) ? EWOULDBLOCK : EDEADLK;
    return -1;
  }
  if (held == g_held.end()) g_held.push_back(HeldLock{info.st_dev, info.st_ino, fd});
  return 0;
}
