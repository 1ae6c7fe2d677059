/*
 * Keeps files as shared byte vectors in one mutex-guarded State and serves them through a table of
 * file calls handed to platform_file_ops_set. An open copies the file's shared pointer into a
 * handle entry, and reads, writes and seeks work on that entry, so bytes stay alive for an open
 * handle when their name is removed or replaced. The table's calls go through count_call first,
 * which numbers them and applies the faults a test has asked for. The memfs_ functions work on the
 * same State uncounted, so a test can look at files without shifting the fault numbers.
 */
#include "tests/support/memory_file_system.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace {

using Bytes = std::vector<uint8_t>;

// The path is kept as text because the sharing checks compare names, while the transfers use bytes
// and never look the name up again.
struct OpenFile {
  std::string path;
  std::shared_ptr<Bytes> bytes;
  uint64_t position = 0;
  bool writable = false;
};

// Hits calls first to last, both included, by the per-kind count. limit matters only when is_short
// is set; otherwise the call fails outright.
struct Fault {
  MemFsCall call;
  int first;
  int last;  // -1 = no end
  bool is_short;
  uint32_t limit;
};

struct State {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<Bytes>> files;
  std::map<FileHandle, OpenFile> handles;
  // Not put back by reset_locked, so a handle left over from before a reset matches no file opened
  // after it.
  FileHandle next_handle = 1;
  std::vector<Fault> faults;
  int counts[kMemFsCallKinds] = {};
  // One limit per call kind; 0 stands for no limit.
  uint32_t short_all[kMemFsCallKinds] = {};
  uint64_t bytes_read = 0;
  std::string directory = "/mem/";
  uint32_t full_path_length = 0;
  // Identities in the order they were first asked for; weak, so that bytes freed
  // and an allocation at the same address are not taken for one file.
  std::map<const Bytes*, std::pair<std::weak_ptr<Bytes>, uint64_t>> identities;
  uint64_t next_identity = 1;
};

State& state() {
  static State s;
  return s;
}

// Counts the call; true when it must fail. *limit gets a transfer limit if any.
bool count_call(State& s, MemFsCall call, uint32_t* limit = nullptr) {
  // Counted before any check, so calls that fail take a number too.
  int n = ++s.counts[static_cast<int>(call)];
  // Set before the faults are looked at, so the caller's limit has a value whatever the result.
  if (limit) *limit = s.short_all[static_cast<int>(call)] ? s.short_all[static_cast<int>(call)] : UINT32_MAX;
  for (const Fault& f : s.faults) {
    if (f.call != call || n < f.first || (f.last >= 0 && n > f.last)) continue;
    if (!f.is_short) return true;
    // The smallest limit wins: with 100 for all reads and 10 for this one, 10 bytes pass. The loop
    // goes on, since a later entry may still fail the call.
    if (limit) *limit = std::min(*limit, f.limit);
  }
  return false;
}

// The caller holds the mutex. *for_write is only ever raised to true, so the caller must set it to
// false first. Several readers may share a path, hence no early exit.
bool is_open_locked(State& s, const std::string& path, bool* for_write) {
  bool open = false;
  for (auto& [handle, file] : s.handles) {
    if (file.path != path) continue;
    open = true;
    if (for_write && file.writable) *for_write = true;
  }
  return open;
}

FileHandle open_read(const char* path) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (count_call(s, MemFsCall::OpenRead)) return kNoFile;
  auto it = s.files.find(path);
  if (it == s.files.end()) return kNoFile;
  bool writing = false;
  // Other readers do not matter here; only a handle open for writing keeps a reader out.
  if (is_open_locked(s, path, &writing) && writing) return kNoFile;
  FileHandle h = s.next_handle++;
  s.handles[h] = OpenFile{path, it->second, 0, false};
  return h;
}

FileHandle open_write(const char* path) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (count_call(s, MemFsCall::OpenWrite)) return kNoFile;
  // Readers block a writer as well. This comes before the map is touched, so a refused open leaves
  // the old contents in place.
  if (is_open_locked(s, path, nullptr)) return kNoFile;
  // A new vector instead of clearing the old one, so memfs_identity takes the result for a new
  // file.
  auto bytes = std::make_shared<Bytes>();
  s.files[path] = bytes;
  FileHandle h = s.next_handle++;
  s.handles[h] = OpenFile{path, bytes, 0, true};
  return h;
}

bool read(FileHandle file, void* data, uint32_t count, uint32_t* got) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  *got = 0;
  uint32_t limit;
  if (count_call(s, MemFsCall::Read, &limit)) return false;
  auto it = s.handles.find(file);
  // Handles go one way: one from open_write cannot be read, and write refuses one from open_read.
  if (it == s.handles.end() || it->second.writable) return false;
  OpenFile& f = it->second;
  uint64_t size = f.bytes->size();
  // A position at or past the end gives 0 with success, and the subtraction cannot wrap. With size
  // 10, position 8 and count 4, n is 2.
  uint64_t n = f.position < size ? std::min<uint64_t>(count, size - f.position) : 0;
  n = std::min<uint64_t>(n, limit);
  if (n) std::memcpy(data, f.bytes->data() + f.position, n);
  f.position += n;
  s.bytes_read += n;
  *got = static_cast<uint32_t>(n);
  return true;
}

bool write(FileHandle file, const void* data, uint32_t count, uint32_t* written) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  *written = 0;
  uint32_t limit;
  if (count_call(s, MemFsCall::Write, &limit)) return false;
  auto it = s.handles.find(file);
  if (it == s.handles.end() || !it->second.writable) return false;
  OpenFile& f = it->second;
  uint32_t n = std::min(count, limit);
  // Grows only when the write passes the end; resize fills a gap left by seek with zeros. With 4
  // bytes, a seek to 10 and a write of 2, the size becomes 12 and bytes 4 to 9 are zero.
  if (f.bytes->size() < f.position + n) f.bytes->resize(f.position + n);
  if (n) std::memcpy(f.bytes->data() + f.position, data, n);
  f.position += n;
  *written = n;
  return true;
}

bool seek(FileHandle file, uint32_t offset) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (count_call(s, MemFsCall::Seek)) return false;
  auto it = s.handles.find(file);
  if (it == s.handles.end()) return false;
  it->second.position = offset;  // past the end is allowed, as with SetFilePointer
  return true;
}

int64_t size(FileHandle file) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (count_call(s, MemFsCall::Size)) return -1;
  auto it = s.handles.find(file);
  if (it == s.handles.end()) return -1;
  return static_cast<int64_t>(it->second.bytes->size());
}

bool close(FileHandle file) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  bool fail = count_call(s, MemFsCall::Close);
  // Erased before the result is worked out, so a close made to fail still frees the handle and the
  // path can be opened again.
  bool known = s.handles.erase(file) != 0;
  return known && !fail;
}

bool absolute(const std::string& path) {
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return true;
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

uint32_t full_path(const char* path, char* out, uint32_t capacity) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (count_call(s, MemFsCall::FullPath)) return 0;
  std::string full = absolute(path) ? std::string(path) : s.directory + path;
  // A faked length replaces only the number; the text copied out below stays the real one.
  uint32_t length = s.full_path_length ? s.full_path_length : static_cast<uint32_t>(full.size());
  // Too small a buffer returns the size needed with the terminator, success the length without it.
  // At capacity 260, a length of 259 fits and 260 returns 261.
  if (length + 1 > capacity) return length + 1;
  // With a faked length the real text may be longer than the buffer even though the check above
  // passed, so the copy is cut to capacity and the terminator written separately.
  std::memcpy(out, full.c_str(), std::min<size_t>(full.size() + 1, capacity));
  out[std::min<size_t>(full.size(), capacity - 1)] = 0;
  return length;
}

// Both tables hold the same functions and differ only in the path limit and the message that goes
// with it.
const PlatformFileOps kOps = {open_read, open_write, read, write, seek, size, close, full_path, 260, nullptr};
const PlatformFileOps kPosixRuleOps = {open_read, open_write,       read,           write, seek, size, close,
                                       full_path, kMaxPathCapacity, "path too long"};

// The caller holds the mutex. Identities are left alone here; the first memfs_put into an empty
// system clears them.
void reset_locked(State& s) {
  s.files.clear();
  s.handles.clear();
  s.faults.clear();
  std::fill(std::begin(s.counts), std::end(s.counts), 0);
  std::fill(std::begin(s.short_all), std::end(s.short_all), 0u);
  s.bytes_read = 0;
  s.directory = "/mem/";
  s.full_path_length = 0;
}

}  // namespace

const PlatformFileOps* memfs_ops() { return &kOps; }

void memfs_install() {
  State& s = state();
  {
    std::lock_guard lock(s.mutex);
    reset_locked(s);
  }
  platform_file_ops_set(&kOps);
}

void memfs_uninstall() {
  // The calls are routed away first, so that new ones do not arrive while the files are being
  // dropped.
  platform_file_ops_set(nullptr);
  State& s = state();
  std::lock_guard lock(s.mutex);
  reset_locked(s);
}

void memfs_put(const std::string& path, const std::vector<uint8_t>& bytes) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Open handles count too: their bytes may already have a number, and restarting at 1 could give
  // that number out twice.
  if (s.files.empty() && s.handles.empty()) {
    s.identities.clear();
    s.next_identity = 1;
  }
  // Makes a new vector without a sharing check, so a handle already open on path goes on with the
  // old bytes.
  s.files[path] = std::make_shared<Bytes>(bytes);
}

void memfs_put(const std::string& path, const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  memfs_put(path, std::vector<uint8_t>(p, p + size));
}

bool memfs_get(const std::string& path, std::vector<uint8_t>* bytes) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.files.find(path);
  if (it == s.files.end()) return false;
  *bytes = *it->second;
  return true;
}

bool memfs_exists(const std::string& path) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.files.count(path) != 0;
}

bool memfs_remove(const std::string& path) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.files.erase(path) != 0;
}

std::vector<std::string> memfs_list() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  std::vector<std::string> names;
  for (auto& [name, bytes] : s.files) names.push_back(name);
  return names;
}

bool memfs_rename(const std::string& from, const std::string& to, bool replace) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.files.find(from);
  if (it == s.files.end() || (!replace && s.files.count(to))) return false;
  if (is_open_locked(s, from, nullptr) || is_open_locked(s, to, nullptr)) return false;
  // Copied out before the erase, which would leave the iterator invalid. The vector itself moves
  // to the new name, so its identity goes with it.
  auto bytes = it->second;
  s.files.erase(it);
  s.files[to] = bytes;
  return true;
}

bool memfs_is_open(const std::string& path) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return is_open_locked(s, path, nullptr);
}

bool memfs_identity(const std::string& path, uint64_t* out) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto named = s.files.find(path);
  if (named == s.files.end()) return false;
  auto known = s.identities.find(named->second.get());
  // An address alone proves nothing, as a new vector can land where a freed one was. The weak
  // pointer then locks to null or to other bytes, and the file gets the next number.
  if (known == s.identities.end() || known->second.first.lock() != named->second) {
    known = s.identities.insert_or_assign(named->second.get(), std::make_pair(named->second, s.next_identity++)).first;
  }
  *out = known->second.second;
  return true;
}

bool memfs_same_file(FileHandle handle, const std::string& path) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto open = s.handles.find(handle);
  auto named = s.files.find(path);
  // Compares the vectors, not the text: after memfs_put replaces path, a handle opened earlier no
  // longer matches.
  return open != s.handles.end() && named != s.files.end() && open->second.bytes == named->second;
}

int memfs_open_handles() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return static_cast<int>(s.handles.size());
}

void memfs_set_directory(const std::string& directory_with_separator) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.directory = directory_with_separator;
}

void memfs_set_posix_path_rule(bool posix) { platform_file_ops_set(posix ? &kPosixRuleOps : &kOps); }

void memfs_set_full_path_length(uint32_t length) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.full_path_length = length;
}

void memfs_fail(MemFsCall call, int nth, int times) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // nth 3 with times 2 covers calls 3 to 4.
  s.faults.push_back(Fault{call, nth, times < 0 ? -1 : nth + times - 1, false, 0});
}

void memfs_short(MemFsCall call, int nth, uint32_t limit) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.faults.push_back(Fault{call, nth, nth, true, limit});
}

void memfs_short_all(MemFsCall call, uint32_t limit) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.short_all[static_cast<int>(call)] = limit;
}

// Counters stay as they are, so a fault set next still counts from the last reset.
void memfs_clear_faults() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.faults.clear();
  std::fill(std::begin(s.short_all), std::end(s.short_all), 0u);
}

int memfs_calls(MemFsCall call) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.counts[static_cast<int>(call)];
}

void memfs_reset_counts() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  std::fill(std::begin(s.counts), std::end(s.counts), 0);
  s.bytes_read = 0;
}

uint64_t memfs_bytes_read() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.bytes_read;
}
