#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "export/platform_paths.h"
#include "source/platform_error.h"

namespace {

uint64_t mix64(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Like mkstemp, O_EXCL makes the name ours without a race; unlike mkstemp the mode
// is 0666 so that the umask and any default ACL apply as to any new file, and the
// finished export gets the permissions a newly created file normally gets.
constexpr char kTempLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t kTempUniqueLength = 6;

// A name of the form in dir that no file may have yet: false when it is too long.
bool candidate_name(const char* dir, const char* prefix, char* out) {
  static std::atomic<uint64_t> counter{0};
  const char* separator = (dir[0] != '\0' && dir[1] == '\0' && dir[0] == '/') ? "" : "/";
  timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  uint64_t bits = mix64((static_cast<uint64_t>(now.tv_sec) << 30) ^ static_cast<uint64_t>(now.tv_nsec) ^
                        (static_cast<uint64_t>(getpid()) << 40) ^ counter.fetch_add(1) * 0x2545F4914F6CDD1Dull);
  char unique[kTempUniqueLength + 1];
  for (size_t i = 0; i < kTempUniqueLength; i++, bits >>= 6) unique[i] = kTempLetters[bits % 62];
  unique[kTempUniqueLength] = '\0';
  int length = snprintf(out, kPathCapacity, "%s%s%s%s.tmp", dir, separator, prefix, unique);
  if (length >= 0 && length < static_cast<int>(kPathCapacity)) return true;
  platform_error_note(ENAMETOOLONG);
  return false;
}

bool posix_identity(const char* path, FileIdentity* out) {
  struct stat info;
  if (stat(path, &info) != 0) return false;
  *out = FileIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
  return true;
}

bool posix_temp_name(const char* dir, const char* prefix, char* out) {
  for (int attempt = 0; attempt < 100; attempt++) {
    if (!candidate_name(dir, prefix, out)) return false;
    int fd = open(out, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      close(fd);
      return true;
    }
    if (errno != EEXIST) {
      platform_error_note_last();
      return false;
    }
  }
  platform_error_note(EEXIST);
  return false;
}

bool posix_is_temp_name(const char* name, const char* prefix) {
  const size_t length = strlen(prefix);
  if (strncmp(name, prefix, length) != 0 || strlen(name) != length + kTempUniqueLength + 4) return false;
  for (size_t i = 0; i < kTempUniqueLength; i++)
    if (name[length + i] == '\0' || !strchr(kTempLetters, name[length + i])) return false;
  return strcmp(name + length + kTempUniqueLength, ".tmp") == 0;
}

PathKind posix_kind(const char* path) {
  struct stat info;
  if (stat(path, &info) != 0) return lstat(path, &info) == 0 ? PathKind::Other : PathKind::None;  // a dangling link
  if (S_ISDIR(info.st_mode)) return PathKind::Directory;
  return S_ISREG(info.st_mode) ? PathKind::File : PathKind::Other;
}

bool posix_resolve_link(const char* full, char* out) {
  struct stat info;
  if (lstat(full, &info) != 0 || !S_ISLNK(info.st_mode)) {
    const size_t length = strlen(full);
    if (length >= kPathCapacity) return false;
    memcpy(out, full, length + 1);
    return true;
  }
  char* resolved = realpath(full, nullptr);
  if (!resolved) {
    if (errno != ENOENT) platform_error_note_last();  // ELOOP, ENAMETOOLONG, EACCES: the system says why
    return false;
  }
  const size_t length = strlen(resolved);
  const bool fits = length < kPathCapacity;
  if (fits) memcpy(out, resolved, length + 1);
  if (!fits) platform_error_note(ENAMETOOLONG);
  free(resolved);
  return fits;
}

bool posix_same_file(const char* path, FileHandle open_file) {
  struct stat named, opened;
  return open_file != kNoFile && stat(path, &named) == 0 && fstat(static_cast<int>(open_file - 1), &opened) == 0 &&
         named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

// The file is made without a name (O_TMPFILE), its identity told, and only then
// linked under the name: a kill at any point leaves no name that note was not
// told of. Where the file system makes no nameless files, as temp_name and then told.
bool posix_temp_name_noted(const char* dir, const char* prefix, char* out, TempNote note, void* context) {
  const int fd = open(dir, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  struct stat info;
  if (fd >= 0 && fstat(fd, &info) == 0) {
    const FileIdentity id{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
    char self[64];
    snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    for (int attempt = 0; attempt < 100; attempt++) {
      if (!candidate_name(dir, prefix, out)) break;
      note(out, id, context);
      if (linkat(AT_FDCWD, self, AT_FDCWD, out, AT_SYMLINK_FOLLOW) == 0) {
        close(fd);
        return true;
      }
      if (errno != EEXIST) break;
    }
  }
  if (fd >= 0) close(fd);
  if (!posix_temp_name(dir, prefix, out)) return false;
  FileIdentity id;
  if (posix_identity(out, &id)) note(out, id, context);
  return true;
}

bool posix_copy_mode(const char* from, const char* to) {
  struct stat info;
  return stat(from, &info) == 0 && chmod(to, info.st_mode & 07777) == 0;
}

bool posix_can_create(const char* path) {
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST) return true;
  if (fd < 0) {
    platform_error_note_last();
    return false;
  }
  close(fd);
  unlink(path);
  return true;
}

// A move that, like MoveFileA, never replaces an existing target.
bool posix_move(const char* from, const char* to) {
  if (link(from, to) != 0) {
    platform_error_note_last();
    return false;
  }
  if (unlink(from) != 0) {
    platform_error_note_last();
    unlink(to);
    return false;
  }
  return true;
}

bool posix_remove(const char* path) {
  if (unlink(path) == 0) return true;
  platform_error_note_last();
  return false;
}

bool posix_set_normal(const char*) { return true; }  // no read-only attribute to clear

// The rename is durable only once the directory that holds the name is on disk.
bool sync_directory_of(const char* path) {
  char dir[kPathCapacity];
  if (!directory_cut_slash(path, dir, sizeof dir)) return false;
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0;
  close(fd);
  return synced;
}

// The data reaches the disk before the rename, so that a write error the kernel
// only finds at writeback fails the export instead of replacing a good file; the
// directory after it, so that the new name survives a power loss.
bool posix_replace(const char* temp, const char* dest) {
  int fd = open(temp, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    platform_error_note_last();
    return false;
  }
  bool synced = fsync(fd) == 0;
  if (!synced) platform_error_note_last();
  close(fd);
  if (!synced) return false;
  if (rename(temp, dest) != 0) {
    platform_error_note_last();
    return false;
  }
  sync_directory_of(dest);  // the new file is in place; a failure here cannot undo that
  return true;
}

bool posix_list(const char* dir, void (*each)(const char* name, void* context), void* context) {
  DIR* stream = opendir(dir);
  if (!stream) return false;
  errno = 0;
  while (const dirent* entry = readdir(stream)) each(entry->d_name, context);
  const bool complete = errno == 0;
  closedir(stream);
  return complete;
}

// flock: released by the system when the process ends however it ends. The file
// is removed by its last holder; one who opened it before that and locks it after
// holds a name no longer in use, so it looks again. A lock is a regular file under
// its own name: a symbolic link there is refused, not followed to make a file
// elsewhere, and a device or FIFO is not taken for one.
FileHandle posix_lock(const char* path, bool* busy) {
  *busy = false;
  for (int attempt = 0; attempt < 100; attempt++) {
    int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
      platform_error_note_last();
      return kNoFile;
    }
    struct stat opened;
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
      platform_error_note(EINVAL);
      close(fd);
      return kNoFile;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      *busy = errno == EWOULDBLOCK;
      if (!*busy) platform_error_note_last();
      close(fd);
      return kNoFile;
    }
    struct stat held, named;
    if (fstat(fd, &held) == 0 && stat(path, &named) == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino)
      return static_cast<FileHandle>(fd) + 1;
    close(fd);
  }
  *busy = true;
  return kNoFile;
}

void posix_unlock(const char* path, FileHandle lock) {
  unlink(path);
  close(static_cast<int>(lock - 1));
}

bool posix_make_directory(const char* path) {
  if (mkdir(path, 0777) == 0) return true;
  const int reason = errno;
  struct stat info;
  if (reason == EEXIST && stat(path, &info) == 0 && S_ISDIR(info.st_mode)) return true;
  platform_error_note(reason == EEXIST ? ENOTDIR : reason);  // a file has the name
  return false;
}

const PlatformPathOps kPosixPathOps = {
    posix_temp_name,      posix_kind,          posix_move,         posix_remove,          posix_set_normal,
    posix_replace,        directory_cut_slash, posix_list,         posix_resolve_link,    posix_same_file,
    posix_copy_mode,      posix_can_create,    posix_lock,         posix_unlock,          posix_identity,
    posix_make_directory, kPosixSeparators,    posix_is_temp_name, posix_temp_name_noted,
};

}  // namespace

const PlatformPathOps* platform_path_ops_native() { return &kPosixPathOps; }
