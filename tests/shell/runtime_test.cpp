// The process runtime: exit-handler stack, initialiser table, command line and show command.
#include "shell/app.h"
#include "shell/runtime.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace {

// Tests the process-wide parts that run around the application: exit handlers, module
// initialisers, the command line and the show command. Handlers append their number to this
// vector, so comparing it with an expected list checks both which ones ran and in what order. The
// exit-handler stack outlives a single test, so the fixture empties it before and after each one.
std::vector<int> g_calls;

template <int N>
void record() {
  g_calls.push_back(N);
}

// 64 distinct handlers, so the order of the calls can be checked.
template <int... I>
constexpr std::array<void (*)(), sizeof...(I)> handler_table(std::integer_sequence<int, I...>) {
  return {&record<I>...};
}
// One handler more than the stack can hold, so that the refused one is also distinct and would
// show up in g_calls if it ran.
const auto kHandlers = handler_table(std::make_integer_sequence<int, kExitHandlerCapacity + 1>());

class ExitHandlers : public ::testing::Test {
 protected:
  void SetUp() override {
    // Handlers left on the stack may write to g_calls while they run, so the vector is cleared
    // after them, not before.
    run_exit_handlers();
    g_calls.clear();
  }
  void TearDown() override { run_exit_handlers(); }
};

TEST_F(ExitHandlers, RunMostRecentFirstAndEmptyTheStack) {
  EXPECT_EQ(at_exit(kHandlers[1]), 0);
  EXPECT_EQ(at_exit(kHandlers[2]), 0);
  EXPECT_EQ(at_exit(kHandlers[3]), 0);
  EXPECT_EQ(exit_handler_count(), 3);
  run_exit_handlers();
  EXPECT_EQ(g_calls, (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(exit_handler_count(), 0);
  g_calls.clear();
  run_exit_handlers();
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(ExitHandlers, SixtyFifthIsRefusedAndTheOthersStayIntact) {
  for (int i = 0; i < kExitHandlerCapacity; ++i) ASSERT_EQ(at_exit(kHandlers[i]), 0) << "handler " << i;
  EXPECT_EQ(at_exit(kHandlers[kExitHandlerCapacity]), -1);
  EXPECT_EQ(at_exit(kHandlers[kExitHandlerCapacity]), -1);
  EXPECT_EQ(exit_handler_count(), kExitHandlerCapacity);
  run_exit_handlers();
  std::vector<int> expected;
  for (int i = kExitHandlerCapacity - 1; i >= 0; --i) expected.push_back(i);
  EXPECT_EQ(g_calls, expected);
}

TEST_F(ExitHandlers, RoomAgainAfterTheyRan) {
  for (int i = 0; i < kExitHandlerCapacity; ++i) ASSERT_EQ(at_exit(kHandlers[i]), 0);
  run_exit_handlers();
  EXPECT_EQ(at_exit(kHandlers[0]), 0);
}

void register_from_handler() {
  g_calls.push_back(100);
  // Registers during the run. The new handler goes on top of the stack, so 7 runs right after 100
  // and before the older 1.
  at_exit(kHandlers[7]);
}

TEST_F(ExitHandlers, OneRegisteredWhileRunningStillRuns) {
  at_exit(kHandlers[1]);
  at_exit(register_from_handler);
  run_exit_handlers();
  EXPECT_EQ(g_calls, (std::vector<int>{100, 7, 1}));
}

TEST(ModuleInitialisers, RunInTableOrderSkippingEmptySlots) {
  g_calls.clear();
  const ModuleInitialiser table[] = {kHandlers[4], nullptr, kHandlers[2], kHandlers[9], nullptr};
  // The count covers empty slots too: five entries, of which three are called.
  run_module_initialisers(table, 5);
  EXPECT_EQ(g_calls, (std::vector<int>{4, 2, 9}));
  g_calls.clear();
  run_module_initialisers(table, 0);
  EXPECT_TRUE(g_calls.empty());
}

TEST(CommandLine, ProgramNameIsSkipped) {
  struct Case {
    const char* line;
    const char* rest;
  };
  // Quotes toggle: blanks inside them do not end the program name, and a quote may open in
  // mid-word, so kiv"x"y is one name and z is the rest. A quote that is never closed takes the
  // whole line and leaves nothing.
  const Case cases[] = {
      {"kiv.exe", ""},
      {"kiv.exe song.wav", "song.wav"},
      {"kiv.exe    \t  song.wav  x", "song.wav  x"},
      {"\"C:\\Program Files\\kiv\\kiv.exe\" song.wav", "song.wav"},
      {"\"C:\\Program Files\\kiv\\kiv.exe\"song.wav", "song.wav"},
      {"\"C:\\Program Files\\kiv.exe", ""},
      {"\"\"  a", "a"},
      {"C:\\kiv\\kiv.exe\t\"quoted arg\"", "\"quoted arg\""},
      {"kiv\"x\"y z", "z"},
      {"", ""},
      {"   leading", "leading"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::string(command_line_arguments(c.line)), c.rest) << "line [" << c.line << "]";
  }
  EXPECT_EQ(std::string(command_line_arguments(nullptr)), "");
}

TEST(CommandLine, ResultPointsIntoTheLine) {
  const char* line = "kiv.exe a.wav";
  // The name and one blank take eight characters, so the result is the address of the a in a.wav,
  // not a copy.
  EXPECT_EQ(command_line_arguments(line), line + 8);
}

TEST(ShowCommand, FromStartupInformationOnlyWithTheFlag) {
  struct Case {
    DWORD flags;
    WORD show;
    int expected;
  };
  const Case cases[] = {
      {0, SW_SHOWMINNOACTIVE, SW_SHOWDEFAULT},
      {STARTF_USESHOWWINDOW, SW_SHOWMINNOACTIVE, SW_SHOWMINNOACTIVE},
      {STARTF_USESHOWWINDOW, SW_HIDE, SW_HIDE},
      {STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES, SW_MAXIMIZE, SW_MAXIMIZE},
      {STARTF_USESTDHANDLES, SW_MAXIMIZE, SW_SHOWDEFAULT},
  };
  // wShowWindow counts only when STARTF_USESHOWWINDOW is among the flags. Otherwise its value is
  // ignored and SW_SHOWDEFAULT is returned.
  for (const Case& c : cases) {
    STARTUPINFOA info = {};
    info.cb = sizeof info;
    info.dwFlags = c.flags;
    info.wShowWindow = c.show;
    EXPECT_EQ(startup_show_command(info), c.expected) << "flags " << c.flags << " show " << c.show;
  }
}

}  // namespace
