#pragma once
// A real top-level window holding real panels: messages go through the panel window
// procedure, notifications are recorded, pixels are read back from the back buffer
// (UI units) or from the window itself (device pixels).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "toolkit/panel.h"

struct Note {
  Panel* panel;
  int index;
  int code;
  int value;       // the item's value when the notification arrived
  uint32_t flags;  // the item's flags then
  bool captured;   // the panel still held the mouse capture
};

class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // One of a few static records, so that the registry never fills up across tests.
  Panel& make_panel(int x, int y, int width, int height, bool framed = false);

  // Client-area mouse messages at UI coordinates (multiplied by the scale) or at
  // raw device coordinates.
  LRESULT mouse(Panel& panel, UINT message, int ux, int uy);
  LRESULT mouse_device(Panel& panel, UINT message, int dx, int dy);
  LRESULT key(Panel& panel, int vk);
  // Screen point of a UI position of the panel.
  POINT screen_point(Panel& panel, int ux, int uy);
  LRESULT wheel(Panel& panel, int ux, int uy, int delta);

  void set_key_down(int vk, bool down);
  void focus(Panel& panel);  // gives the panel the keyboard focus
  void paint_all(Panel& panel);
  void validate(Panel& panel);
  bool has_update(Panel& panel);

  // Back buffer pixel in UI units, as a COLORREF.
  COLORREF ui_pixel(Panel& panel, int x, int y);
  // Device pixel of the panel window, as a COLORREF.
  COLORREF device_pixel(Panel& panel, int x, int y);
  // Snapshot of the panel window's device pixels (so many reads stay cheap).
  std::vector<COLORREF> device_snapshot(Panel& panel, int* width, int* height);
  std::vector<COLORREF> ui_snapshot(Panel& panel, int* width, int* height);

  std::vector<Note> notes_of_code(int code) const;
  std::string describe_notes() const;

  HWND top_ = nullptr;
  std::vector<Panel*> used_;
};

extern std::vector<Note> g_notes;
void record_note(Panel* panel, int index, int code);

COLORREF pal(int index);
