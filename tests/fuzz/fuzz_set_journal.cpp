// Any bytes as a piece set's journal, committed or not, over a set with its
// temporary files and names that belong to no set: the repair runs to an end,
// touches no name that is not the set's or the job's own, and leaves no journal
// unless it says the repair failed.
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
// under the job's temporary names, and files the repair must leave alone.
const std::map<std::string, std::string> kWorld = {
    {"/mem/s.000.dmc", "old0"},      {"/mem/s.001.dmc", "old1"},      {"/mem/s.002.dmc", "old2"},
    {"/mem/KIV5.TMP", "new5"},       {"/mem/KIV6.TMP", "new6"},       {"/mem/KIB7.TMP", "old7"},
    {"/mem/KIB8.TMP", "old8"},       {"/mem/s.dmc", "not a piece"},   {"/mem/in.wav", "the source"},
    {"/mem/t.000.dmc", "other set"}, {"/mem/KIVX.TXT", "not a temp"}, {"/mem/sub/s.000.dmc", "elsewhere"},
};

bool may_change(const std::string& path) {
  const bool piece = path.size() == 14 && path.compare(0, 7, "/mem/s.") == 0 && path.compare(10, 4, ".dmc") == 0 &&
                     path[7] >= '0' && path[7] <= '9' && path[8] >= '0' && path[8] <= '9' && path[9] >= '0' &&
                     path[9] <= '9';
  const bool temp = path.size() > 9 && (path.compare(0, 8, "/mem/KIV") == 0 || path.compare(0, 8, "/mem/KIB") == 0) &&
                    path.compare(path.size() - 4, 4, ".TMP") == 0 && path.find('/', 5) == std::string::npos;
  return piece || temp;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool installed = (memfs_install(), true);
  (void)installed;
  memory_paths_install(MemoryPathStyle::Posix);
  memory_paths_add_directory("/mem/sub");
  for (const std::string& path : memfs_list()) memfs_remove(path);
  for (const auto& [path, text] : kWorld) memfs_put(path, text.data(), text.size());
  // The first byte picks the journal's name: planned or committed.
  const bool committed = size > 0 && (data[0] & 1);
  const std::string journal = committed ? "/mem/s.dmc.kivcommitted" : "/mem/s.dmc.kivjournal";
  if (size > 0) memfs_put(journal, data + 1, size - 1);
  ConversionCounters counters{};
  const char* failed = set_recover_locked("/mem/s.dmc", &counters);
  for (const std::string& path : memfs_list()) {
    if (path == journal) {
      if (!failed) std::abort();  // a repair that ended well removes its journal
      continue;
    }
    const auto before = kWorld.find(path);
    if (before == kWorld.end()) {
      if (!may_change(path)) std::abort();  // a name made that is none of the set's
      continue;
    }
    std::vector<uint8_t> bytes;
    memfs_get(path, &bytes);
    if (!may_change(path) && std::string(bytes.begin(), bytes.end()) != before->second) std::abort();
  }
  for (const auto& [path, text] : kWorld)
    if (!may_change(path) && !memfs_exists(path)) std::abort();  // removed a name of no set
  if (memfs_open_handles() != 0) std::abort();
  memory_paths_uninstall();
  return 0;
}
