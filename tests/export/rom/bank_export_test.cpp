// A bank set written as one unit over the in-memory file system in both path
// styles: the include and the images replace an older set whole, images of a
// larger set go with it, and a failure at any platform call or a kill at any
// change of names leaves the old set or the new one, never a mix.
#include "export/bank_export.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "export/conversion.h"
#include "export/piece_commit.h"
#include "tests/export/export_test_support.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/memory_paths.h"

namespace {

// A fixed set of two samples is exported over an older, larger set in a memory file system, once
// for each path style. begin() builds a new world holding the given files and sets the directory
// that path() uses, run() exports into it, and files() takes a snapshot to compare. The kill and
// failure tests first make a clean run to learn the finished set and how many steps it takes, then
// repeat the run from the same old files with one step broken each time.
struct Style {
  const char* name;
  MemoryPathStyle style;
  // Ends in the separator, because full paths are made by plain concatenation.
  std::string dir;
};

const Style kStyles[] = {
    {"windows", MemoryPathStyle::Windows, "M:\\work\\"},
    {"posix", MemoryPathStyle::Posix, "/mem/"},
};

using Files = std::map<std::string, std::vector<uint8_t>>;

// Two samples that take a bank each of 4096 bytes.
BankSet two_banks() {
  BankSet set{};
  set.syntax = IncludeSyntax::Ca65;
  snprintf(set.name, sizeof set.name, "kit");
  set.segment = "DPCM";
  set.request = BankRequest{4096, false};
  for (const char* label : {"kick", "snare"}) {
    BankSample s{};
    snprintf(s.label, sizeof s.label, "%s", label);
    // 4081 is 16 x 255 + 1. Rounded up to the next multiple of 64 it fills all 4096 bytes, so the
    // second sample cannot start in the same bank.
    s.bytes = 4081;
    s.rate_index = 15;
    s.start_level = 64;
    // The index the sample is about to get, 0 and then 1: each is its own original and none shares
    // another's place.
    s.same_as = static_cast<int32_t>(set.samples.size());
    set.samples.push_back(s);
  }
  // The lengths and the originals repeat what the loop stored in the samples, so both must change
  // together.
  set.layout = bank_layout({4081, 4081}, {0, 1}, set.request);
  return set;
}

class BankExportTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // A test that never began a world has none to end.
    if (begun_) memory_world_end();
  }
  void begin(const Style& style, const Files& files) {
    // The tests call begin() many times in one body; ending the old world first keeps files and
    // armed faults from leaking into the next round.
    if (begun_) memory_world_end();
    memory_world_begin(style.style);
    begun_ = true;
    dir_ = style.dir;
    for (const auto& [p, b] : files) memfs_put(p, b);
  }
  std::string path(const std::string& name) const { return dir_ + name; }
  Files files() const {
    Files all;
    for (const std::string& p : memfs_list()) memfs_get(p, &all[p]);
    return all;
  }
  const char* run() {
    // Clears what an earlier run left in the global counters before they are handed to the writer.
    conversion_counters_reset();
    const BankSet set = two_banks();
    // Different fill bytes, so that swapped images would be noticed.
    std::vector<uint8_t> a(4081, 0xAA), b(4081, 0x55);
    const std::vector<std::vector<uint8_t>> images = bank_images(set, {&a, &b});
    return write_bank_set(path("kit.s").c_str(), set, images, &g_conversion_counters);
  }
  // An older set of three banks: its third image is past the new set's end.
  Files old_set(const Style& style) const {
    // The keys are built from the style and not with path(), because the tests call this before
    // begin() has set the directory.
    Files old;
    old[style.dir + "kit.s"] = {'o', 'l', 'd'};
    for (int b = 0; b < 3; ++b)
      old[style.dir + "kit.bank" + std::to_string(b) + ".bin"] = {'o', static_cast<uint8_t>(b)};
    old[style.dir + "kit.bank5.bin"] = {'o', 5};   // past a gap: still an image of the set
    old[style.dir + "kit.bank5.bin.txt"] = {'x'};  // not an image
    old[style.dir + "kit.bank.bin"] = {'x'};
    return old;
  }
  std::string dir_;
  bool begun_ = false;
};

TEST_F(BankExportTest, ANewSetReplacesTheOldOneWhole) {
  for (const Style& style : kStyles) {
    SCOPED_TRACE(style.name);
    begin(style, old_set(style));
    ASSERT_EQ(run(), nullptr);
    const Files after = files();
    EXPECT_EQ(after.count(path("kit.bank2.bin")), 0u);
    EXPECT_EQ(after.count(path("kit.bank5.bin")), 0u);
    EXPECT_EQ(after.at(path("kit.bank5.bin.txt")), std::vector<uint8_t>{'x'});
    EXPECT_EQ(after.at(path("kit.bank.bin")), std::vector<uint8_t>{'x'});
    // An image is always a whole bank: the sample fills bytes 0 to 4080 and zeros fill 4081 to
    // 4095.
    ASSERT_EQ(after.at(path("kit.bank0.bin")).size(), 4096u);
    EXPECT_EQ(after.at(path("kit.bank0.bin"))[0], 0xAA);
    EXPECT_EQ(after.at(path("kit.bank1.bin"))[4080], 0x55);
    EXPECT_EQ(after.at(path("kit.bank1.bin"))[4081], 0);
    const std::string text(after.at(path("kit.s")).begin(), after.at(path("kit.s")).end());
    EXPECT_NE(text.find("kit_banks = 2"), std::string::npos);
    // The include, two images and the two bystanders; a file left over under any other name would
    // raise the count.
    EXPECT_EQ(after.size(), 5u);
    EXPECT_EQ(memory_paths_leftovers("KIV"), 0);
    EXPECT_EQ(memory_paths_leftovers("KIB"), 0);
  }
}

// Temporary files and backups aside, what the set's names hold.
Files without_temps(Files files, int* temps) {
  *temps = 0;
  for (auto it = files.begin(); it != files.end();) {
    // The search is case sensitive, so the journal names, with "kiv" in small letters, are not
    // taken for temporary files.
    const bool temp = it->first.find("KIV") != std::string::npos || it->first.find("KIB") != std::string::npos;
    *temps += temp;
    // erase() returns the iterator after the removed entry; stepping on from the erased one would
    // be undefined.
    it = temp ? files.erase(it) : std::next(it);
  }
  return files;
}

TEST_F(BankExportTest, AKillAtAnyPointIsRepairedToOneWholeSet) {
  for (const Style& style : kStyles) {
    const Files before = old_set(style);
    begin(style, before);
    const int start = memory_paths_changes();
    ASSERT_EQ(run(), nullptr);
    // The number of name changes in a clean run is the number of places where a kill can fall.
    const int changes = memory_paths_changes() - start;
    const Files new_set = files();
    int journals = 0, forward = 0;
    for (int nth = 1; nth <= changes; ++nth) {
      SCOPED_TRACE(std::string(style.name) + ": killed at change " + std::to_string(nth));
      begin(style, before);
      // The kill is set by absolute count, so it is armed after begin() and relative to the count
      // at that moment.
      memory_paths_die_at(memory_paths_changes() + nth);
      // The result is ignored: a killed process would not have reported one.
      run();
      memory_paths_revive();
      // The journal's name tells how far the commit got. Under the committed name the repair
      // finishes the new set, under the plain one it puts the old set back.
      const bool committed = memfs_exists(path("kit.s.kivcommitted"));
      const bool journal = committed || memfs_exists(path("kit.s.kivjournal"));
      journals += journal;
      forward += committed;
      // The next run onto the name, whatever it writes, repairs the set first.
      conversion_counters_reset();
      EXPECT_EQ(set_recover_locked(path("kit.s").c_str(), &g_conversion_counters), nullptr);
      EXPECT_FALSE(memfs_exists(path("kit.s.kivjournal")));
      EXPECT_FALSE(memfs_exists(path("kit.s.kivcommitted")));
      int temps = 0;
      const Files after = without_temps(files(), &temps);
      // Temporary files may stay only if no journal was there to name them for the repair.
      EXPECT_TRUE(temps == 0 || !journal) << temps;
      if (committed) {
        EXPECT_EQ(after, new_set);
      } else if (journal) {
        EXPECT_EQ(after, before);
      } else {
        // No journal means that the kill came before it was written or after it was removed, so
        // either whole set is right.
        EXPECT_TRUE(after == before || after == new_set);
      }
    }
    // Guards the test itself: some kills must fall under an uncommitted journal, and by the next
    // check some after the commit, or the branches above would go untested.
    EXPECT_GT(journals, forward);
    EXPECT_GT(forward, 0);
  }
}

struct CallCase {
  const char* name;
  // Chooses which of the two enums below counts; the other one is a filler that is not read.
  bool path_call;
  MemPathCall path;
  MemFsCall fs;
};

const CallCase kCalls[] = {
    {"temp name", true, MemPathCall::TempName, MemFsCall::Write},
    {"kind", true, MemPathCall::Kind, MemFsCall::Write},
    {"list", true, MemPathCall::List, MemFsCall::Write},
    {"move", true, MemPathCall::Move, MemFsCall::Write},
    {"remove", true, MemPathCall::Remove, MemFsCall::Write},
    {"replace", true, MemPathCall::Replace, MemFsCall::Write},
    {"open", false, MemPathCall::Kind, MemFsCall::OpenWrite},
    {"write", false, MemPathCall::Kind, MemFsCall::Write},
    {"close", false, MemPathCall::Kind, MemFsCall::Close},
};

int calls_of(const CallCase& c) { return c.path_call ? memory_paths_calls(c.path) : memfs_calls(c.fs); }

TEST_F(BankExportTest, AFailureAtAnyCallLeavesTheOldSetOrTheNewOne) {
  for (const Style& style : kStyles) {
    const Files before = old_set(style);
    begin(style, before);
    memfs_reset_counts();
    ASSERT_EQ(run(), nullptr);
    const Files new_set = files();
    std::vector<int> clean;
    // Kept in the order of kCalls, so that index k below names both the call and how often a clean
    // run makes it.
    for (const CallCase& c : kCalls) clean.push_back(calls_of(c));
    for (size_t k = 0; k < std::size(kCalls); ++k) {
      for (int nth = 1; nth <= clean[k]; ++nth) {
        const CallCase& c = kCalls[k];
        SCOPED_TRACE(std::string(style.name) + ": " + c.name + " call " + std::to_string(nth));
        begin(style, before);
        memfs_reset_counts();
        if (c.path_call) {
          // Faults are also set by absolute count: with 3 calls already made, nth = 2 fails the
          // fifth.
          memory_paths_fail(c.path, memory_paths_calls(c.path) + nth);
        } else {
          memfs_fail(c.fs, memfs_calls(c.fs) + nth);
        }
        const char* result = run();
        // The faults go before the checks, so that the repair and the snapshots work on a healthy
        // file system.
        memfs_clear_faults();
        // Only a failed removal leaves a journal for the next run to finish.
        if (memfs_exists(path("kit.s.kivjournal")) || memfs_exists(path("kit.s.kivcommitted"))) {
          EXPECT_TRUE(c.path_call && c.path == MemPathCall::Remove);
          conversion_counters_reset();
          EXPECT_EQ(set_recover_locked(path("kit.s").c_str(), &g_conversion_counters), nullptr);
        }
        int temps = 0;
        const Files after = without_temps(files(), &temps);
        // The result has to match the disk: an error text means nothing changed, and nullptr means
        // the new set is in place even if a later cleanup step failed.
        if (result) {
          EXPECT_EQ(after, before) << result;
        } else {
          EXPECT_EQ(after, new_set);
        }
        EXPECT_EQ(memory_paths_leftovers("KIV"), 0);
        // The samples come from memory, so no source is open and the right count is zero.
        EXPECT_EQ(memfs_open_handles(), 0);
      }
    }
  }
}

}  // namespace
