// What the main window's dialogs leave behind: the keyboard focus back on the panel
// item that had it, the open dialog without its read-only box, and save dialogs
// that start in the source's folder.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "app/main_panels.h"
#include "app/main_window.h"
#include "export/conversion.h"
#include "source/open_audio_file.h"
#include "tests/app/app_harness.h"

namespace {

using DialogsAndFocus = MainWindowTest;

std::string folder_key(std::string path) {
  while (!path.empty() && path.back() == '\\') path.pop_back();
  for (char& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return path;
}

// The bits slider of the dmc panel holds the focus, as after a click on it.
int focus_bits_slider() {
  SetFocus(g_dmc_panel.hwnd);
  const int bits = control_entry(kIdBits).index;
  g_dmc_panel.focus_item = bits;
  return bits;
}

// Left on the focused window: the bits slider steps down when the focus is back.
void expect_keys_reach_the_bits_slider(int bits, int before) {
  EXPECT_EQ(GetFocus(), g_dmc_panel.hwnd);
  EXPECT_EQ(g_dmc_panel.focus_item, bits);
  SendMessageA(GetFocus(), WM_KEYDOWN, VK_LEFT, 0);
  EXPECT_EQ(g_dmc_panel.items[bits].value, before - 1) << "the arrow key reached the slider";
}

struct FocusCase {
  const char* name;
  void (*act)(MainWindowTest* test);
};

const FocusCase kFocusCases[] = {
    {"error box", [](MainWindowTest*) { SendMessageA(g_main_window, WM_COMMAND, kIdPlay, 0); }},
    {"cancelled save dialog",
     [](MainWindowTest*) {
       g_dialogs.answer.clear();
       SendMessageA(g_main_window, WM_COMMAND, kIdDmc, 0);
     }},
    {"cancelled open dialog",
     [](MainWindowTest*) {
       g_dialogs.answer.clear();
       SendMessageA(g_main_window, WM_COMMAND, kIdOpen, 0);
     }},
    {"export",
     [](MainWindowTest*) {
       g_dialogs.answer = temp_dir() + "\\focus.dmc";
       DeleteFileA(g_dialogs.answer.c_str());
       SendMessageA(g_main_window, WM_COMMAND, kIdDmc, 0);
     }},
};

TEST_F(DialogsAndFocus, TheFocusGoesBackToThePanelItemThatHadIt) {
  for (const FocusCase& c : kFocusCases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) != "error box") {
      ASSERT_TRUE(open_audio_file(write_tone("focus.wav", 44100, 1, 4000).c_str()));
    }
    SetForegroundWindow(window_);
    pump();
    const int bits = focus_bits_slider();
    const int before = g_dmc_panel.items[bits].value;
    ASSERT_GT(before, 2);
    c.act(this);
    ASSERT_TRUE(pump_until([] { return export_worker == nullptr; }));
    // No window manager runs here. Without one, Wine sometimes leaves no window
    // active once a box is gone, and a window manager would then activate the owner.
    pump();
    if (!GetActiveWindow()) SetForegroundWindow(window_);
    pump_until([] { return GetFocus() == g_dmc_panel.hwnd; }, 2000);
    expect_keys_reach_the_bits_slider(bits, before);
    SendMessageA(GetFocus(), WM_KEYDOWN, VK_RIGHT, 0);  // back to where it was
  }
  EXPECT_EQ(g_boxes.texts, std::vector<std::string>{"open a wav first"});
  EXPECT_EQ(export_result, nullptr) << "the export ran and succeeded";
}

TEST_F(DialogsAndFocus, TheOpenDialogShowsNoReadOnlyBox) {
  command(kIdOpen);
  ASSERT_EQ(g_dialogs.seen.size(), 1u);
  EXPECT_EQ(g_dialogs.seen[0].title, "Open");
  EXPECT_FALSE(g_dialogs.seen[0].read_only_box);
}

TEST_F(DialogsAndFocus, SaveDialogsStartInTheSourcesFolder) {
  const std::string folder = temp_dir() + "\\sources";
  CreateDirectoryA(folder.c_str(), nullptr);
  const std::string elsewhere = temp_dir() + "\\elsewhere";
  CreateDirectoryA(elsewhere.c_str(), nullptr);
  char previous[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryA(elsewhere.c_str()));
  ASSERT_TRUE(open_audio_file(write_tone("sources\\kick.wav", 22050, 1, 2000).c_str()));
  command(kIdDmc);
  command(kIdWav);
  SetCurrentDirectoryA(previous);
  ASSERT_EQ(g_dialogs.seen.size(), 2u);
  for (const DialogLog& log : g_dialogs.seen) {
    EXPECT_EQ(log.title, "Save As");
    EXPECT_EQ(folder_key(log.folder), folder_key(folder));
  }
}

}  // namespace
