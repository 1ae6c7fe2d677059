/*
 * Runs a program for the shell tests and records how it ended and which dialogs it showed.
 * run_child starts the process and waits in 50 ms steps; after each step find_boxes picks the
 * child's visible dialogs out of the top-level windows, and read_box copies their texts before an
 * OK is posted to close them. The other functions give tests their paths and read files back.
 */
#include "tests/shell/child_process.h"

namespace {

struct BoxSearch {
  DWORD process_id;
  std::vector<HWND> found;
};

// Matches the system's dialog class, so any other visible dialog of the child counts as a box too.
BOOL CALLBACK find_boxes(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<BoxSearch*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  char class_name[16];
  if (pid == search->process_id && GetClassNameA(window, class_name, sizeof class_name) &&
      lstrcmpA(class_name, "#32770") == 0 && IsWindowVisible(window)) {
    search->found.push_back(window);
  }
  return TRUE;
}

MessageBoxSeen read_box(HWND box) {
  MessageBoxSeen seen;
  char text[512] = {};
  GetWindowTextA(box, text, sizeof text);
  seen.caption = text;
  // Cleared so that a failed second read gives an empty text and not the caption again.
  text[0] = '\0';
  GetDlgItemTextA(box, 0xFFFF, text, sizeof text);  // the message box's text control
  seen.text = text;
  seen.owned = GetWindow(box, GW_OWNER) != nullptr;
  return seen;
}

}  // namespace

ChildRun run_child(const std::string& command_line, int show_command, DWORD timeout_ms) {
  ChildRun run = {};
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  if (show_command >= 0) {
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<WORD>(show_command);
  }
  PROCESS_INFORMATION process = {};
  std::string line = command_line;
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return run;
  }
  run.started = true;
  const DWORD start = GetTickCount();
  while (WaitForSingleObject(process.hProcess, 50) == WAIT_TIMEOUT) {
    BoxSearch search = {process.dwProcessId, {}};
    EnumWindows(find_boxes, reinterpret_cast<LPARAM>(&search));
    for (HWND box : search.found) {
      run.boxes.push_back(read_box(box));
      // Posted, not sent: a send would wait for the child to handle it.
      PostMessageA(box, WM_COMMAND, IDOK, 0);
    }
    // The unsigned difference survives a wrap of the tick count: from 0xFFFFFFF0 to 0x10 is 32 ms.
    if (GetTickCount() - start > timeout_ms) {
      TerminateProcess(process.hProcess, 999);
      // Termination is asynchronous, so the exit code is read only after this wait.
      WaitForSingleObject(process.hProcess, 5000);
      break;
    }
  }
  run.finished = GetTickCount() - start <= timeout_ms;
  GetExitCodeProcess(process.hProcess, &run.exit_code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return run;
}

std::string test_directory() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string dir(path, n);
  return dir.substr(0, dir.rfind('\\'));
}

std::string temp_path(const char* tag) {
  static int counter;
  char dir[MAX_PATH];
  GetTempPathA(MAX_PATH, dir);
  char name[MAX_PATH];
  wsprintfA(name, "%skivshell_%s_%lu_%d", dir, tag, GetCurrentProcessId(), ++counter);
  return name;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string read_file(const std::string& path) {
  std::string text;
  HANDLE file =
      CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return text;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) text.append(chunk, got);
  CloseHandle(file);
  return text;
}

bool file_exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
