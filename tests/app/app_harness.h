#pragma once
// A real main window in this process: the program's initialisers and start-up hook
// run once, each test gets a fresh window, and error boxes are read and closed by a
// thread timer that keeps running inside the box's own modal loop.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/panel.h"

class MainWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  // Runs the window's queue until done() or timeout_ms pass.
  template <typename Done>
  bool pump_until(Done done, DWORD timeout_ms = 10000) {
    const DWORD start = GetTickCount();
    for (;;) {
      pump();
      if (done()) return true;
      if (GetTickCount() - start >= timeout_ms) return false;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
  }
  void pump();
  void command(int id);  // WM_COMMAND as a button sends it

  const PanelItem& item(int id);
  std::string value_text(int id);
  bool play_glyph();  // the play button shows the play glyph (and not the stop glyph)
  bool stop_glyph();

  HWND window_ = nullptr;
};

// Texts of the error boxes closed so far, and whether each was owned by the window.
struct BoxLog {
  std::vector<std::string> texts;
  std::vector<bool> owned_by_main;
};
extern BoxLog g_boxes;

// The platform's file dialogs ("Open", "Save As") in this thread, met by a thread
// timer inside their modal loop: what they showed is recorded, then the dialog is
// either cancelled or given `answer` as its file name and confirmed.
struct DialogLog {
  std::string title;
  std::string folder;          // the folder it started in
  bool read_only_box = false;  // the "Open as read-only" box was shown
};
struct DialogDriver {
  std::string answer;  // empty: cancel
  std::vector<DialogLog> seen;
};
extern DialogDriver g_dialogs;

// The window's client area as it is on the screen (device pixels, row by row),
// after its pending paints ran.
struct ClientPixels {
  int width = 0, height = 0;
  std::vector<COLORREF> pixels;
  COLORREF at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
ClientPixels grab_client(HWND window);
// The thread's view of a key as GetKeyState reports it.
void set_key_state(int virtual_key, bool down);

// The test's temporary directory (made on first use).
std::string temp_dir();
// A WAV file in the test's temporary directory; returns its full path.
std::string write_file(const std::string& name, const std::vector<uint8_t>& bytes);
std::string write_tone(const std::string& name, uint32_t rate, uint16_t channels, size_t frames);
// A DROPFILES block for WM_DROPFILES; the window frees it through DragFinish.
HDROP make_drop(const std::vector<std::string>& paths, POINT point, bool non_client);
