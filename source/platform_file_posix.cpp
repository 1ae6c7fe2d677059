// POSIX file calls behind the platform seam. A handle is the descriptor + 1, so
// that 0 stays "no file".
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "source/platform_error.h"
#include "source/platform_file.h"

namespace {

int fd_of(FileHandle file) { return static_cast<int>(file - 1); }

// Only a regular file is a source: a FIFO without a writer would block open()
// forever (hence O_NONBLOCK until the type is known), a directory or a device
// would read as a malformed wave.
FileHandle open_read(const char* path) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    platform_error_note_last();
    return kNoFile;
  }
  struct stat info;
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (!regular || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    const int reason = regular ? errno : (S_ISDIR(info.st_mode) ? EISDIR : kErrorNotRegularFile);
    ::close(fd);
    platform_error_note(reason);
    return kNoFile;
  }
  return static_cast<FileHandle>(fd) + 1;
}

FileHandle open_write(const char* path) {
  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) platform_error_note_last();
  return fd < 0 ? kNoFile : static_cast<FileHandle>(fd) + 1;
}

// ReadFile on a disk file delivers everything up to the end of the file in one
// call; read() may stop early, so keep going until the end or an error.
bool read_file(FileHandle file, void* data, uint32_t count, uint32_t* got) {
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = ::read(fd_of(file), static_cast<char*>(data) + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      platform_error_note_last();
      *got = done;
      return false;
    }
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  *got = done;
  return true;
}

bool write_file(FileHandle file, const void* data, uint32_t count, uint32_t* written) {
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = ::write(fd_of(file), static_cast<const char*>(data) + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      platform_error_note(n < 0 ? errno : ENOSPC);
      *written = done;
      return false;
    }
    done += static_cast<uint32_t>(n);
  }
  *written = done;
  return true;
}

bool seek_file(FileHandle file, uint32_t offset) {
  return ::lseek(fd_of(file), static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

int64_t size_file(FileHandle file) {
  struct stat st;
  if (::fstat(fd_of(file), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool close_file(FileHandle file) {
  if (::close(fd_of(file)) == 0) return true;
  platform_error_note_last();
  return false;
}

// Like GetFullPathNameA without touching the disk: relative names are put
// under the working directory, nothing is resolved.
uint32_t full_path(const char* path, char* out, uint32_t capacity) {
  char cwd[PATH_MAX + 1];  // room for the '/' added below
  const char* prefix = "";
  size_t prefix_length = 0;
  if (path[0] != '/') {
    if (!::getcwd(cwd, sizeof cwd - 1)) return 0;
    prefix_length = std::strlen(cwd);
    if (prefix_length == 0 || cwd[prefix_length - 1] != '/') cwd[prefix_length++] = '/';
    cwd[prefix_length] = 0;
    prefix = cwd;
  }
  size_t length = prefix_length + std::strlen(path);
  if (length + 1 > capacity) return static_cast<uint32_t>(length + 1);
  std::memcpy(out, prefix, prefix_length);
  std::memcpy(out + prefix_length, path, length - prefix_length + 1);
  return static_cast<uint32_t>(length);
}

static_assert(PATH_MAX <= kMaxPathCapacity, "every path buffer holds PATH_MAX bytes");

const PlatformFileOps kNative = {open_read, open_write, read_file, write_file, seek_file,
                                 size_file, close_file, full_path, PATH_MAX,   "path too long"};

}  // namespace

const PlatformFileOps* platform_file_ops_native() { return &kNative; }
