/*
 * Runs the export's path calls on the files of the memory file system, and adds what that store
 * lacks: directories, read-only marks and locks, all held as plain names in a State of its own.
 * Most calls pass through fails, which counts them, applies the faults asked for and plays the
 * death of the process. This State's mutex is held while memfs functions take theirs, never the
 * other way round, so the two cannot deadlock. Install memfs first, then these paths, because
 * memfs_install resets the current directory that is set here.
 */
#include "tests/support/memory_paths.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "tests/support/memory_file_system.h"

namespace {

// The number of MemPathCall values. counts is indexed by them, so a new call kind must raise this
// too.
constexpr int kCallKinds = 10;

struct Fault {
  MemPathCall call;
  int first, last;  // last -1 = no end
};

struct State {
  std::mutex mutex;
  MemoryPathStyle style = MemoryPathStyle::Windows;
  // Looked up by exact text, so "M:\work" is found and "M:\work\" is not.
  std::set<std::string> directories;
  std::set<std::string> locks;
  std::set<std::string> read_only;  // files DeleteFileA refuses until set_normal
  std::vector<Fault> faults;
  int counts[kCallKinds] = {};
  int changes = 0;  // temporary names made, moves, removals, replaces
  int die_at = 0;   // 0: never
  bool dead = false;
  // Runs on across installs, so temporary names differ from one install to the next until the low
  // 16 bits wrap.
  unsigned next_unique = 1;
};

State& state() {
  static State s;
  return s;
}

// The calls that memory_paths_die_at counts. can_create also makes and removes a file, but leaves
// the names as they were and is not among them.
bool changes_names(MemPathCall call) {
  return call == MemPathCall::TempName || call == MemPathCall::Move || call == MemPathCall::Remove ||
         call == MemPathCall::Replace;
}

// The caller holds the mutex. An attempt counts even if it is refused later, for instance a move
// onto an existing name.
bool fails(State& s, MemPathCall call) {
  int n = ++s.counts[static_cast<int>(call)];
  // changes is at least 1 when compared, so a die_at of 0 never matches. With die_at 3, two
  // changes go through; the third fails, and so do the calls after it.
  if (changes_names(call) && ++s.changes == s.die_at && !s.dead) {
    // Nothing the process does from here reaches the files.
    s.dead = true;
    for (int k = 0; k < kMemFsCallKinds; ++k) {
      const MemFsCall fs = static_cast<MemFsCall>(k);
      // Starts at the next file call of that kind and has no end, so handles already open stop
      // working as well.
      memfs_fail(fs, memfs_calls(fs) + 1, -1);
    }
  }
  if (s.dead) return true;
  for (const Fault& f : s.faults)
    if (f.call == call && n >= f.first && (f.last < 0 || n <= f.last)) return true;
  return false;
}

char separator(const State& s) { return s.style == MemoryPathStyle::Windows ? '\\' : '/'; }

// As GetTempFileNameA: "<dir>\<prefix><hex>.TMP", skipping names that exist.
bool temp_name(const char* dir, const char* prefix, char* out) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (fails(s, MemPathCall::TempName)) return false;
  if (!s.directories.count(dir)) return false;
  std::string base = dir;
  // A root such as "M:\" already ends in the separator and must not get a second one.
  if (base.empty() || base.back() != separator(s)) base += separator(s);
  for (int attempt = 0; attempt < 65535; attempt++) {
    char name[16];
    // The mask keeps the number to four hex digits, as many as is_temp_name accepts. Prefix "KIV"
    // and number 26 give "KIV1A.TMP", and the longest name is 11 characters, which fits the
    // buffer.
    snprintf(name, sizeof name, "%.3s%X.TMP", prefix, s.next_unique++ & 0xFFFFu);
    std::string path = base + name;
    if (memfs_exists(path)) continue;
    // Strictly less, since the terminator needs a place in out too.
    if (path.size() >= kPathCapacity) return false;
    // The empty file reserves the name while the mutex is still held, so a second thread in here
    // finds it taken.
    memfs_put(path, nullptr, 0);
    memcpy(out, path.c_str(), path.size() + 1);
    return true;
  }
  return false;
}

PathKind kind(const char* path) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // A failed query looks the same to the caller as a name that does not exist.
  if (fails(s, MemPathCall::Kind)) return PathKind::None;
  if (s.directories.count(path)) return PathKind::Directory;
  return memfs_exists(path) ? PathKind::File : PathKind::None;
}

bool move(const char* from, const char* to) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (fails(s, MemPathCall::Move)) return false;
  // Refuses an existing target; only replace may overwrite one.
  if (!memfs_rename(from, to, false)) return false;
  if (s.read_only.erase(from)) s.read_only.insert(to);  // the attribute moves with the file
  return true;
}

bool remove(const char* path) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (fails(s, MemPathCall::Remove)) return false;
  if (memfs_is_open(path)) return false;  // DeleteFileA refuses a file open without delete sharing
  if (s.style == MemoryPathStyle::Windows && s.read_only.count(path)) return false;  // unlink ignores the mode
  return memfs_remove(path);
}

bool set_normal(const char* path) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (fails(s, MemPathCall::SetNormal)) return false;
  // The mark goes even when no such file exists; the result tells only whether one does.
  s.read_only.erase(path);
  return memfs_exists(path);
}

bool replace(const char* temp, const char* dest) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (fails(s, MemPathCall::Replace)) return false;
  if (!memfs_rename(temp, dest, true)) return false;
  // The name now holds the file that was temp, so a mark on the old dest must not stay.
  s.read_only.erase(dest);
  return true;
}

// The files directly in dir and the registered directories directly under it.
bool list(const char* dir, void (*each)(const char* name, void* context), void* context) {
  State& s = state();
  // Names are gathered under the lock and handed out after it is released. The callback may call
  // remove or move, which take the same mutex, and std::mutex cannot be locked twice by one
  // thread.
  std::vector<std::string> names;
  {
    std::lock_guard lock(s.mutex);
    if (fails(s, MemPathCall::List) || !s.directories.count(dir)) return false;
    std::string base = dir;
    if (base.empty() || base.back() != separator(s)) base += separator(s);
    std::vector<std::string> all = memfs_list();
    all.insert(all.end(), s.directories.begin(), s.directories.end());
    // For "M:\work", "M:\work\a.wav" gives "a.wav". "M:\work\sub\b.wav" has a further separator
    // and is left out, and "M:\work" itself is shorter than the base.
    for (const std::string& path : all)
      if (path.size() > base.size() && path.compare(0, base.size(), base) == 0 &&
          path.find(separator(s), base.size()) == std::string::npos)
        names.push_back(path.substr(base.size()));
  }
  for (const std::string& name : names) each(name.c_str(), context);
  return true;
}

bool same_file(const char* path, FileHandle open_file) { return memfs_same_file(open_file, path); }

// The form temp_name gives: the prefix's first three letters, upper-case hex, ".TMP".
bool is_temp_name(const char* name, const char* prefix) {
  // Three at most, to match the "%.3s" that temp_name prints.
  const size_t length = strnlen(prefix, 3);
  if (strncmp(name, prefix, length) != 0) return false;
  const char* digits = name + length;
  size_t count = 0;
  while ((digits[count] >= '0' && digits[count] <= '9') || (digits[count] >= 'A' && digits[count] <= 'F')) count++;
  // "KIV1A.TMP" passes; "KIV.TMP" has no digit and "KIV12345.TMP" one too many.
  return count >= 1 && count <= 4 && strcmp(digits + count, ".TMP") == 0;
}

bool identity(const char* path, FileIdentity* out) {
  State& s = state();
  {
    std::lock_guard lock(s.mutex);
    // There is no call kind for identities, so they are neither counted nor open to single faults;
    // only death stops them.
    if (s.dead) return false;
  }
  // One store is one volume, so index alone tells files apart.
  out->volume = 0;
  return memfs_identity(path, &out->index);
}

bool can_create(const char* path) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (fails(s, MemPathCall::CanCreate)) return false;
  // An existing file is left untouched; otherwise the name is tried by making an empty file and
  // removing it again.
  if (memfs_exists(path)) return true;
  memfs_put(path, nullptr, 0);
  memfs_remove(path);
  return true;
}

// Locks are names held, no files.
FileHandle lock(const char* path, bool* busy) {
  State& s = state();
  std::lock_guard hold(s.mutex);
  *busy = s.locks.count(path) != 0;
  // A held lock is reported before fails runs, so it uses up no call number. A fault leaves *busy
  // false, which lets the caller tell the two apart.
  if (*busy || fails(s, MemPathCall::Lock)) return kNoFile;
  s.locks.insert(path);
  // Only a token that differs from kNoFile for the caller; unlock goes by the path and ignores it.
  return 1;
}

void unlock(const char* path, FileHandle) {
  State& s = state();
  std::lock_guard hold(s.mutex);
  s.locks.erase(path);
}

// As mkdir: only in a directory, and not over a file.
bool make_directory(const char* path) {
  State& s = state();
  std::lock_guard hold(s.mutex);
  if (fails(s, MemPathCall::MakeDirectory)) return false;
  // An existing directory counts as success.
  if (s.directories.count(path)) return true;
  const std::string name = path;
  const size_t cut = name.find_last_of(separator(s));
  if (cut == std::string::npos || memfs_exists(name)) return false;
  // A separator at the very start is itself the parent: "/x" gives "/", while "/mem/out" gives
  // "/mem".
  const std::string parent = cut == 0 ? name.substr(0, 1) : name.substr(0, cut);
  // "M:\new" gives the parent "M:", but the root is registered as "M:\", so a bare drive is
  // accepted without a lookup.
  if (!s.directories.count(parent) && !(parent.size() == 2 && parent[1] == ':')) return false;
  s.directories.insert(name);
  return true;
}

// replace is null here, so the export has to use its backup protocol; the POSIX table below
// supplies it.
const PlatformPathOps kWindowsOps = {temp_name,
                                     kind,
                                     move,
                                     remove,
                                     set_normal,
                                     nullptr,
                                     directory_cut_backslash,
                                     list,
                                     nullptr,
                                     same_file,
                                     nullptr,
                                     can_create,
                                     lock,
                                     unlock,
                                     nullptr,
                                     make_directory,
                                     kWindowsSeparators,
                                     is_temp_name,
                                     nullptr};
const PlatformPathOps kPosixOps = {temp_name,
                                   kind,
                                   move,
                                   remove,
                                   set_normal,
                                   replace,
                                   directory_cut_slash,
                                   list,
                                   nullptr,
                                   same_file,
                                   nullptr,
                                   can_create,
                                   lock,
                                   unlock,
                                   nullptr,
                                   make_directory,
                                   kPosixSeparators,
                                   is_temp_name,
                                   nullptr};

// The same with identities.
PlatformPathOps with_identity(PlatformPathOps ops) {
  ops.identity = identity;
  return ops;
}
// Defined after the tables they copy, because initialisation within a file follows the order of
// definition.
const PlatformPathOps kWindowsIdentityOps = with_identity(kWindowsOps);
const PlatformPathOps kPosixIdentityOps = with_identity(kPosixOps);

}  // namespace

void memory_paths_install(MemoryPathStyle style) {
  State& s = state();
  {
    std::lock_guard lock(s.mutex);
    s.style = style;
    s.faults.clear();
    std::fill(std::begin(s.counts), std::end(s.counts), 0);
    s.changes = 0;
    s.die_at = 0;
    s.dead = false;
    s.directories.clear();
    s.locks.clear();
    s.read_only.clear();
    if (style == MemoryPathStyle::Windows) {
      s.directories = {"M:\\", "M:\\work"};
      // Relative names now resolve to the work directory registered above, with the separator that
      // full_path does not add.
      memfs_set_directory("M:\\work\\");
    } else {
      s.directories = {"/", "/mem"};
      memfs_set_directory("/mem/");
    }
  }
  platform_path_ops_set(style == MemoryPathStyle::Windows ? &kWindowsOps : &kPosixOps);
}

void memory_paths_uninstall() {
  platform_path_ops_set(nullptr);
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Directories, locks and counters stay as they are until the next install clears them.
  s.faults.clear();
}

void memory_paths_track_identities(bool on) {
  // The table depends on the style, so this belongs after memory_paths_install, which would also
  // put the plain table back.
  const bool windows = state().style == MemoryPathStyle::Windows;
  if (on) {
    platform_path_ops_set(windows ? &kWindowsIdentityOps : &kPosixIdentityOps);
  } else {
    platform_path_ops_set(windows ? &kWindowsOps : &kPosixOps);
  }
}

void memory_paths_add_directory(const std::string& dir) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Parents are not checked, unlike in make_directory.
  s.directories.insert(dir);
}

void memory_paths_set_read_only(const std::string& path) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.read_only.insert(path);
}

void memory_paths_fail(MemPathCall call, int nth, int times) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.faults.push_back({call, nth, times < 0 ? -1 : nth + times - 1});
}

void memory_paths_die_at(int nth) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Compared for equality as changes happen, so nth must lie ahead: memory_paths_changes() + 1
  // dies at the next one.
  s.die_at = nth;
}

void memory_paths_revive() {
  State& s = state();
  {
    std::lock_guard lock(s.mutex);
    s.die_at = 0;
    s.dead = false;
    s.locks.clear();  // the system lets go of a dead process's locks
  }
  // Lifts the endless file faults that death set, along with any the test had set on file calls
  // itself. The files stay as death left them.
  memfs_clear_faults();
}

int memory_paths_changes() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.changes;
}

int memory_paths_calls(MemPathCall call) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.counts[static_cast<int>(call)];
}

int memory_paths_leftovers(const char* prefix) {
  int count = 0;
  for (const std::string& path : memfs_list()) {
    // Looks for both separators, so the count works in either style.
    size_t cut = path.find_last_of("\\/");
    std::string base = cut == std::string::npos ? path : path.substr(cut + 1);
    // A base name shorter than prefix compares unequal and is not counted.
    if (base.compare(0, strlen(prefix), prefix) == 0) count++;
  }
  return count;
}
