#pragma once
// Runs a program as a child process with bounded waiting. Message boxes the child
// opens are read and closed, so a test never blocks on one.
#include <windows.h>

#include <string>
#include <vector>

struct MessageBoxSeen {
  std::string caption;
  std::string text;
  bool owned;  // it had an owner window
};

struct ChildRun {
  bool started;
  bool finished;  // ended within the time limit (otherwise it was terminated)
  DWORD exit_code;
  std::vector<MessageBoxSeen> boxes;
};

// show_command < 0: no STARTF_USESHOWWINDOW.
ChildRun run_child(const std::string& command_line, int show_command = -1, DWORD timeout_ms = 60000);

// The directory of this test executable (the child programs are built beside it).
std::string test_directory();
std::string temp_path(const char* tag);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
