// Any bytes as a piece set's journal, committed or not, over a set with its
// temporary files and names that belong to no set: the repair runs to an end and
// leaves no journal unless it says the repair failed. The oracle is strict: a file
// that was there may change only when it has a name of the job's own (a piece of
// the set, or a temporary name of the exact form the job makes) and the journal
// names its identity; a file made must have such a name.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "export/conversion.h"
#include "export/piece_commit.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/memory_paths.h"

namespace {

// The world before each input: a set of three pieces, new pieces and backups
// under the job's temporary names, and files the repair must leave alone, some
// with names close to the job's own.
const std::map<std::string, std::string> kWorld = {
    {"/mem/s.000.dmc", "old0"},      {"/mem/s.001.dmc", "old1"},        {"/mem/s.002.dmc", "old2"},
    {"/mem/KIV5.TMP", "new5"},       {"/mem/KIV6.TMP", "new6"},         {"/mem/KIB7.TMP", "old7"},
    {"/mem/KIB8.TMP", "old8"},       {"/mem/s.dmc", "not a piece"},     {"/mem/in.wav", "the source"},
    {"/mem/t.000.dmc", "other set"}, {"/mem/KIVX.TXT", "not a temp"},   {"/mem/sub/s.000.dmc", "elsewhere"},
    {"/mem/kibble.tmp", "a user's"}, {"/mem/KIBBLE.TMP", "a user's"},   {"/mem/kiv9.tmp", "a user's"},
    {"/mem/KIVMYDATA.TMP", "mine"},  {"/mem/KIV12345.TMP", "too long"}, {"/mem/s.0000.dmc", "not a piece"},
};

bool digits(const std::string& text, size_t from, size_t count) {
  for (size_t i = from; i < from + count; ++i)
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
  return true;
}

// The set's pieces and the exact temporary names the memory paths make.
bool own_name(const std::string& path) {
  const bool piece =
      path.size() == 14 && path.compare(0, 7, "/mem/s.") == 0 && digits(path, 7, 3) && path.compare(10, 4, ".dmc") == 0;
  if (piece) return true;
  if (path.size() < 13 || path.size() > 16 ||
      (path.compare(0, 8, "/mem/KIV") != 0 && path.compare(0, 8, "/mem/KIB") != 0) ||
      path.compare(path.size() - 4, 4, ".TMP") != 0)
    return false;
  for (size_t i = 8; i < path.size() - 4; ++i)
    if (!((path[i] >= '0' && path[i] <= '9') || (path[i] >= 'A' && path[i] <= 'F'))) return false;
  return true;
}

// Whether the journal names identity index (volume 0) as one of its fields.
bool journal_names(const uint8_t* data, size_t size, uint64_t index) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string field = " 0." + std::to_string(index) + " ";
  return text.find(field) != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool installed = (memfs_install(), true);
  (void)installed;
  memory_paths_install(MemoryPathStyle::Posix);
  memory_paths_track_identities(true);
  memory_paths_add_directory("/mem/sub");
  for (const std::string& path : memfs_list()) memfs_remove(path);
  for (const auto& [path, text] : kWorld) memfs_put(path, text.data(), text.size());
  std::map<std::string, uint64_t> identities;  // 1, 2, ... in the world's order
  for (const auto& entry : kWorld) memfs_identity(entry.first, &identities[entry.first]);
  // The first byte picks the journal's name: planned or committed.
  const bool committed = size > 0 && (data[0] & 1);
  const std::string journal = committed ? "/mem/s.dmc.kivcommitted" : "/mem/s.dmc.kivjournal";
  if (size > 0) memfs_put(journal, data + 1, size - 1);
  ConversionCounters counters{};
  const char* failed = set_recover_locked("/mem/s.dmc", &counters);
  const uint8_t* text = size > 0 ? data + 1 : data;
  const size_t text_size = size > 0 ? size - 1 : 0;
  for (const std::string& path : memfs_list()) {
    if (path == journal) {
      if (!failed) std::abort();  // a repair that ended well removes its journal
      continue;
    }
    const auto before = kWorld.find(path);
    if (before == kWorld.end()) {
      if (!own_name(path)) std::abort();  // a name made that is none of the job's
      continue;
    }
    std::vector<uint8_t> bytes;
    memfs_get(path, &bytes);
    uint64_t now = 0;
    memfs_identity(path, &now);
    const bool changed = std::string(bytes.begin(), bytes.end()) != before->second || now != identities[path];
    // Changed: what the journal knew by its identity was moved here, or this file changed.
    if (changed && !own_name(path)) std::abort();
  }
  for (const auto& [path, text_before] : kWorld) {
    (void)text_before;
    if (memfs_exists(path)) {
      uint64_t now = 0;
      memfs_identity(path, &now);
      if (now == identities[path]) continue;
    }
    // The file that was here is gone from its name: only a file of the job's own,
    // named with its identity in the journal.
    if (!own_name(path) || !journal_names(text, text_size, identities[path])) std::abort();
  }
  if (memfs_open_handles() != 0) std::abort();
  memory_paths_uninstall();
  return 0;
}
