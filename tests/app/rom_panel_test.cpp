// The ROM panel in a real main window: Ctrl+R and the dmc header show it, the
// window is as before while it is hidden (at both scales), the readout drawn in
// full at scale 1 and saying what an export with its options writes, and the
// readout's rules (16n + 1, the registers) as a table.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/main_panels.h"
#include "app/main_window.h"
#include "app/rom_panel.h"
#include "app/shortcuts.h"
#include "draw/bitmap_font.h"
#include "draw/palette.h"
#include "export/dmc_input.h"
#include "export/conversion.h"
#include "export/conversion_job.h"
#include "shell/window_scale.h"
#include "source/open_audio_file.h"
#include "source/platform_file.h"
#include "source/source_file.h"
#include "tests/app/app_harness.h"

namespace {

class RomPanel : public MainWindowTest {
 protected:
  void TearDown() override {
    // Releases the simulated Ctrl even when a test stopped half way, so the next one does not
    // start with it held down.
    set_key_state(VK_CONTROL, false);
    MainWindowTest::TearDown();
  }
  bool ctrl_r(bool repeat = false) {
    set_key_state(VK_CONTROL, true);
    MSG msg{};
    // A real key message goes to the focused window; the main window stands in when nothing has
    // the focus.
    msg.hwnd = GetFocus() ? GetFocus() : window_;
    msg.message = WM_KEYDOWN;
    msg.wParam = 'R';
    // Bit 30 says the key was already down, which marks the message as an auto-repeat.
    msg.lParam = repeat ? (1 << 30) | 1 : 1;
    // The filter is called directly, as the message loop would before dispatching. Ctrl has to be
    // down during this call; it is released before the pump, so later messages do not see it.
    const bool taken = shortcut_key_filter(nullptr, &msg);
    set_key_state(VK_CONTROL, false);
    pump();
    return taken;
  }
  SIZE client() {
    RECT r;
    GetClientRect(window_, &r);
    return SIZE{r.right, r.bottom};
  }
  // Searches the text items only, and gives null when no label matches. The pointer leads into the
  // panel's own items, so a value that changes later is seen through it.
  const PanelItem* readout(const char* label) {
    for (int i = 0; i < g_rom_panel.item_count; ++i)
      if (g_rom_panel.items[i].type == ItemText && std::string(g_rom_panel.items[i].label) == label)
        return &g_rom_panel.items[i];
    return nullptr;
  }
  void click_rom(int id) {
    const ControlEntry entry = control_entry(id);
    ASSERT_EQ(entry.panel, &g_rom_panel);
    const PanelRect& b = entry.panel->items[entry.index].bounds;
    // Item bounds are relative to their panel, and the mouse messages go to the panel's window, so
    // no conversion is needed. The point is 2 pixels inside the left edge, at half height.
    const LPARAM at = MAKELPARAM(b.left + 2, (b.top + b.bottom) / 2);
    SendMessageA(g_rom_panel.hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageA(g_rom_panel.hwnd, WM_LBUTTONUP, 0, at);
    pump();
  }
};

// Counts the pixels that differ. Different sizes give -1, so a comparison with 0 also fails when
// the window did not return to its old size.
int differing(const ClientPixels& a, const ClientPixels& b) {
  if (a.width != b.width || a.height != b.height) return -1;
  int n = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) n += a.pixels[i] != b.pixels[i];
  return n;
}

TEST_F(RomPanel, CtrlRShowsItAtTheRightAndHiddenTheWindowIsAsBefore) {
  ASSERT_TRUE(open_audio_file(write_tone("tone.wav", 44100, 1, 44100).c_str()));
  pump();
  const ClientPixels before = grab_client(window_);
  ASSERT_EQ(before.width, 182);
  // Holding the keys down must not make the panel flicker on and off: the repeat is swallowed, but
  // only the first press toggles.
  EXPECT_TRUE(ctrl_r(true)) << "a repeat is taken";
  EXPECT_FALSE(rom_panel_shown()) << "and does nothing";
  EXPECT_TRUE(ctrl_r());
  ASSERT_TRUE(rom_panel_shown());
  EXPECT_EQ(client().cx, kMainClientWidthWithRom);
  EXPECT_EQ(client().cy, 298);
  const ClientPixels shown = grab_client(window_);
  // The panels on the left are untouched by the one on the right.
  int left_changed = 0;
  for (int y = 0; y < 298; ++y)
    for (int x = 0; x < 182; ++x) left_changed += shown.at(x, y) != before.at(x, y);
  EXPECT_EQ(left_changed, 0);
  EXPECT_TRUE(ctrl_r());
  EXPECT_FALSE(rom_panel_shown());
  EXPECT_EQ(differing(before, grab_client(window_)), 0) << "pixels changed by showing and hiding the panel";

  // At scale 2 the same, hidden: the default's double.
  toolkit_set_scale(2);
  window_fit_client(window_, 2 * 182, 2 * 298);
  pump();
  // A new reference picture at scale 2, because the one taken at scale 1 has another size and
  // differing would give -1.
  const ClientPixels two = grab_client(window_);
  EXPECT_TRUE(ctrl_r());
  EXPECT_EQ(client().cx, 2 * kMainClientWidthWithRom);
  EXPECT_TRUE(ctrl_r());
  EXPECT_EQ(differing(two, grab_client(window_)), 0);
  // The pixel positions used by the other tests are those of scale 1.
  toolkit_set_scale(1);
}

TEST_F(RomPanel, TheDmcHeaderShowsItAndHoveredNamesTheKey) {
  pump();
  const int header = rate_header_index();
  ASSERT_GE(header, 0);
  // Copied into a string, because hovering replaces the text in the item itself.
  const std::string rates = g_dmc_panel.items[header].value_text;
  const LPARAM at = MAKELPARAM(40, 10);
  SendMessageA(g_dmc_panel.hwnd, WM_MOUSEMOVE, 0, at);
  pump();
  EXPECT_STREQ(g_dmc_panel.items[header].value_text, "rom panel: ctrl+r");
  // At y = 60 the pointer is still in the dmc panel but below the header, so the text must return
  // without the pointer leaving the panel's window.
  SendMessageA(g_dmc_panel.hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(40, 60));
  pump();
  EXPECT_EQ(std::string(g_dmc_panel.items[header].value_text), rates) << "the rates again once the pointer left";
  SendMessageA(g_dmc_panel.hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageA(g_dmc_panel.hwnd, WM_LBUTTONUP, 0, at);
  pump();
  EXPECT_TRUE(rom_panel_shown());
  EXPECT_EQ(g_dmc_panel.focus_item == header, false) << "the header never takes the focus";
}

TEST_F(RomPanel, TheReadoutSaysWhatTheExportWritesInFullAtScale1) {
  // 1.5 s at rate 15: 6215 bytes, two pieces with split.
  ASSERT_TRUE(open_audio_file(write_tone("long.wav", 44100, 1, 66150).c_str()));
  ASSERT_TRUE(ctrl_r());
  // Both options are set through real clicks, so the readout and the options read for the job
  // below come from the same controls.
  click_rom(kIdSplit);
  click_rom(kIdPad);
  const PanelItem* size = readout("size");
  ASSERT_NE(size, nullptr);

  // The job the window's export runs, with the panel's options.
  snapshot_parameters();
  const std::string out = temp_dir() + "\\rom_split.dmc";
  conversion_counters_reset();
  // Run here directly, without the save dialog or the worker, and a null result means success. The
  // readout is then held against real files and not against a second calculation.
  ASSERT_EQ(run_conversion_job(conversion_job_from_globals(rom_options_from_controls()), out.c_str(), kExportDmc),
            nullptr);
  long long total = 0;
  int pieces = 0;
  // The pieces are numbered from 000 before the extension, as in rom_split.000.dmc and
  // rom_split.001.dmc. Counting stops at the first number without a file; ten leaves room to
  // notice more than the two expected.
  for (int i = 0; i < 10; ++i) {
    char name[300];
    snprintf(name, sizeof name, "%s\\rom_split.%03d.dmc", temp_dir().c_str(), i);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(name, GetFileExInfoStandard, &data)) break;
    total += data.nFileSizeLow;
    ++pieces;
  }
  ASSERT_EQ(pieces, 2);
  char want[64];
  snprintf(want, sizeof want, "%lld bytes, 2 pieces", total);
  EXPECT_STREQ(size->value_text, want);
  // Padding brings each piece to a length of 16n + 1, and with several pieces the text speaks for
  // all of them.
  EXPECT_STREQ(readout("16n+1")->value_text, "yes, every piece");

  // Every line fits beside its caption: nothing is cut at scale 1.
  for (int i = 0; i < g_rom_panel.item_count; ++i) {
    const PanelItem& item = g_rom_panel.items[i];
    if (item.type != ItemText) continue;
    // Caption and value share one line, caption at the left and value at the right. Their widths
    // together must stay below the line's width, or they would touch.
    EXPECT_LT(text_width(item.label) + text_width(item.value_text), item.content.right - item.content.left)
        << item.label << " " << item.value_text;
  }
  // And drawn: the size's text is on the screen, right-aligned at the panel's edge.
  const ClientPixels pixels = grab_client(window_);
  // Item positions are relative to the panel. Adding its place in the main window, 4 down and
  // kRomPanelLeft across, gives positions in the grabbed picture.
  const int y0 = 4 + size->content.top, right = kRomPanelLeft + size->content.right;
  const int width = text_width(size->value_text);
  // The limits start inside out, so a value that was not drawn at all leaves ink_right at 0 and
  // fails below. The scan runs 2 pixels past the edge to catch text that spills over.
  int ink_left = right, ink_right = 0;
  for (int y = y0; y < 4 + size->content.bottom; ++y)
    for (int x = kRomPanelLeft + size->content.left; x < right + 2; ++x)
      if (pixels.at(x, y) == palette_colour(6)) {
        if (x < ink_left) ink_left = x;
        if (x > ink_right) ink_right = x;
      }
  EXPECT_LE(ink_right, right);
  EXPECT_GE(ink_right, right - 2);
  // The leftmost ink must be where a text of the full width would begin, give or take a pixel:
  // with right at 300 and a width of 100, at 201 or less. A value cut at its start would begin
  // further right.
  EXPECT_LE(ink_left, right - width + 1) << "the whole value is drawn";
}

TEST_F(RomPanel, AfterAnExportTheReadoutSaysWhatWasWritten) {
  ASSERT_TRUE(open_audio_file(write_tone("short.wav", 44100, 1, 8000).c_str()));
  ASSERT_TRUE(ctrl_r());
  // The status line has an empty label until something has been written, which is how it is found
  // here.
  const PanelItem* status = readout("");
  ASSERT_NE(status, nullptr);
  struct Case {
    std::string file;
    int kind;
    // Null stands for a name too long for the line, which is checked by its shortened form
    // instead.
    const char* shown;  // the name as the line shows it
  } cases[] = {
      {"kick.dmc", kIdDmc, "kick.dmc"},
      {"kick.wav", kIdWav, "kick.wav"},
      {"a_rather_long_name_for_a_sample.dmc", kIdDmc, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    g_dialogs.answer = temp_dir() + "\\" + c.file;
    // Removes any older file, so that the size read below can only come from this export.
    DeleteFileA(g_dialogs.answer.c_str());
    SendMessageA(g_main_window, WM_COMMAND, c.kind, 0);
    // The export runs on a worker; the file is complete and the status line can be read only after
    // export_worker is null again.
    ASSERT_TRUE(pump_until([] { return export_worker == nullptr; }));
    pump();
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExA(g_dialogs.answer.c_str(), GetFileExInfoStandard, &data));
    const std::string bytes = ", " + std::to_string(data.nFileSizeLow) + " bytes";
    // After the first export the label is no longer empty and readout("") would not find it. The
    // pointer taken before still gives the item's index.
    const std::string line = g_rom_panel.items[status - g_rom_panel.items].label;
    if (c.shown) {
      EXPECT_EQ(line, "wrote " + std::string(c.shown) + bytes);
    } else {
      // A long name loses its beginning and shows ".." there; the extension and the byte count
      // stay. A result of 0 from rfind with position 0 means the line starts with this text.
      EXPECT_EQ(line.rfind("wrote ..", 0), 0u) << line;
      EXPECT_NE(line.find(".dmc" + bytes), std::string::npos) << line;
    }
    EXPECT_LE(text_width(line.c_str()), kRomStatusWidth) << "the line is not cut";
  }
  EXPECT_TRUE(g_boxes.texts.empty());
}

TEST_F(RomPanel, FitToABudgetNoRateMeetsRefusesTheExport) {
  ASSERT_TRUE(open_audio_file(write_tone("fit.wav", 44100, 1, 44100).c_str()));
  ASSERT_TRUE(ctrl_r());
  EXPECT_TRUE(control_entry(kIdBudget).panel->items[control_entry(kIdBudget).index].flags & ItemDisabled)
      << "the budget does not apply without fit";
  click_rom(kIdFit);
  // The budget item is disabled until fit is on, and clicking fit is what frees it.
  const ControlEntry budget = control_entry(kIdBudget);
  EXPECT_FALSE(budget.panel->items[budget.index].flags & ItemDisabled);
  // The smallest value the item allows, far too little for a whole second of sound at any rate, so
  // the fit has to fail.
  panel_set_item_value(budget.panel, budget.index, budget.panel->items[budget.index].min);  // 17 bytes
  pump();
  g_dialogs.answer = temp_dir() + "\\nofit.dmc";
  // With any older file gone, a missing file afterwards shows that the refused export created
  // nothing.
  DeleteFileA(g_dialogs.answer.c_str());
  SendMessageA(g_main_window, WM_COMMAND, kIdDmc, 0);
  pump();
  EXPECT_EQ(g_boxes.texts, std::vector<std::string>{"no rate fits the budget"});
  EXPECT_EQ(GetFileAttributesA(g_dialogs.answer.c_str()), INVALID_FILE_ATTRIBUTES) << "nothing written";
}

// The length register holds (n - 1) / 16, cut and at most 255, and playback takes 16 times that
// plus 1 bytes. For 539 bytes it is 538 / 16 = 33, or $21, so 529 are played; 14002 bytes stop at
// $FF and 4081. The first register is the rate index, plus $40 for a loop: rate 3 looped gives
// $43.
TEST(RomReadout, TheRuleAndTheRegistersFollowTheLastPieceAndTheSettings) {
  struct Case {
    int64_t total;
    int32_t pieces;
    // With several pieces the rule is judged by this one: 17 bytes pass and 4082 do not. The
    // length register shows $FF there, that of a full 4081-byte piece, even when the last piece
    // has only 17.
    int64_t last;
    bool loop;
    int32_t encode;
    int32_t start;
    const char* rule;
    const char* registers;
  } cases[] = {
      {17, 1, 17, false, 15, 64, "yes", "$0F $40 $01"},
      {4081, 1, 4081, false, 15, 64, "yes", "$0F $40 $FF"},
      {539, 1, 539, false, 15, 64, "no: plays 529 of 539", "$0F $40 $21"},
      {16, 1, 16, false, 15, 64, "no: plays 1 of 16", "$0F $40 $00"},
      {18, 1, 18, false, 15, 64, "no: plays 17 of 18", "$0F $40 $01"},
      {14002, 1, 14002, false, 12, 0, "no: plays 4081 of 14002", "$0C $00 $FF"},
      {8179, 3, 17, true, 3, 127, "yes, every piece", "$43 $7F $FF"},
      {8163, 2, 4082, false, 15, 64, "no: plays 4081 of 4082", "$0F $40 $FF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.total);
    RomFacts facts{};
    facts.source = true;
    facts.total_bytes = c.total;
    facts.pieces = c.pieces;
    facts.last_piece_bytes = c.last;
    facts.loop = c.loop;
    facts.encode_index = c.encode;
    facts.start_level = c.start;
    facts.sample_rate = 44100;
    facts.fit_rate = -1;
    char label[32], value[32];
    format_rom_readout(facts, kReadoutRule, label, value, sizeof value);
    EXPECT_STREQ(label, "16n+1");
    EXPECT_STREQ(value, c.rule);
    format_rom_readout(facts, kReadoutRegisters, label, value, sizeof value);
    EXPECT_STREQ(value, c.registers);
  }
  RomFacts span{};
  span.source = true;
  span.sample_rate = 22050;
  // The span's end is exclusive: 33076 - 11025 = 22051 frames, which at 22050 per second is
  // 1.00005 s and shows as 1.000. The end itself, 33076 / 22050, shows as 1.500.
  span.span_first = 11025;
  span.span_end = 33076;
  char label[32], value[32];
  format_rom_readout(span, kReadoutLength, label, value, sizeof value);
  EXPECT_STREQ(value, "1.000 s, 22051 f");
  format_rom_readout(span, kReadoutEnd, label, value, sizeof value);
  EXPECT_STREQ(value, "1.500 s, 33076 f");
  // All zero, so source is false, and the value must come out empty instead of as "0 bytes".
  RomFacts none{};
  format_rom_readout(none, kReadoutSize, label, value, sizeof value);
  EXPECT_STREQ(value, "") << "no source, nothing to say";
}

}  // namespace

namespace {

// A .dmc of the given bytes in the test's folder.
std::string write_dmc(const std::string& name, size_t count) {
  std::vector<uint8_t> bytes(count);
  // A fixed pattern that varies from byte to byte and is the same on each run: index 1 gives 37,
  // and index 8 gives 296 + 1 = 297, kept as 41. A count of 0 makes an empty file.
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 37 + (i >> 3));
  return write_file(name, bytes);
}

using DmcInWindow = RomPanel;

TEST_F(DmcInWindow, ADroppedDmcOpensWithTheControlsThatCannotApplyDisabled) {
  // A WAV is opened first, so that there is a source for the drop to replace and a picture to
  // compare with.
  ASSERT_TRUE(open_audio_file(write_tone("before.wav", 44100, 1, 4000).c_str()));
  pump();
  const ClientPixels wav = grab_client(window_);
  const std::string path = write_dmc("drop.dmc", 529);
  SendMessageA(window_, WM_DROPFILES, reinterpret_cast<WPARAM>(make_drop({path}, {60, 100}, false)), 0);
  pump();
  EXPECT_TRUE(g_boxes.texts.empty());
  EXPECT_EQ(main_window_state(), MainWindowState::Ready);
  EXPECT_EQ(current_source()->sample_count, 0) << "the WAV is closed";
  char title[256];
  GetWindowTextA(window_, title, sizeof title);
  EXPECT_STREQ(title, "drop.dmc - 529 bytes - KIV");
  EXPECT_STREQ(g_source_panel.items[source_header_index()].value_text, "529 bytes .dmc");
  const struct {
    int id;
    bool applies;
  } cases[] = {{kIdOpen, true},   {kIdPlay, true}, {kIdWav, true},         {kIdDmc, false},      {kIdAmp, false},
               {kIdPitch, false}, {kIdLow, false}, {kIdMid, false},        {kIdHigh, false},     {kIdEncode, false},
               {kIdDecode, true}, {kIdBits, true}, {kIdModelOutput, true}, {kIdBitReverse, true}};
  // Both directions are checked: a control that still applies must not be disabled along with the
  // others.
  for (const auto& c : cases) EXPECT_EQ((item(c.id).flags & ItemDisabled) == 0, c.applies) << c.id;
  // And they look it: the amp slider's knob is drawn in the disabled colours.
  const ClientPixels dmc = grab_client(window_);
  const PanelItem& amp = item(kIdAmp);
  int changed = 0;
  // The added 32 and 4 turn the item's position in its panel into one in the main window's
  // picture.
  for (int y = 32 + amp.bounds.top; y < 32 + amp.bounds.bottom; ++y)
    for (int x = 4 + amp.bounds.left; x < 4 + amp.bounds.right; ++x) changed += dmc.at(x, y) != wav.at(x, y);
  EXPECT_GT(changed, 0);

  // A WAV again: every control as before, every pixel too.
  ASSERT_TRUE(open_audio_file(write_tone("before.wav", 44100, 1, 4000).c_str()));
  pump();
  for (const auto& c : cases) EXPECT_EQ(item(c.id).flags & ItemDisabled, 0u) << c.id;
  const ClientPixels again = grab_client(window_);
  // Compares the full picture, so a control left drawn as disabled would show even if its flag was
  // cleared.
  EXPECT_EQ(again.pixels, wav.pixels);
}

TEST_F(DmcInWindow, ItsWavExportIsTheRenderingOfItsBytesAndADmcExportIsRefused) {
  const std::string path = write_dmc("bytes.dmc", 1000);
  // The fake dialog gives this answer to the open command; a new answer is set further down for
  // the save.
  g_dialogs.answer = path;
  command(kIdOpen);
  pump();
  ASSERT_TRUE(g_boxes.texts.empty());
  g_dialogs.answer = temp_dir() + "\\bytes_out.wav";
  DeleteFileA(g_dialogs.answer.c_str());
  command(kIdWav);
  ASSERT_TRUE(pump_until([] { return export_worker == nullptr; }));
  // What kiv-convert IN.dmc OUT.wav runs, with the defaults.
  int64_t count = 0;
  const char* why = nullptr;
  FileHandle file = kNoFile;
  std::unique_ptr<uint8_t[]> bytes = dmc_file_read(path.c_str(), &count, &why, &file);
  ASSERT_TRUE(bytes);
  // dmc_file_read leaves the file open and hands its handle to the caller. It is closed here, and
  // the input below carries kNoFile in its place.
  platform_file_ops()->close(file);
  // The input holds a raw pointer into bytes, which keeps the ownership and so has to live until
  // the rendering is done.
  DmcInput input{bytes.get(), count, 0, false, {}, kNoFile};
  // The expected file is made with the default parameters, so the window's controls must still be
  // at theirs for the two to match.
  render_params_init();
  const std::string expected = temp_dir() + "\\bytes_expected.wav";
  conversion_counters_reset();
  ASSERT_EQ(run_dmc_rendering(expected.c_str(), &input), nullptr);
  auto read = [](const std::string& name) {
    std::vector<uint8_t> out;
    FILE* f = std::fopen(name.c_str(), "rb");
    // A file that cannot be opened reads as empty.
    if (!f) return out;
    int c;
    while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return out;
  };
  const std::vector<uint8_t> got = read(g_dialogs.answer), want = read(expected);
  // A plain WAV header takes 44 bytes, so there must be sound after it. This also keeps two
  // unreadable files from passing as equal.
  EXPECT_GT(want.size(), 44u);
  EXPECT_EQ(got, want);

  // Forgets the open and save dialogs used above, so that anything seen afterwards comes from the
  // .dmc command.
  g_dialogs.seen.clear();
  command(kIdDmc);
  EXPECT_EQ(g_boxes.texts, std::vector<std::string>{"a .dmc exports as a .wav only"});
  EXPECT_TRUE(g_dialogs.seen.empty()) << "no save dialog";
}

TEST_F(DmcInWindow, AFileThatCannotBeReadLeavesTheSourceAsItWas) {
  ASSERT_TRUE(open_audio_file(write_tone("kept.wav", 44100, 1, 4000).c_str()));
  // A file that exists but has no bytes, so the failure comes from its contents and not from a
  // missing path.
  const std::string empty = write_dmc("empty.dmc", 0);
  SendMessageA(window_, WM_DROPFILES, reinterpret_cast<WPARAM>(make_drop({empty}, {60, 100}, false)), 0);
  pump();
  EXPECT_EQ(g_boxes.texts, std::vector<std::string>{"nothing to convert"});
  // The new file has to be read successfully before the old source is given up; otherwise a bad
  // drop would leave the window with nothing open.
  EXPECT_GT(current_source()->sample_count, 0) << "the WAV stays open";
}

}  // namespace
