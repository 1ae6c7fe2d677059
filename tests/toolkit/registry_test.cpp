// The panel registry: at most 32 panels follow the UI scale, each listed once. Its own
// binary, since the registry is never emptied.
#include "tests/toolkit/harness.h"

namespace {

using RegistryTest = PanelTest;

Panel g_records[34];

bool has_scaled_size(HWND hwnd, int scale) {
  RECT r;
  GetClientRect(hwnd, &r);
  return r.right == 10 * scale && r.bottom == 8 * scale;
}

TEST_F(RegistryTest, ThirtyTwoPanelsFollowTheScaleEachListedOnce) {
  // The first record is created twice; if it were listed twice, the 32nd distinct
  // record would not fit.
  Panel& twice = g_records[0];
  ASSERT_NE(panel_create(&twice, top_, 1, 0, 0, 10, 8, record_note), nullptr);
  DestroyWindow(twice.hwnd);
  ASSERT_NE(panel_create(&twice, top_, 1, 0, 0, 10, 8, record_note), nullptr);
  for (int i = 1; i < 33; ++i) {
    ASSERT_NE(panel_create(&g_records[i], top_, 1 + i, (i % 16) * 12, (i / 16) * 10, 10, 8, record_note), nullptr);
  }
  // The 33rd distinct panel works but is not listed.
  Panel& extra = g_records[32];
  int b = panel_add_item(&extra, ItemButton, 1, 0, 0, 10, 8, "x");
  SendMessageA(extra.hwnd, WM_LBUTTONDOWN, 0, MAKELPARAM(2, 2));
  SendMessageA(extra.hwnd, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
  ASSERT_EQ(g_notes.size(), 1u);
  EXPECT_EQ(g_notes[0].index, b);
  EXPECT_EQ(g_notes[0].code, NotifyActivate);

  toolkit_set_scale(2);
  for (int i = 0; i < 32; ++i) EXPECT_TRUE(has_scaled_size(g_records[i].hwnd, 2)) << "panel " << i;
  EXPECT_TRUE(has_scaled_size(extra.hwnd, 1)) << "the 33rd keeps its size";
  toolkit_set_scale(1);
  for (int i = 0; i < 33; ++i) EXPECT_TRUE(has_scaled_size(g_records[i].hwnd, 1)) << "panel " << i;
}

}  // namespace
