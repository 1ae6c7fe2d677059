// The signals that end a process politely cancel a conversion as Ctrl+C does:
// the destination stays as it was, no temporary file stays, and the exit code
// is 128 + the signal's number.
#include <signal.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "export/conversion.h"
#include "tests/cli/cli_test_support.h"
#include "tests/export/export_test_support.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/memory_paths.h"

namespace {

constexpr const char* kInput = "M:\\work\\in.wav";
const std::vector<uint8_t> kOld = {'k', 'e', 'e', 'p'};

int g_signal_to_raise = 0;

TEST(CliSignals, EachCancellingSignalRestoresAndExitsWithItsNumber) {
  struct Case {
    int number;
    bool split;
  };
  for (Case c :
       {Case{SIGINT, false}, Case{SIGTERM, false}, Case{SIGHUP, false}, Case{SIGTERM, true}, Case{SIGHUP, true}}) {
    SCOPED_TRACE(std::to_string(c.number) + (c.split ? " split" : ""));
    memory_world_begin(MemoryPathStyle::Windows);
    memfs_put(kInput, pcm16_wav(test_signal(60000, 2, 32000), 2, 32000));
    memfs_put("M:\\work\\out.dmc", kOld);
    memfs_put("M:\\work\\out.000.dmc", kOld);
    g_signal_to_raise = c.number;
    watch_writes([](int n) {
      if (n == 1) raise(g_signal_to_raise);
    });
    Capture out("kiv-cli-signal.out");
    Capture err("kiv-cli-signal.err");
    std::vector<std::string> words = {"-q", kInput, "M:\\work\\out.dmc"};
    if (c.split) words.insert(words.begin(), "--split");
    EXPECT_EQ(run_words(words, out.file(), err.file()), 128 + c.number);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(memfs_get(c.split ? "M:\\work\\out.000.dmc" : "M:\\work\\out.dmc", &bytes));
    EXPECT_EQ(bytes, kOld);
    EXPECT_EQ(memory_paths_leftovers("KIV"), 0);
    EXPECT_EQ(memory_paths_leftovers("KIB"), 0);
    memory_world_end();
  }
  // Outside a conversion the signals have their usual effect again.
  struct sigaction now = {};
  for (int number : {SIGINT, SIGTERM, SIGHUP}) {
    ASSERT_EQ(sigaction(number, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << number;
  }
}

}  // namespace
