// The main window's panels as built: every item where the layout puts it, the
// registry, the value texts and headers, and the copy into the render parameters.
#include <gtest/gtest.h>

#include <string>

#include "app/main_panels.h"
#include "draw/bitmap_font.h"
#include "engine/render_state.h"
#include "export/dmc_rate.h"
#include "source/open_audio_file.h"
#include "tests/app/app_harness.h"

namespace {

// One slider position and the text it must show. The ids are those of the sliders in the source
// and dmc panels, and value is the slider's raw position, not the quantity it stands for.
struct TextCase {
  int id;
  int value;
  const char* text;
};

// The id picks the conversion. Pitch (111) counts tenths of a semitone from 240, so 229 gives (229
// - 240) / 10 = -1.1 st. The three bands (112 to 114) subtract 24, so 23 gives -1db. Encode and
// decode (115, 116) print two hex digits, so 10 gives $0A. A zero offset still carries a plus
// sign.
TEST(ValueText, EverySliderKind) {
  // clang-format off
  const TextCase cases[] = {
      {110, 100, "100%"},   {110, 0, "0%"},          {110, 400, "400%"},     {111, 240, "+0.0 st"},
      {111, 239, "-0.1 st"}, {111, 0, "-24.0 st"},   {111, 480, "+24.0 st"}, {111, 245, "+0.5 st"},
      {111, 229, "-1.1 st"}, {112, 24, "+0db"},      {112, 0, "-24db"},      {113, 48, "+24db"},
      {114, 23, "-1db"},     {115, 15, "$0F"},       {115, 0, "$00"},        {116, 10, "$0A"},
      {117, 7, "7"},         {117, 2, "2"},          {117, 8, "8"},
  };
  // clang-format on
  for (const TextCase& c : cases) {
    char text[32];
    format_value_text(c.id, c.value, text, sizeof text);
    EXPECT_STREQ(text, c.text) << "id " << c.id << " value " << c.value;
  }
  // Filled beforehand, so that an empty result proves the call wrote a terminator and did not just
  // leave the buffer alone.
  char text[32] = "x";
  format_value_text(119, 1, text, sizeof text);
  EXPECT_STREQ(text, "") << "a checkbox has no value text";
}

// A first argument of 0 means there is nothing to describe and empties the text, whatever the rate
// and channels say. The buffer still holds the stereo text at that point, so a call that returned
// without writing would fail.
TEST(SourceHeaderText, RateAndChannels) {
  char text[32];
  format_source_header(1000, 44100, 1, text, sizeof text);
  EXPECT_STREQ(text, "44100hz mono");
  format_source_header(2000, 22050, 2, text, sizeof text);
  EXPECT_STREQ(text, "22050hz stereo");
  format_source_header(0, 44100, 1, text, sizeof text);
  EXPECT_STREQ(text, "");
}

// The rate rises with the index. The header tests below rely on this table: index 0 is 4182, index
// 10 is 12604 and index 15 is 33144.
TEST(DmcRate, AllSixteenIndexes) {
  const uint32_t hz[16] = {4182, 4710,  5264,  5593,  6258,  7046,  7919,  8363,
                           9420, 11186, 12604, 13983, 16885, 21307, 24858, 33144};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(dmc_rate_hz(i), hz[i]) << "index " << i;
}

// One expected item. Its place in the table is the index it must have in the panel's items array,
// so the order of the rows is part of the test.
struct ItemCase {
  const char* name;
  // The same for all rows of a table: the loop takes the first row's panel to check the item
  // count.
  Panel* panel;
  int type;
  int id;
  const char* label;
  PanelRect bounds;
  PanelRect content;
  // Compared as a whole, so a flag too many fails just as a missing one does.
  uint32_t flags;
};

// Label widths are measured, not written as pixels, so the expected rectangles state only the
// padding around a label.
int w(const char* text) { return text_width(text); }

using Layout = MainWindowTest;

// The panels stack with gaps of 4: the toolbar ends at 28 and the source panel starts at 32, which
// ends at 168 before the dmc panel at 172. The same margin closes the client area, 178 + 4 = 182
// wide and 294 + 4 = 298 high.
TEST_F(Layout, PanelsSitWhereTheWindowPutsThem) {
  struct PanelCase {
    Panel* panel;
    int control_id;
    RECT rect;
  } cases[] = {{&g_toolbar_panel, 201, {4, 4, 178, 28}},
               {&g_source_panel, 202, {4, 32, 178, 168}},
               {&g_dmc_panel, 203, {4, 172, 178, 294}}};
  RECT client;
  GetClientRect(window_, &client);
  EXPECT_EQ(client.right, 182);
  EXPECT_EQ(client.bottom, 298);
  for (const PanelCase& c : cases) {
    ASSERT_NE(c.panel->hwnd, nullptr);
    EXPECT_TRUE(c.panel->framed);
    EXPECT_EQ(GetDlgCtrlID(c.panel->hwnd), c.control_id);
    EXPECT_EQ(GetParent(c.panel->hwnd), window_);
    RECT r;
    GetWindowRect(c.panel->hwnd, &r);
    // GetWindowRect answers in screen coordinates. A RECT is laid out as two POINTs, so a count of
    // 2 converts both corners into the main window's client area.
    MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, c.rect.left) << c.control_id;
    EXPECT_EQ(r.top, c.rect.top) << c.control_id;
    EXPECT_EQ(r.right, c.rect.right) << c.control_id;
    EXPECT_EQ(r.bottom, c.rect.bottom) << c.control_id;
  }
}

// Slider rows are 22 high and touch: 21 to 43, 43 to 65 and so on, each content rectangle one
// pixel inside its bounds. Headers inset their content by 4 at the left and right only. The export
// buttons are placed from the right edge: dmc ends at 171, and wav ends 4 before dmc starts, at
// 167 - bd.
TEST_F(Layout, EveryItemInOrderWithItsRectangleAndFlags) {
  const int bd = w("dmc") + 14;
  const int bw = w("wav") + 14;
  const int mo = 22 + w("model output");
  const int br = 112 + w("bit reverse");
  // clang-format off
  const ItemCase toolbar[] = {
      {"play", &g_toolbar_panel, ItemButton, 102, "", {3, 3, 25, 21}, {3, 3, 25, 21}, ItemPlayGlyph},
      {"open", &g_toolbar_panel, ItemButton, 101, "open", {29, 3, 43 + w("open"), 21}, {29, 3, 43 + w("open"), 21}, 0},
      {"wav", &g_toolbar_panel, ItemButton, 103, "wav", {167 - bd - bw, 3, 167 - bd, 21}, {167 - bd - bw, 3, 167 - bd, 21}, 0},
      {"dmc", &g_toolbar_panel, ItemButton, 104, "dmc", {171 - bd, 3, 171, 21}, {171 - bd, 3, 171, 21}, 0},
  };
  // clang-format on
  // clang-format off
  const ItemCase source[] = {
      {"source header", &g_source_panel, ItemHeader, 0, "source", {1, 1, 173, 19}, {5, 1, 169, 19}, ItemChecked | ItemUnderline},
      {"amp", &g_source_panel, ItemSlider, 110, "amp", {7, 21, 167, 43}, {8, 22, 166, 42}, 0},
      {"pitch", &g_source_panel, ItemSlider, 111, "pitch", {7, 43, 167, 65}, {8, 44, 166, 64}, ItemCentreFill},
      {"low", &g_source_panel, ItemSlider, 112, "low", {7, 65, 167, 87}, {8, 66, 166, 86}, ItemCentreFill},
      {"mid", &g_source_panel, ItemSlider, 113, "mid", {7, 87, 167, 109}, {8, 88, 166, 108}, ItemCentreFill},
      {"high", &g_source_panel, ItemSlider, 114, "high", {7, 109, 167, 131}, {8, 110, 166, 130}, ItemCentreFill},
  };
  // clang-format on
  // clang-format off
  const ItemCase dmc[] = {
      // Its click shows the ROM panel: a command, not a registered control.
      {"rate header", &g_dmc_panel, ItemHeader, 150, "dmc", {1, 1, 173, 19}, {5, 1, 169, 19}, ItemChecked | ItemUnderline | ItemClickable},
      {"encode", &g_dmc_panel, ItemSlider, 115, "encode", {7, 21, 167, 43}, {8, 22, 166, 42}, 0},
      {"decode", &g_dmc_panel, ItemSlider, 116, "decode", {7, 43, 167, 65}, {8, 44, 166, 64}, 0},
      {"bits", &g_dmc_panel, ItemSlider, 117, "bits", {7, 65, 167, 87}, {8, 66, 166, 86}, 0},
      {"separator", &g_dmc_panel, ItemSeparator, 0, "", {6, 92, 168, 94}, {6, 92, 168, 94}, ItemEtched},
      {"model output", &g_dmc_panel, ItemCheckbox, 119, "model output", {8, 98, mo, 116}, {9, 98, mo, 116}, ItemChecked},
      {"bit reverse", &g_dmc_panel, ItemCheckbox, 120, "bit reverse", {98, 98, br, 116}, {99, 98, br, 116}, 0},
  };
  // clang-format on
  struct Table {
    const ItemCase* items;
    // Written by hand: a row added to a table above needs its count changed here too, or it is not
    // checked.
    int count;
  } tables[] = {{toolbar, 4}, {source, 6}, {dmc, 7}};
  for (const Table& table : tables) {
    // An assertion, not an expectation: with a different count the rows and items would no longer
    // pair up, so the test stops here.
    ASSERT_EQ(table.items[0].panel->item_count, table.count);
    for (int i = 0; i < table.count; ++i) {
      const ItemCase& c = table.items[i];
      // Puts the item's name into each failure below, as those checks carry no message of their
      // own.
      SCOPED_TRACE(c.name);
      const PanelItem& it = c.panel->items[i];
      EXPECT_EQ(it.type, c.type);
      EXPECT_EQ(it.id, c.id);
      EXPECT_STREQ(it.label, c.label);
      EXPECT_EQ(it.bounds.left, c.bounds.left);
      EXPECT_EQ(it.bounds.top, c.bounds.top);
      EXPECT_EQ(it.bounds.right, c.bounds.right);
      EXPECT_EQ(it.bounds.bottom, c.bounds.bottom);
      EXPECT_EQ(it.content.left, c.content.left);
      EXPECT_EQ(it.content.top, c.content.top);
      EXPECT_EQ(it.content.right, c.content.right);
      EXPECT_EQ(it.content.bottom, c.content.bottom);
      EXPECT_EQ(it.flags, c.flags);
    }
  }
  // Swatch colours are not part of ItemCase, so the two headers are checked separately.
  EXPECT_EQ(g_source_panel.items[0].swatch_colour, RGB(42, 112, 84));
  EXPECT_EQ(g_dmc_panel.items[0].swatch_colour, RGB(176, 48, 48));
  EXPECT_EQ(source_header_index(), 0);
  EXPECT_EQ(rate_header_index(), 0);
  // The buttons: 18 high, label plus 14 wide, 4 apart; the exports end at 171.
  EXPECT_EQ(g_toolbar_panel.items[3].bounds.left - g_toolbar_panel.items[2].bounds.right, 4);
  // Play ends at 25 and open starts at 29. The gap between open and wav is not checked: one is
  // placed from the left and the other from the right, so it depends on the label widths.
  EXPECT_EQ(g_toolbar_panel.items[1].bounds.left - g_toolbar_panel.items[0].bounds.right, 4);
}

// Value and default must agree at the start, and the text must already be formatted before any
// change notification has come. With a step of 1, one pitch step is 0.1 st.
TEST_F(Layout, SlidersStartAtTheirDefaultsWithTheirTexts) {
  struct SliderCase {
    int id;
    int min, max, value;
    const char* text;
  } cases[] = {
      {110, 0, 400, 100, "100%"}, {111, 0, 480, 240, "+0.0 st"}, {112, 0, 48, 24, "+0db"}, {113, 0, 48, 24, "+0db"},
      {114, 0, 48, 24, "+0db"},   {115, 0, 15, 15, "$0F"},       {116, 0, 15, 15, "$0F"},  {117, 2, 8, 7, "7"}};
  for (const SliderCase& c : cases) {
    const PanelItem& it = item(c.id);
    EXPECT_EQ(it.min, c.min) << c.id;
    EXPECT_EQ(it.max, c.max) << c.id;
    EXPECT_EQ(it.default_value, c.value) << c.id;
    EXPECT_EQ(it.value, c.value) << c.id;
    EXPECT_EQ(it.step, 1) << c.id;
    EXPECT_STREQ(it.value_text, c.text) << c.id;
  }
  EXPECT_STREQ(g_source_panel.items[0].value_text, "") << "no source yet";
  // The header joins the encode and decode rates. Both sliders start at 15, hence the same rate
  // twice.
  EXPECT_STREQ(g_dmc_panel.items[0].value_text, "33144hz > 33144hz");
}

// The registry turns a control id into a panel and an index in it. The two orders differ: play has
// id 102 but index 0, and open has id 101 but index 1.
TEST_F(Layout, RegistryHoldsExactlyTheControls) {
  struct Expected {
    int id;
    Panel* panel;
    int index;
  } registered[] = {{101, &g_toolbar_panel, 1}, {102, &g_toolbar_panel, 0}, {103, &g_toolbar_panel, 2},
                    {104, &g_toolbar_panel, 3}, {110, &g_source_panel, 1},  {111, &g_source_panel, 2},
                    {112, &g_source_panel, 3},  {113, &g_source_panel, 4},  {114, &g_source_panel, 5},
                    {115, &g_dmc_panel, 1},     {116, &g_dmc_panel, 2},     {117, &g_dmc_panel, 3},
                    {119, &g_dmc_panel, 5},     {120, &g_dmc_panel, 6}};
  for (const Expected& e : registered) {
    ControlEntry entry = control_entry(e.id);
    EXPECT_EQ(entry.panel, e.panel) << e.id;
    EXPECT_EQ(entry.index, e.index) << e.id;
  }
  // 121..140 are the ROM panel's, made when it is first shown.
  for (int id : {0, 100, 105, 106, 107, 108, 109, 118, 121, 134, 150, 201}) {
    // A null panel is the answer for an id without a control. 118 lies inside the accepted range
    // but is unused, 150 is the clickable rate header, and 201 is a panel's own window id.
    EXPECT_EQ(control_entry(id).panel, nullptr) << id;
  }
  // An item outside 101..120 is not taken.
  control_register(&g_source_panel, 0);
  EXPECT_EQ(control_entry(0).panel, nullptr);
  // There is no item at -1 and so no id to look up afterwards; the call only has to return.
  control_register(&g_source_panel, -1);
}

// The second argument is the item's index in its panel, not its id: index 1 of the dmc panel is
// encode, id 115. A change of encode or decode must refresh two texts, the slider's own and the
// header's.
TEST_F(Layout, SliderChangesRefreshTheirTextAndTheRateHeader) {
  panel_set_item_value(&g_dmc_panel, 1, 0);  // encode, through the panel's notification
  EXPECT_EQ(value_text(115), "$00");
  EXPECT_STREQ(g_dmc_panel.items[0].value_text, "4182hz > 33144hz");
  panel_set_item_value(&g_dmc_panel, 2, 10);  // decode
  EXPECT_EQ(value_text(116), "$0A");
  EXPECT_STREQ(g_dmc_panel.items[0].value_text, "4182hz > 12604hz");
  panel_set_item_value(&g_source_panel, 2, 239);
  EXPECT_EQ(value_text(111), "-0.1 st");
  panel_set_item_value(&g_source_panel, 3, 0);
  EXPECT_EQ(value_text(112), "-24db");
  panel_set_item_value(&g_source_panel, 1, 9999);
  EXPECT_EQ(value_text(110), "400%") << "clamped to the range";
  // Clamped at the lower end: bits starts at 2, so 1 becomes 2.
  panel_set_item_value(&g_dmc_panel, 3, 1);
  EXPECT_EQ(value_text(117), "2");
}

TEST_F(Layout, KeysOnAFocusedSliderChangeIt) {
  HWND panel = g_dmc_panel.hwnd;
  // The point lies in the bits row, which spans 7 to 167 across and 65 to 87 down. The press gives
  // that row the focus the keys below depend on.
  SendMessageA(panel, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(80, 70));  // bits
  SendMessageA(panel, WM_LBUTTONUP, 0, MAKELPARAM(80, 70));
  EXPECT_EQ(item(117).value, 7) << "a press alone does not move a slider";
  // Sent straight to the panel, so the message loop and its key filters take no part. Two steps
  // down from 7 give 5.
  SendMessageA(panel, WM_KEYDOWN, VK_LEFT, 0);
  SendMessageA(panel, WM_KEYDOWN, VK_LEFT, 0);
  EXPECT_EQ(value_text(117), "5");
  SendMessageA(panel, WM_KEYDOWN, VK_HOME, 0);
  EXPECT_EQ(value_text(117), "2");
  SendMessageA(panel, WM_KEYDOWN, VK_UP, 0);  // focus to decode
  // Home now acts on decode, which drops to index 0 and 4182hz. Encode was not touched and keeps
  // 33144hz.
  SendMessageA(panel, WM_KEYDOWN, VK_HOME, 0);
  EXPECT_STREQ(g_dmc_panel.items[0].value_text, "33144hz > 4182hz");
}

// The snapshot turns raw positions into signed amounts: pitch 203 - 240 = -37, low 27 - 24 = 3,
// mid 20 - 24 = -4, high 48 - 24 = 24. The other sliders are copied unchanged.
TEST_F(Layout, SnapshotCopiesEveryControl) {
  const int values[][2] = {{1, 250}, {2, 203}, {3, 27}, {4, 20}, {5, 48}};
  for (const auto& v : values) panel_set_item_value(&g_source_panel, v[0], v[1]);
  panel_set_item_value(&g_dmc_panel, 1, 9);
  panel_set_item_value(&g_dmc_panel, 2, 4);
  panel_set_item_value(&g_dmc_panel, 3, 5);
  panel_set_item_flags(&g_dmc_panel, 5, ItemChecked, false);
  panel_set_item_flags(&g_dmc_panel, 6, ItemChecked, true);
  // Set against the unchecked box, so the false at the end can only come from the snapshot.
  g_model_output = true;
  snapshot_parameters();
  EXPECT_EQ(g_render_params.amp, 250);
  EXPECT_EQ(g_render_params.pitch, -37);
  EXPECT_EQ(g_render_params.low, 3);
  EXPECT_EQ(g_render_params.mid, -4);
  EXPECT_EQ(g_render_params.high, 24);
  EXPECT_EQ(g_render_params.encode, 9);
  EXPECT_EQ(g_render_params.decode, 4);
  EXPECT_EQ(g_render_params.bits, 5);
  EXPECT_TRUE(g_render_params.bit_reverse);
  EXPECT_FALSE(g_model_output);
}

// Ties the panels' starting positions to the engine's defaults. If one side changes alone, an
// untouched window would render with something other than kRenderParamsDefaults.
TEST_F(Layout, DefaultsSnapshotAsTheEngineDefaults) {
  // Junk first, so that a field the snapshot forgets does not pass by still holding its default.
  g_render_params = RenderParams{1, 2, 3, 4, 5, 6, 7, 8, true};
  g_model_output = false;
  snapshot_parameters();
  const RenderParams d = kRenderParamsDefaults;
  EXPECT_EQ(g_render_params.amp, d.amp);
  EXPECT_EQ(g_render_params.pitch, d.pitch);
  EXPECT_EQ(g_render_params.low, d.low);
  EXPECT_EQ(g_render_params.mid, d.mid);
  EXPECT_EQ(g_render_params.high, d.high);
  EXPECT_EQ(g_render_params.encode, d.encode);
  EXPECT_EQ(g_render_params.decode, d.decode);
  EXPECT_EQ(g_render_params.bits, d.bits);
  EXPECT_EQ(g_render_params.bit_reverse, d.bit_reverse);
  EXPECT_TRUE(g_model_output);
}

TEST_F(Layout, DisablingTouchesOnlyTheControls) {
  // Must reach each registered control, 14 in all, and leave headers and the separator alone. It
  // has to change the one flag bit and not overwrite the flags, or the check mark would be lost.
  controls_set_disabled(true);
  for (int id : {101, 102, 103, 104, 110, 111, 112, 113, 114, 115, 116, 117, 119, 120}) {
    EXPECT_TRUE(item(id).flags & ItemDisabled) << id;
  }
  EXPECT_FALSE(g_source_panel.items[0].flags & ItemDisabled);
  EXPECT_FALSE(g_dmc_panel.items[4].flags & ItemDisabled);
  EXPECT_TRUE(item(119).flags & ItemChecked) << "the check mark stays";
  controls_set_disabled(false);
  for (int id : {101, 102, 110, 117, 120}) EXPECT_FALSE(item(id).flags & ItemDisabled) << id;
}

TEST_F(Layout, ButtonsSendTheirCommandThroughTheNotification) {
  // dmc with no source: the command arrives and answers with the error box.
  main_panel_notify(&g_toolbar_panel, 3, NotifyActivate);
  // Stops the test if no box came, since the next line reads the first entry. Nothing is pumped in
  // between, so the command must be handled before the notification returns.
  ASSERT_EQ(g_boxes.texts.size(), 1u);
  EXPECT_EQ(g_boxes.texts[0], "open a wav first");
  main_panel_notify(&g_toolbar_panel, 3, NotifyHover);
  // Neither 9 nor -1 is an index in the four-item toolbar; both must be turned away before the
  // items array is read.
  main_panel_notify(&g_toolbar_panel, 9, NotifyActivate);
  main_panel_notify(&g_toolbar_panel, -1, NotifyActivate);
  main_panel_notify(&g_source_panel, 0, NotifyActivate);  // a header
  EXPECT_EQ(g_boxes.texts.size(), 1u);
}

}  // namespace
