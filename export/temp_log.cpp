#include "export/temp_log.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "export/file_write.h"
#include "export/journal_text.h"
#include "export/rom_layout.h"

namespace {

constexpr char kLogInfix[] = ".kivtemps.";
constexpr char kLogHeader[] = "kiv-convert temporary files\n";
constexpr size_t kLogDigits = 8;
// Each piece's new file, each old piece's placeholder, the journal's own file.
constexpr size_t kLogMaxEntries = 2 * kRomMaxPieces + 1;
constexpr int32_t kLogMaxBytes = 64 + static_cast<int32_t>(kLogMaxEntries * (kPathCapacity + 64));

bool there(const char* path) { return platform_path_ops()->kind(path) != PathKind::None; }

// The lists this process holds open. A sweep passes them over whatever their lock
// says: where the platform's lock excludes nobody (the web build's file system),
// a commit's own look would otherwise take its list for a dead writer's.
struct OwnLogs {
  std::mutex mutex;
  std::set<std::string> paths;
};
OwnLogs& own_logs() {
  static OwnLogs logs;
  return logs;
}
void own_log_note(const char* path, bool held) {
  OwnLogs& logs = own_logs();
  std::lock_guard hold(logs.mutex);
  if (held) {
    logs.paths.insert(path);
  } else {
    logs.paths.erase(path);
  }
}
bool own_log(const char* path) {
  OwnLogs& logs = own_logs();
  std::lock_guard hold(logs.mutex);
  return logs.paths.count(path) != 0;
}

const char* base_of(const char* path) {
  const char* base = path;
  for (const char* c = path; *c; ++c)
    if (*c == '/' || *c == '\\') base = c + 1;
  return base;
}

// Whether path is a temporary name of the job's exact form directly in dir.
bool own_temp_in(const char* path, const char* dir) {
  const size_t dir_length = strlen(dir);
  if (strncmp(path, dir, dir_length) != 0) return false;
  const char* base = path + dir_length;
  if (dir_length > 0 && dir[dir_length - 1] != '/' && dir[dir_length - 1] != '\\') {
    if (*base != '/' && *base != '\\') return false;
    ++base;
  }
  const PlatformPathOps* paths = platform_path_ops();
  return strpbrk(base, "/\\") == nullptr && paths->is_temp_name &&
         (paths->is_temp_name(base, "KIV") || paths->is_temp_name(base, "KIB"));
}

// A list's file is removed only when it is still the file listed: never by its
// name alone.
bool same_identity(const char* path, const FileIdentity& id) {
  const PlatformPathOps* paths = platform_path_ops();
  if (!paths->identity) return false;
  FileIdentity found;
  return paths->identity(path, &found) && found.volume == id.volume && found.index == id.index;
}

struct Listing {
  std::string set_base;  // "s.dmc.kivtemps."
  std::vector<std::string> logs;
};

// A list's name, or its lock's alone (a writer killed between the two): the list's.
void note_log(const char* name, void* context) {
  Listing* listing = static_cast<Listing*>(context);
  const size_t length = listing->set_base.size();
  const size_t name_length = strlen(name);
  if (strncmp(name, listing->set_base.c_str(), length) != 0) return;
  if (name_length != length + kLogDigits && (name_length != length + kLogDigits + strlen(kLockSuffix) ||
                                             strcmp(name + length + kLogDigits, kLockSuffix) != 0))
    return;
  for (size_t i = 0; i < kLogDigits; ++i)
    if (!strchr("0123456789abcdef", name[length + i])) return;
  const std::string log(name, length + kLogDigits);
  if (std::find(listing->logs.begin(), listing->logs.end(), log) == listing->logs.end()) listing->logs.push_back(log);
}

// Removes what one list names, as far as each is still the file it names.
bool sweep_log(const char* log, const char* dir) {
  if (!there(log)) return true;  // only its lock was left: letting it go removes it
  BufferedFile file;
  if (!file_open_read(&file, log)) return false;
  const int32_t size = file_size(&file);
  std::string text(size > 0 && size <= kLogMaxBytes ? static_cast<size_t>(size) : 0, '\0');
  const bool read = !text.empty() && file_read_exact(&file, text.data(), static_cast<uint32_t>(text.size()));
  file_close(&file);
  const size_t header = strlen(kLogHeader);
  bool whole = true;
  if (read && text.compare(0, header, kLogHeader) == 0) {
    size_t at = header;
    for (size_t entries = 0; at < text.size() && entries < kLogMaxEntries; ++entries) {
      char name[kPathCapacity];
      FileIdentity id{};
      if (!journal_read_field(text, &at, name) || !journal_read_identity(text, &at, &id) || at >= text.size() ||
          text[at] != '\n')
        break;  // the rest was cut by the kill, or is not the list's
      ++at;
      if (own_temp_in(name, dir) && there(name) && same_identity(name, id))
        whole = platform_path_ops()->remove(name) && whole;
    }
  }
  return platform_path_ops()->remove(log) && whole;
}

}  // namespace

bool temp_log_open(const char* full, TempLog* log) {
  const PlatformPathOps* paths = platform_path_ops();
  log->open = false;
  log->lock.handle = kNoFile;
  // No lock to tell a live writer by, or no identities to tell its files by: no list.
  if (!paths->lock || !paths->identity) return false;
  static std::atomic<uint32_t> counter{0};
  const uint64_t now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  for (int attempt = 0; attempt < 16; ++attempt) {
    const uint32_t unique = static_cast<uint32_t>((now * 0x9E3779B97F4A7C15ull) >> 32) ^
                            (reinterpret_cast<uintptr_t>(log) & 0xFFFFFFu) ^ (counter.fetch_add(1) * 0x2545F491u);
    if (snprintf(log->path, kPathCapacity, "%s%s%08x", full, kLogInfix, unique) >= static_cast<int>(kPathCapacity))
      return false;
    // The lock first: a sweep that sees the list then sees its writer alive.
    if (snprintf(log->lock.path, kPathCapacity, "%s%s", log->path, kLockSuffix) >= static_cast<int>(kPathCapacity))
      return false;
    bool busy = false;
    log->lock.handle = paths->lock(log->lock.path, &busy);
    if (log->lock.handle == kNoFile) continue;
    if (there(log->path) || !file_open_write(&log->file, log->path)) {
      set_lock_release(&log->lock);
      continue;
    }
    file_write(&log->file, kLogHeader, static_cast<uint32_t>(strlen(kLogHeader)));
    file_flush(&log->file);
    log->open = true;
    own_log_note(log->path, true);
    return true;
  }
  return false;
}

namespace {

void note_line(const char* temp, const FileIdentity& id, void* context) {
  TempLog* log = static_cast<TempLog*>(context);
  std::string line;
  journal_put_field(&line, temp);
  journal_put_identity(&line, id);
  line += '\n';
  file_write(&log->file, line.data(), static_cast<uint32_t>(line.size()));
  file_flush(&log->file);  // in the system's hands: a kill of the process loses nothing
}

}  // namespace

void temp_log_add(TempLog* log, const char* temp) {
  const PlatformPathOps* paths = platform_path_ops();
  FileIdentity id{};
  if (log && log->open && paths->identity && paths->identity(temp, &id)) note_line(temp, id, log);
}

bool temp_log_make(TempLog* log, const char* dir, const char* prefix, char* out) {
  const PlatformPathOps* paths = platform_path_ops();
  if (log && log->open && paths->temp_name_noted) return paths->temp_name_noted(dir, prefix, out, note_line, log);
  if (!paths->temp_name(dir, prefix, out)) return false;
  temp_log_add(log, out);
  return true;
}

void temp_log_close(TempLog* log) {
  if (!log->open) return;
  file_close(&log->file);
  platform_path_ops()->remove(log->path);
  own_log_note(log->path, false);
  set_lock_release(&log->lock);
  log->open = false;
}

bool temp_log_seen(const char* full, const char* dir) {
  Listing listing;
  listing.set_base = std::string(base_of(full)) + kLogInfix;
  return platform_path_ops()->list(dir, note_log, &listing) && !listing.logs.empty();
}

bool temp_log_sweep(const char* full, const char* dir) {
  const PlatformPathOps* paths = platform_path_ops();
  Listing listing;
  listing.set_base = std::string(base_of(full)) + kLogInfix;
  if (!paths->list(dir, note_log, &listing)) return true;  // nothing seen, nothing to do
  bool whole = true;
  for (const std::string& name : listing.logs) {
    // The list's full name: full's own, with the list's base name in place of full's.
    char log[kPathCapacity];
    const int dir_part = static_cast<int>(base_of(full) - full);
    if (snprintf(log, sizeof log, "%.*s%s", dir_part, full, name.c_str()) >= static_cast<int>(sizeof log)) continue;
    if (own_log(log)) continue;  // a writer of this process, alive
    SetLock held{};
    if (paths->lock) {
      bool busy = false;
      char lock_path[kPathCapacity];
      if (snprintf(lock_path, sizeof lock_path, "%s%s", log, kLockSuffix) >= static_cast<int>(sizeof lock_path))
        continue;
      held.handle = paths->lock(lock_path, &busy);
      if (held.handle == kNoFile) continue;  // its writer lives (or the lock cannot be had): not ours to touch
      memcpy(held.path, lock_path, sizeof lock_path);
    }
    whole = sweep_log(log, dir) && whole;
    set_lock_release(&held);
  }
  return whole;
}
