// Inputs that are not regular files: each is refused with "cannot open file" and
// a reason that says what it is, and none of them blocks (a FIFO without a writer
// would hang in open()).
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <thread>

#include "source/platform_error.h"
#include "source/source_file.h"

namespace {

class OddInputsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kiv-odd-inputs.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    source_slots_init();
  }
  void TearDown() override {
    release_sources();
    std::string command = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }
  std::string dir_;
};

// source_open on another thread, waited for at most 10 s; a hang is unblocked by
// opening the FIFO's other end so that the test can end.
// reason: the system's reason the opening thread noted.
const char* open_with_deadline(const std::string& path, const std::string& fifo_to_unblock,
                               std::string* reason = nullptr) {
  SourceFile slot;
  source_init_slot(&slot);
  std::atomic<bool> done{false};
  const char* message = nullptr;
  std::thread opener([&] {
    platform_error_clear();
    if (!source_open(&slot, path.c_str())) message = slot.message;
    char text[192];
    platform_error_text(text, sizeof text);
    if (reason) *reason = text;
    done = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const bool hung = !done;
  if (hung && !fifo_to_unblock.empty()) {
    int writer = open(fifo_to_unblock.c_str(), O_WRONLY);
    if (writer >= 0) close(writer);
  }
  opener.join();
  source_release(&slot);
  return hung ? "hung" : message;
}

TEST_F(OddInputsTest, NotARegularFileIsCannotOpenWithoutBlocking) {
  const std::string fifo = dir_ + "/pipe.wav";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(mkdir((dir_ + "/folder.wav").c_str(), 0700), 0);
  struct Case {
    std::string path, unblock;
    const char* reason;
  };
  const Case cases[] = {
      {fifo, fifo, "not a regular file"},
      {dir_ + "/folder.wav", "", "Is a directory"},
      {dir_, "", "Is a directory"},
      {"", "", ""},  // refused before any call
      {"/dev/null", "", "not a regular file"},
      {"/dev/zero", "", "not a regular file"},  // read only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string reason;
    const char* message = open_with_deadline(c.path, c.unblock, &reason);
    ASSERT_NE(message, nullptr);
    EXPECT_STREQ(message, "cannot open file");
    EXPECT_EQ(reason, c.reason);
  }
}

}  // namespace
