// The shell's process entry and exit codes, through a small application on the
// shell run as a child process.
#include "tests/shell/child_process.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The path is kept beside the text because the child prints it as part of its arguments, and
// main_line needs it to form the expected line.
struct AppRun {
  ChildRun child;
  std::string trace;
  std::string trace_path;
};

// With show_command left at -1 the child is expected to report SW_SHOWDEFAULT. prefix goes before
// the quoted program and lets another program start it.
AppRun run_app(const std::string& scenario, int show_command = -1, const std::string& prefix = "") {
  AppRun run;
  run.trace_path = temp_path("trace");
  std::string exe = test_directory() + "\\shell_test_app.exe";
  // Two spaces follow the program name on purpose: the arguments in the trace must begin at the
  // scenario, without a leading blank.
  std::string line = prefix + "\"" + exe + "\"  " + scenario + " " + run.trace_path;
  run.child = run_child(line, show_command);
  EXPECT_TRUE(run.child.started) << line;
  EXPECT_TRUE(run.child.finished) << "the child did not end in time";
  // Through a virtual desktop the program runs as a grandchild; the trace is
  // complete once its last exit handler has written it.
  for (int tries = 0; tries < 200; ++tries) {
    // Reads the file again every 50 ms, up to 200 times or about ten seconds. Giving up is no
    // failure here; the caller then compares an incomplete trace.
    run.trace = read_file(run.trace_path);
    if (run.trace.find("exit first\n") != std::string::npos) break;
    Sleep(50);
  }
  DeleteFileA(run.trace_path.c_str());
  return run;
}

std::string main_line(const AppRun& run, int show, const std::string& scenario) {
  return "main show=" + std::to_string(show) + " previous=0 args=" + scenario + " " + run.trace_path + "\n";
}

// Exit handlers run in the reverse of the order they were registered in, so second comes before
// first.
const char* kInitialisers = "init first\ninit second\ninit third\n";
const char* kExitHandlers = "exit second\nexit first\n";

TEST(Process, NormalCloseExitsWithZero) {
  AppRun run = run_app("close");
  EXPECT_EQ(run.child.exit_code, 0u);
  // The whole trace is compared, so an extra, missing or misplaced hook fails. The window is still
  // hidden in created and becomes visible only after it.
  EXPECT_EQ(run.trace, kInitialisers + main_line(run, SW_SHOWDEFAULT, "close") +
                           "init\nsetup\ncreated 182x298 visible=0\nshown iconic=0\nteardown\ncleanup\n" +
                           kExitHandlers);
  EXPECT_TRUE(run.child.boxes.empty());
}

TEST(Process, TheLoopsCodeIsTheExitCode) {
  AppRun run = run_app("code");
  EXPECT_EQ(run.child.exit_code, 3u);
  // Cleanup has to come directly before the exit handlers, also with a code other than 0.
  EXPECT_NE(run.trace.find("cleanup\n" + std::string(kExitHandlers)), std::string::npos) << run.trace;
}

TEST(Process, FailedInitShowsTheMessageAndExitsWithOne) {
  AppRun run = run_app("init_fails");
  EXPECT_EQ(run.child.exit_code, 1u);
  ASSERT_EQ(run.child.boxes.size(), 1u);
  EXPECT_EQ(run.child.boxes[0].text, "not enough memory to start shelltest.");
  EXPECT_EQ(run.child.boxes[0].caption, "shelltest");
  EXPECT_FALSE(run.child.boxes[0].owned);
  // A failed init skips setup and teardown, yet cleanup still runs.
  EXPECT_EQ(run.trace,
            kInitialisers + main_line(run, SW_SHOWDEFAULT, "init_fails") + "init\ncleanup\n" + kExitHandlers);
}

TEST(Process, FailedStartsExitWithOne) {
  struct Case {
    const char* scenario;
    const char* hooks;
  };
  // Teardown depends on setup having succeeded, not on a window: a failed setup goes straight to
  // cleanup, while a failed registration or creation passes through teardown first.
  const Case cases[] = {
      {"setup_fails", "init\nsetup\ncleanup\n"},
      {"register_fails", "init\nsetup\nteardown\ncleanup\n"},
      {"create_fails", "init\nsetup\nteardown\ncleanup\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    AppRun run = run_app(c.scenario);
    EXPECT_EQ(run.child.exit_code, 1u);
    EXPECT_TRUE(run.child.boxes.empty());
    EXPECT_EQ(run.trace, kInitialisers + main_line(run, SW_SHOWDEFAULT, c.scenario) + c.hooks + kExitHandlers);
  }
}

TEST(Process, ShowCommandFromTheStarter) {
  AppRun run = run_app("close", SW_SHOWMINNOACTIVE);
  EXPECT_EQ(run.child.exit_code, 0u);
  // The command given by the starter reaches both the entry point and the window, which therefore
  // starts minimized, with iconic=1.
  EXPECT_EQ(run.trace, kInitialisers + main_line(run, SW_SHOWMINNOACTIVE, "close") +
                           "init\nsetup\ncreated 182x298 visible=0\nshown iconic=1\nteardown\ncleanup\n" +
                           kExitHandlers);
}

TEST(Process, ZoomNeedsRoomOnTheWorkArea) {
  struct Case {
    const char* desktop;
    const char* expected;
  };
  // At scale 2 the client is 364 x 596 before any frame. A desktop of 420 x 580 is wide enough but
  // too low, so the scale stays 1; 1000 x 900 has room for it.
  const Case cases[] = {
      {"400x500", "zoom scale=1 client=182x298\n"},
      {"420x580", "zoom scale=1 client=182x298\n"},
      {"1000x900", "zoom scale=2 client=364x596\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.desktop);
    // Process id and counter make a new desktop name for each row, such as kivshell1234_1, so no
    // row lands on an existing desktop of another size.
    std::string prefix = "explorer.exe /desktop=kivshell" + std::to_string(GetCurrentProcessId()) + "_" +
                         std::to_string(++n) + "," + c.desktop + " ";
    AppRun run = run_app("zoom", -1, prefix);
    EXPECT_NE(run.trace.find(c.expected), std::string::npos) << run.trace;
    // The key counts as used even when there is no room to zoom, so it must not be passed on.
    EXPECT_EQ(run.trace.find("key "), std::string::npos) << "the zoom key reached the window: " << run.trace;
    EXPECT_NE(run.trace.find(kExitHandlers), std::string::npos) << run.trace;
  }
}

}  // namespace
