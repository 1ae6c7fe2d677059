// The item table and its operations, on a real panel window.
#include <cstring>

#include "tests/toolkit/harness.h"

namespace {

using ItemsTest = PanelTest;

// Each add must return the index of the entry it filled, so the loop also proves that indexes run
// from 0 without gaps. The ASSERT stops at the first wrong index, because the checks after the
// loop need a full table.
TEST_F(ItemsTest, AddsUpTo128ItemsAndRefusesThe129th) {
  Panel& p = make_panel(0, 0, 100, 100);
  for (int i = 0; i < kPanelMaxItems; ++i) {
    ASSERT_EQ(panel_add_item(&p, ItemButton, 1000 + i, i, 0, i + 1, 1, "b"), i);
  }
  // A copy taken while the table is full. Comparing its bytes afterwards shows that the refused
  // add wrote to no entry, which the unchanged count alone would not prove.
  Panel before = p;
  EXPECT_EQ(panel_add_item(&p, ItemSlider, 7, 0, 0, 10, 10, "extra"), -1);
  EXPECT_EQ(p.item_count, kPanelMaxItems);
  EXPECT_EQ(std::memcmp(before.items, p.items, sizeof p.items), 0);
}

TEST_F(ItemsTest, NewItemHasItsDefaults) {
  Panel& p = make_panel(0, 0, 100, 100);
  int i = panel_add_item(&p, ItemSlider, 42, 1, 2, 30, 40, "amp");
  ASSERT_EQ(i, 0);
  const PanelItem& it = p.items[i];
  EXPECT_EQ(it.type, ItemSlider);
  EXPECT_EQ(it.id, 42);
  EXPECT_EQ(it.flags, 0u);
  // The last two numbers of an add are the right and bottom edges, not a width and height: 1, 2,
  // 30, 40 comes back unchanged, so the item is 29 wide and 38 high.
  EXPECT_EQ(it.bounds.left, 1);
  EXPECT_EQ(it.bounds.top, 2);
  EXPECT_EQ(it.bounds.right, 30);
  EXPECT_EQ(it.bounds.bottom, 40);
  // Until panel_set_item_content is called, the content rectangle equals the bounds. Tests that
  // never set a content rely on this.
  EXPECT_EQ(std::memcmp(&it.bounds, &it.content, sizeof it.bounds), 0);
  EXPECT_STREQ(it.label, "amp");
  EXPECT_STREQ(it.value_text, "");
  EXPECT_EQ(it.value, 0);
  EXPECT_EQ(it.min, 0);
  EXPECT_EQ(it.max, 100);
  EXPECT_EQ(it.default_value, 0);
  EXPECT_EQ(it.step, 1);
}

TEST_F(ItemsTest, AddZeroesTheEntryFirst) {
  Panel& p = make_panel(0, 0, 100, 100);
  // The table is empty, so the next add takes entry 0. Filling it with junk first makes any field
  // that the add leaves untouched show up as 0x5a bytes.
  std::memset(&p.items[0], 0x5a, sizeof p.items[0]);
  // A null label is allowed and is stored as an empty string.
  int i = panel_add_item(&p, ItemButton, 1, 0, 0, 5, 5, nullptr);
  ASSERT_EQ(i, 0);
  EXPECT_STREQ(p.items[0].label, "");
  EXPECT_STREQ(p.items[0].value_text, "");
  EXPECT_EQ(p.items[0].swatch_colour, 0u);
  EXPECT_EQ(p.items[0].flags, 0u);
}

TEST_F(ItemsTest, LongTextsAreCutTo31Characters) {
  Panel& p = make_panel(0, 0, 100, 100);
  const char* forty = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
  ASSERT_EQ(std::strlen(forty), 40u);
  int i = panel_add_item(&p, ItemButton, 1, 0, 0, 5, 5, forty);
  // The expected text is the first 31 of the 40 characters, the ten digits and the letters a to u.
  EXPECT_EQ(std::string(p.items[i].label), std::string(forty, 31));
  EXPECT_TRUE(panel_set_item_value_text(&p, i, forty));
  EXPECT_EQ(std::string(p.items[i].value_text), std::string(forty, 31));
  // The stored cut text is what counts: setting the same long text again is no change.
  validate(p);
  EXPECT_FALSE(panel_set_item_value_text(&p, i, forty));
  EXPECT_FALSE(has_update(p));
}

TEST_F(ItemsTest, ValueTextRepaintsOnlyWhenItChanges) {
  Panel& p = make_panel(0, 0, 100, 100);
  int i = panel_add_item(&p, ItemSlider, 1, 5, 5, 50, 30, "amp");
  // Adding an item may leave an update pending. Clearing it here means that the rectangle read
  // below comes from the text change alone.
  validate(p);
  EXPECT_TRUE(panel_set_item_value_text(&p, i, "100%"));
  EXPECT_STREQ(p.items[i].value_text, "100%");
  RECT r;
  // Bounds and content are still the same rectangle, so the area to repaint is exactly the item's
  // bounds, and the rest of the panel stays valid.
  ASSERT_TRUE(GetUpdateRect(p.hwnd, &r, FALSE));
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.top, 5);
  EXPECT_EQ(r.right, 50);
  EXPECT_EQ(r.bottom, 30);
  validate(p);
  EXPECT_FALSE(panel_set_item_value_text(&p, i, "100%"));
  EXPECT_FALSE(has_update(p));
  // Null clears the text. It counts as a change here because "100%" was stored before.
  EXPECT_TRUE(panel_set_item_value_text(&p, i, nullptr));
  EXPECT_STREQ(p.items[i].value_text, "");
}

TEST_F(ItemsTest, FlagsThatChangeNothingReturnFalseWithoutRepaint) {
  Panel& p = make_panel(0, 0, 100, 100);
  int i = panel_add_item(&p, ItemButton, 1, 0, 0, 20, 18, "open");
  validate(p);
  // The flag is already clear on a new item, so clearing it again must report no change.
  EXPECT_FALSE(panel_set_item_flags(&p, i, ItemDisabled, false));
  EXPECT_FALSE(has_update(p));
  // The flags argument is a mask and may carry several bits. The call reports a change if the
  // stored flags end up different.
  EXPECT_TRUE(panel_set_item_flags(&p, i, ItemDisabled | ItemChecked, true));
  EXPECT_EQ(p.items[i].flags, uint32_t{ItemDisabled | ItemChecked});
  EXPECT_TRUE(has_update(p));
  validate(p);
  EXPECT_FALSE(panel_set_item_flags(&p, i, ItemDisabled, true));
  EXPECT_FALSE(has_update(p));
  // Clearing touches just the bits in the mask: ItemChecked goes and ItemDisabled stays.
  EXPECT_TRUE(panel_set_item_flags(&p, i, ItemChecked, false));
  EXPECT_EQ(p.items[i].flags, uint32_t{ItemDisabled});
}

TEST_F(ItemsTest, RepaintCoversTheScaledUnionOfBoundsAndContent) {
  // The expected rectangle is the union of both rectangles times the scale. In the last case
  // bounds (10, 10, 20, 20) and content (15, 2, 18, 40) give (10, 2, 20, 40), which scale 2 turns
  // into (20, 4, 40, 80). The two lower cases let the content stick out, so using the bounds alone
  // would fail them.
  struct Case {
    int scale;
    PanelRect bounds, content;
    RECT expected;
  } cases[] = {
      {1, {7, 21, 167, 43}, {8, 22, 166, 42}, {7, 21, 167, 43}},
      {2, {7, 21, 167, 43}, {8, 22, 166, 42}, {14, 42, 334, 86}},
      {1, {10, 10, 20, 20}, {5, 12, 30, 15}, {5, 10, 30, 20}},
      {2, {10, 10, 20, 20}, {15, 2, 18, 40}, {20, 4, 40, 80}},
  };
  Panel& p = make_panel(0, 0, 200, 100);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale << " content left " << c.content.left);
    toolkit_set_scale(c.scale);
    // Emptying the table lets each case build its item in entry 0 of the same panel.
    p.item_count = 0;
    int i = panel_add_item(&p, ItemSlider, 1, c.bounds.left, c.bounds.top, c.bounds.right, c.bounds.bottom, "x");
    panel_set_item_content(&p, i, c.content.left, c.content.top, c.content.right, c.content.bottom);
    // Setting the scale and building the item can leave updates behind. They are painted and
    // cleared first, so the update rectangle read below belongs to panel_invalidate_item alone.
    UpdateWindow(p.hwnd);
    validate(p);
    panel_invalidate_item(&p, i);
    RECT r;
    ASSERT_TRUE(GetUpdateRect(p.hwnd, &r, FALSE));
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.right, c.expected.right);
    EXPECT_EQ(r.bottom, c.expected.bottom);
  }
}

TEST_F(ItemsTest, InvalidateOutsideTheTableDoesNothing) {
  Panel& p = make_panel(0, 0, 100, 100);
  panel_add_item(&p, ItemButton, 1, 0, 0, 20, 18, "a");
  panel_add_item(&p, ItemButton, 2, 20, 0, 40, 18, "b");
  validate(p);
  panel_invalidate_item(&p, -1);
  // The index equal to item_count is the first one past the items in use, the edge of the range
  // check.
  panel_invalidate_item(&p, p.item_count);
  panel_invalidate_item(&p, 1000);
  EXPECT_FALSE(has_update(p));
  // A record without a window is fine too.
  Panel loose{};
  // Index 0 is in range here, so it is the null window handle that has to stop the call.
  // InvalidateRect with a null window would redraw every window on the desktop. There is nothing
  // to compare afterwards; returning normally is the check.
  loose.item_count = 1;
  panel_invalidate_item(&loose, 0);
}

TEST_F(ItemsTest, RangeStoresAStepOfAtLeastOne) {
  struct Case {
    int step, stored;
  } cases[] = {{0, 1}, {-5, 1}, {1, 1}, {7, 7}};
  Panel& p = make_panel(0, 0, 100, 100);
  int i = panel_add_item(&p, ItemSlider, 1, 0, 0, 50, 20, "s");
  // 33 lies outside the range -10..10 set below, so a range call that clamped the value would be
  // noticed.
  p.items[i].value = 33;
  for (const Case& c : cases) {
    panel_set_item_range(&p, i, -10, 10, 3, c.step);
    EXPECT_EQ(p.items[i].step, c.stored) << "step " << c.step;
    EXPECT_EQ(p.items[i].min, -10);
    EXPECT_EQ(p.items[i].max, 10);
    EXPECT_EQ(p.items[i].default_value, 3);
    EXPECT_EQ(p.items[i].value, 33) << "the range leaves the value alone";
  }
}

TEST_F(ItemsTest, SetValueClampsAndNotifiesOnlyOnChange) {
  // A notification depends on the clamped value, not on the request: -4 becomes 10, which is a
  // change from 50 but none from 10. In the last case 15 is first raised to the minimum 20 and
  // then lowered to the maximum 10, so the order of the two limits matters.
  struct Case {
    int min, max, start, request, stored;
    bool notified;
  } cases[] = {
      {0, 100, 50, 70, 70, true},   {0, 100, 50, 50, 50, false},  {10, 100, 50, -4, 10, true},
      {10, 100, 10, -4, 10, false}, {0, 100, 50, 400, 100, true}, {0, 100, 100, 101, 100, false},
      {20, 10, 0, 15, 10, true},  // min above max ends at max
  };
  Panel& p = make_panel(0, 0, 100, 100);
  int i = panel_add_item(&p, ItemSlider, 1, 0, 0, 50, 20, "s");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "range " << c.min << ".." << c.max << " from " << c.start << " to "
                                    << c.request);
    panel_set_item_range(&p, i, c.min, c.max, 0, 1);
    // The start value is written straight into the record, which sends no notification. The notes
    // and the update area are then cleared, so what follows is due to the one call under test.
    p.items[i].value = c.start;
    g_notes.clear();
    validate(p);
    panel_set_item_value(&p, i, c.request);
    EXPECT_EQ(p.items[i].value, c.stored);
    if (c.notified) {
      ASSERT_EQ(g_notes.size(), 1u);
      EXPECT_EQ(g_notes[0].code, NotifyChange);
      EXPECT_EQ(g_notes[0].index, i);
      EXPECT_EQ(g_notes[0].value, c.stored) << "the value is stored before the notification";
      EXPECT_TRUE(has_update(p));
    } else {
      EXPECT_TRUE(g_notes.empty()) << describe_notes();
      EXPECT_FALSE(has_update(p));
    }
  }
}

TEST_F(ItemsTest, DisablingASliderMidDragEndsTheDragWithoutCommit) {
  Panel& p = make_panel(0, 0, 200, 40);
  int i = panel_add_item(&p, ItemSlider, 1, 0, 0, 100, 20, "s");
  panel_set_item_range(&p, i, 0, 100, 0, 1);
  mouse(p, WM_LBUTTONDOWN, 10, 5);
  ASSERT_EQ(p.pressed_item, i);
  ASSERT_EQ(GetCapture(), p.hwnd);
  mouse(p, WM_MOUSEMOVE, 30, 5);
  // The value started at 0 and now stands at 20, so a drag is really under way when the slider is
  // disabled.
  EXPECT_EQ(p.items[i].value, 20);
  g_notes.clear();

  EXPECT_TRUE(panel_set_item_flags(&p, i, ItemDisabled, true));
  // Disabling has to undo the whole press: the pressed item, the inside flag and the mouse
  // capture. A capture left behind would keep sending mouse input to this window.
  EXPECT_EQ(p.pressed_item, -1);
  EXPECT_FALSE(p.pressed_inside);
  EXPECT_NE(GetCapture(), p.hwnd);
  EXPECT_TRUE(g_notes.empty()) << describe_notes();

  // The slider is enabled again before the pointer moves, so that its disabled state cannot be
  // what blocks the drag. If the press had survived, the move to 60 would change the value.
  EXPECT_TRUE(panel_set_item_flags(&p, i, ItemDisabled, false));
  mouse(p, WM_MOUSEMOVE, 60, 5);
  mouse(p, WM_LBUTTONUP, 60, 5);
  EXPECT_EQ(p.items[i].value, 20) << "the drag does not resume";
  // Notes of other kinds may arrive from the pointer moves; the rule is only that no commit is
  // among them.
  for (const Note& n : g_notes) EXPECT_NE(n.code, NotifyCommit) << describe_notes();
}

TEST_F(ItemsTest, DisablingTheHoverItemForgetsItSilently) {
  Panel& p = make_panel(0, 0, 200, 40);
  int i = panel_add_item(&p, ItemButton, 1, 0, 0, 40, 18, "open");
  mouse(p, WM_MOUSEMOVE, 5, 5);
  ASSERT_EQ(p.hover_item, i);
  // The hover itself may have sent a note, so the list is emptied before the item is disabled.
  g_notes.clear();
  panel_set_item_flags(&p, i, ItemDisabled, true);
  EXPECT_EQ(p.hover_item, -1);
  EXPECT_TRUE(g_notes.empty()) << describe_notes();
}

TEST_F(ItemsTest, DisablingAHeldButtonCancelsItWithoutActivation) {
  Panel& p = make_panel(0, 0, 200, 40);
  int i = panel_add_item(&p, ItemButton, 1, 0, 0, 40, 18, "open");
  mouse(p, WM_LBUTTONDOWN, 5, 5);
  ASSERT_EQ(p.pressed_item, i);
  ASSERT_TRUE(p.pressed_inside);
  g_notes.clear();
  panel_set_item_flags(&p, i, ItemDisabled, true);
  EXPECT_EQ(p.pressed_item, -1);
  EXPECT_FALSE(p.pressed_inside);
  EXPECT_NE(GetCapture(), p.hwnd);
  // The release comes after the press was cancelled and finds no pressed item, so it must not
  // activate the button.
  mouse(p, WM_LBUTTONUP, 5, 5);
  EXPECT_TRUE(g_notes.empty()) << describe_notes();
}

TEST_F(ItemsTest, InteractiveAndFocusableKinds) {
  struct Case {
    int type;
    uint32_t flags;
    bool interactive;
  } cases[] = {
      {ItemHeader, 0, false},          {ItemSlider, 0, true},
      {ItemCheckbox, 0, true},         {ItemButton, 0, true},
      {ItemSeparator, 0, false},       {ItemSlider, ItemDisabled, false},
      {ItemButton, ItemChecked, true}, {ItemCheckbox, ItemDisabled | ItemChecked, false},
  };
  for (const Case& c : cases) {
    // The two predicates work on a bare item record; no panel or window is needed.
    PanelItem item{};
    item.type = c.type;
    item.flags = c.flags;
    SCOPED_TRACE(testing::Message() << "type " << c.type << " flags " << c.flags);
    EXPECT_EQ(item_is_interactive(&item), c.interactive);
    toolkit_set_keyboard_navigation(true);
    // An item can take the focus when it is interactive and keyboard navigation is on. With
    // navigation off none of these cases can.
    EXPECT_EQ(item_is_focusable(&item), c.interactive);
    toolkit_set_keyboard_navigation(false);
    EXPECT_FALSE(item_is_focusable(&item));
  }
  // The setting belongs to the toolkit and not to a panel, so it is switched back on for the tests
  // that run afterwards.
  toolkit_set_keyboard_navigation(true);
}

}  // namespace
