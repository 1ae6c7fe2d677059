#include "export/platform_paths.h"

#include <cstring>

namespace {

const PlatformPathOps* g_path_ops = nullptr;

// Copies the first `length` characters of full, or fails when they do not fit.
bool copy_prefix(const char* full, size_t length, char* out, uint32_t capacity) {
  if (length >= capacity) return false;
  memcpy(out, full, length);
  out[length] = '\0';
  return true;
}

}  // namespace

const PlatformPathOps* platform_path_ops() { return g_path_ops ? g_path_ops : platform_path_ops_native(); }

void platform_path_ops_set(const PlatformPathOps* ops) { g_path_ops = ops; }

bool path_is_separator(char c, const char* separators) { return c != '\0' && strchr(separators, c) != nullptr; }

const char* path_base_name(const char* path, const char* separators) {
  const char* name = path;
  for (const char* c = path; *c; ++c)
    if (path_is_separator(*c, separators)) name = c + 1;
  return name;
}

bool path_is_separator(char c) { return path_is_separator(c, platform_path_ops()->separators); }

const char* path_base_name(const char* path) { return path_base_name(path, platform_path_ops()->separators); }

bool make_directories(const char* path, bool* made) {
  *made = false;
  const PlatformPathOps* ops = platform_path_ops();
  if (ops->kind(path) == PathKind::Directory) return true;
  if (!ops->make_directory) return false;
  char prefix[kPathCapacity];
  size_t length = strlen(path);
  if (length >= sizeof prefix) return false;
  while (length > 1 && path_is_separator(path[length - 1])) length--;  // "out/" is "out"
  // Each parent in turn, from the first name after a root (or a Windows drive)
  // on, then the directory itself.
  const bool drives = path_is_separator('\\');
  for (size_t end = 1; end <= length; end++) {
    if (end < length && !path_is_separator(path[end])) continue;
    if (path_is_separator(path[end - 1]) || (drives && path[end - 1] == ':')) continue;
    memcpy(prefix, path, end);
    prefix[end] = '\0';
    if (ops->kind(prefix) == PathKind::Directory) continue;
    if (!ops->make_directory(prefix)) return false;
    *made = true;
  }
  return true;
}

bool directory_cut_backslash(const char* full, char* out, uint32_t capacity) {
  const char* cut = strrchr(full, '\\');
  if (!cut) return false;
  size_t length = static_cast<size_t>(cut - full);
  // "X:" alone would mean the drive's current directory, not its root.
  if (length == 2) length = 3;
  return copy_prefix(full, length, out, capacity);
}

bool directory_cut_slash(const char* full, char* out, uint32_t capacity) {
  const char* cut = strrchr(full, '/');
  if (!cut) return false;
  size_t length = static_cast<size_t>(cut - full);
  if (length == 0) length = 1;
  return copy_prefix(full, length, out, capacity);
}
