// The main window's commands and states in this process: error boxes, opening by
// the source call and by drops, play and stop, Space, and the completion messages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/app_descriptor.h"
#include "app/main_panels.h"
#include "app/main_window.h"
#include "app/shortcuts.h"
#include "app/progress_dialog.h"
#include "app/wave_panel.h"
#include "draw/bitmap_font.h"
#include "draw/palette.h"
#include "export/conversion.h"
#include "playback/preview.h"
#include "source/open_audio_file.h"
#include "source/source_file.h"
#include "tests/app/app_harness.h"

namespace {

using Commands = MainWindowTest;

// Lets a test compare the whole list of boxes at once: number, order and wording. The iterators
// point to const char* and do not convert to std::string, so the braces pick the vector's range
// constructor.
std::vector<std::string> texts(std::initializer_list<const char*> list) { return {list.begin(), list.end()}; }

TEST(Descriptor, MainWindowValues) {
  AppDescriptor app;
  main_window_descriptor(&app);
  EXPECT_STREQ(app.name, "kiv");
  EXPECT_STREQ(app.title, "KIV");
  EXPECT_STREQ(app.class_name, "KivWindow");
  EXPECT_EQ(app.window_proc, main_window_proc);
  // The size of the client area, since size_is_window is false below. It must leave room for the
  // panels plus their margin of 4.
  EXPECT_EQ(app.width, 182u);
  EXPECT_EQ(app.height, 298u);
  EXPECT_FALSE(app.size_is_window);
  EXPECT_EQ(app.style, 0x02CA0000u);
  EXPECT_EQ(app.class_style, 0u);
  EXPECT_EQ(app.big_icon, 1u);
  EXPECT_EQ(app.small_icon, 2u);
  EXPECT_EQ(app.font, builtin_font());
  EXPECT_EQ(app.on_font, nullptr);
  // Each filter is checked in its own slot, so swapping two of them fails even though all three
  // are still installed.
  EXPECT_EQ(app.filter_first, progress_keys_filter);
  EXPECT_EQ(app.filter_second, shortcut_key_filter);
  EXPECT_EQ(app.filter_third, space_key_filter);
  EXPECT_TRUE(app.scale_key);
  EXPECT_FALSE(app.dialog_keys);
  EXPECT_TRUE(app.crash_report);
  EXPECT_EQ(app.crash_dir, nullptr);
  EXPECT_EQ(app.on_setup, nullptr);
  EXPECT_EQ(app.on_created, nullptr);
  EXPECT_EQ(app.on_teardown, nullptr);
  // Only their presence is checked, not which functions they are.
  EXPECT_NE(app.on_init, nullptr);
  EXPECT_NE(app.on_cleanup, nullptr);
}

// The kind chooses the dialog: 0 opens, 1 saves a wav and 2 saves a dmc. propose_file_name uses
// the same numbers.
TEST(FileDialogs, FiltersFlagsAndExtensions) {
  struct Case {
    int kind;
    const char* description;
    const char* pattern;
    const char* extension;
    DWORD flags;
    bool save;
  } cases[] = {{0, "wave audio or NES DPCM (*.wav;*.dmc)", "*.wav;*.dmc", "wav", 0x8180C, false},
               {1, "wave audio (*.wav)", "*.wav", "wav", 0x8080A, true},
               {2, "NES DPCM (*.dmc)", "*.dmc", "dmc", 0x8080A, true}};
  for (const Case& c : cases) {
    FileDialogSetup setup = file_dialog_setup(c.kind);
    // The filter is a run of strings in one buffer, each with its own terminator. Adding strlen +
    // 1 steps over a string and its terminator to the next one, and an empty string ends the run.
    const char* p = setup.filter;
    EXPECT_STREQ(p, c.description) << c.kind;
    p += std::strlen(p) + 1;
    EXPECT_STREQ(p, c.pattern) << c.kind;
    p += std::strlen(p) + 1;
    EXPECT_EQ(*p, '\0') << "one pair ended by an empty string";
    EXPECT_STREQ(setup.default_extension, c.extension);
    EXPECT_EQ(setup.flags, c.flags) << c.kind;
    EXPECT_EQ(setup.save, c.save);
  }
}

// The name is the source's file name without folder and extension, then _dmc and the extension of
// the kind: drum.wav becomes drum_dmc.dmc. Without a source the stem is audio. Kind 0 proposes
// nothing and must clear the buffer, which is why it starts with junk.
TEST_F(Commands, ProposedNamesFollowTheOpenedSource) {
  char name[kFileNameCapacity] = "junk";
  propose_file_name(name, 0);
  EXPECT_STREQ(name, "");
  propose_file_name(name, 2);
  EXPECT_STREQ(name, "audio_dmc.dmc");
  propose_file_name(name, 1);
  EXPECT_STREQ(name, "audio_dmc.wav");
  ASSERT_TRUE(open_audio_file(write_tone("drum.wav", 44100, 1, 500).c_str()));
  propose_file_name(name, 1);
  EXPECT_STREQ(name, "drum_dmc.wav");
  propose_file_name(name, 2);
  EXPECT_STREQ(name, "drum_dmc.dmc");
}

TEST_F(Commands, WithoutASourcePlayAndExportsAnswerOpenAWavFirst) {
  EXPECT_EQ(main_window_state(), MainWindowState::Empty);
  command(102);
  command(103);
  command(104);
  EXPECT_EQ(g_boxes.texts, texts({"open a wav first", "open a wav first", "open a wav first"}));
  // A modal box disables its owner while it is open. Owned by another window or by none, it would
  // leave the main window taking commands behind it.
  EXPECT_EQ(g_boxes.owned_by_main, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(main_window_state(), MainWindowState::Empty);
  EXPECT_TRUE(play_glyph());
}

// The second open needs no close before it: the new source replaces the old one and the header
// follows.
TEST_F(Commands, OpeningShowsTheSourceInTheHeader) {
  ASSERT_TRUE(open_audio_file(write_tone("mono.wav", 44100, 1, 1000).c_str()));
  EXPECT_STREQ(g_source_panel.items[0].value_text, "44100hz mono");
  EXPECT_EQ(main_window_state(), MainWindowState::Ready);
  ASSERT_TRUE(open_audio_file(write_tone("stereo.wav", 22050, 2, 1000).c_str()));
  EXPECT_STREQ(g_source_panel.items[0].value_text, "22050hz stereo");
  EXPECT_TRUE(g_boxes.texts.empty());
}

// A file must prove readable before anything of the old source is given up. The preview, the
// header and the proposed name are each checked, as they could be lost separately.
TEST_F(Commands, AFailedOpenShowsWhyAndKeepsTheSourceAndThePreview) {
  // At 44100 Hz, 441000 samples last ten seconds, so the preview does not run out by itself while
  // the test looks at it.
  ASSERT_TRUE(open_audio_file(write_tone("long.wav", 44100, 1, 441000).c_str()));
  command(102);
  ASSERT_EQ(main_window_state(), MainWindowState::Previewing);
  const std::string text = "this is not a wave file\r\n";
  EXPECT_FALSE(open_audio_file(write_file("notes.txt", {text.begin(), text.end()}).c_str()));
  EXPECT_EQ(g_boxes.texts, texts({"malformed wave file"}));
  EXPECT_EQ(main_window_state(), MainWindowState::Previewing) << "a failed open leaves the preview playing";
  EXPECT_TRUE(stop_glyph());
  EXPECT_STREQ(g_source_panel.items[0].value_text, "44100hz mono");
  char name[kFileNameCapacity];
  propose_file_name(name, 2);
  EXPECT_STREQ(name, "long_dmc.dmc");
}

// Command 102 starts a preview when none plays and stops the one that does. From Ready, seven
// presses end in Previewing and the eighth returns to Ready.
TEST_F(Commands, PlayTogglesThePreviewAndTheGlyph) {
  ASSERT_TRUE(open_audio_file(write_tone("tone.wav", 44100, 1, 441000).c_str()));
  command(102);
  EXPECT_EQ(main_window_state(), MainWindowState::Previewing);
  EXPECT_TRUE(stop_glyph());
  command(102);
  EXPECT_EQ(main_window_state(), MainWindowState::Ready);
  EXPECT_TRUE(play_glyph());
  // Play pressed again and again: one preview at a time, ending in the state of the count.
  for (int i = 0; i < 7; ++i) command(102);
  EXPECT_EQ(main_window_state(), MainWindowState::Previewing);
  command(102);
  EXPECT_EQ(main_window_state(), MainWindowState::Ready);
  // Delivers whatever the stopped previews posted, so that a late box would be seen by the check
  // after it.
  pump();
  EXPECT_TRUE(g_boxes.texts.empty());
}

// The counterpart of the failed open: once a new file is accepted, the preview of the old one must
// end, and the new one does not start playing by itself.
TEST_F(Commands, OpeningAnotherFileStopsThePreview) {
  ASSERT_TRUE(open_audio_file(write_tone("first.wav", 44100, 1, 441000).c_str()));
  command(102);
  ASSERT_EQ(main_window_state(), MainWindowState::Previewing);
  ASSERT_TRUE(open_audio_file(write_tone("second.wav", 22050, 2, 2000).c_str()));
  EXPECT_EQ(main_window_state(), MainWindowState::Ready);
  EXPECT_TRUE(play_glyph());
  EXPECT_STREQ(g_source_panel.items[0].value_text, "22050hz stereo");
  pump();
  EXPECT_TRUE(g_boxes.texts.empty()) << "the stopped preview's end shows nothing";
}

TEST_F(Commands, APreviewThatEndsGivesThePlayGlyphBackSilently) {
  ASSERT_TRUE(open_audio_file(write_tone("short.wav", 44100, 1, 4000).c_str()));
  command(102);
  ASSERT_EQ(main_window_state(), MainWindowState::Previewing);
  // The end of a preview reaches the window as a message, so the state changes only while messages
  // are pumped. 4000 samples at 44100 Hz are over in about 90 ms.
  ASSERT_TRUE(pump_until([] { return main_window_state() != MainWindowState::Previewing; }));
  EXPECT_EQ(main_window_state(), MainWindowState::Ready);
  EXPECT_TRUE(play_glyph());
  EXPECT_TRUE(g_boxes.texts.empty());
}

// Each completion carries the generation of its preview in wParam. The window must compare it with
// the current one, or the end of a stopped preview would take the stop glyph away from the one now
// playing.
TEST_F(Commands, AStaleCompletionIsIgnored) {
  ASSERT_TRUE(open_audio_file(write_tone("stale.wav", 44100, 1, 441000).c_str()));
  command(102);
  const uint32_t first = g_playback.generation;
  command(102);  // stop: the old thread's message may still come
  command(102);  // and a new preview
  ASSERT_EQ(main_window_state(), MainWindowState::Previewing);
  // Planted so that a wrongly accepted completion shows itself as a box as well as in the state.
  g_playback.error = "audio playback failed";  // what a failed old thread would have left
  SendMessageA(window_, MSG_PREVIEW_ENDED, first, 0);
  EXPECT_EQ(main_window_state(), MainWindowState::Previewing);
  EXPECT_TRUE(stop_glyph());
  // Cleared before pumping: g_playback is shared, and a genuine completion must not pick up the
  // planted text.
  g_playback.error = nullptr;
  pump();
  EXPECT_TRUE(g_boxes.texts.empty());
}

// No export is running, so the message must be dropped although a failure text is waiting in
// export_result.
TEST_F(Commands, AStrayExportCompletionShowsNothing) {
  export_result = "cannot write file";
  SendMessageA(window_, MSG_EXPORT_DONE, 0, 0);
  // A global that outlives this test, so it is put back.
  export_result = nullptr;
  EXPECT_TRUE(g_boxes.texts.empty());
  EXPECT_TRUE(IsWindowEnabled(window_));
}

TEST_F(Commands, SpaceStartsAndStopsOnFirstPressesOnly) {
  ASSERT_TRUE(open_audio_file(write_tone("space.wav", 44100, 1, 441000).c_str()));
  // Builds the message by hand and calls the filter directly, without a keyboard or a message
  // loop. True means the filter has taken the message and it goes no further.
  auto filter = [](HWND target, UINT message, WPARAM key, LPARAM lparam) {
    MSG msg{};
    msg.hwnd = target;
    msg.message = message;
    msg.wParam = key;
    msg.lParam = lparam;
    return space_key_filter(nullptr, &msg);
  };
  HWND panel = g_source_panel.hwnd;
  EXPECT_TRUE(filter(panel, WM_KEYDOWN, VK_SPACE, 1));
  EXPECT_EQ(main_window_state(), MainWindowState::Previewing);
  // Bit 30 of lParam is set when the key was already down. Without that test a held Space would
  // start and stop the preview at the repeat rate.
  EXPECT_TRUE(filter(panel, WM_KEYDOWN, VK_SPACE, 1 | (1 << 30))) << "a repeat is swallowed";
  EXPECT_TRUE(filter(window_, WM_KEYDOWN, VK_SPACE, 1 | (1 << 30)));
  EXPECT_EQ(main_window_state(), MainWindowState::Previewing);
  // Windows sets bits 30 and 31 on a key release. It is swallowed like the press but must not
  // toggle.
  EXPECT_TRUE(filter(panel, WM_KEYUP, VK_SPACE, 0xC0000001));
  EXPECT_EQ(main_window_state(), MainWindowState::Previewing);
  EXPECT_TRUE(filter(window_, WM_KEYDOWN, VK_SPACE, 1));
  EXPECT_EQ(main_window_state(), MainWindowState::Ready);
  EXPECT_FALSE(filter(panel, WM_KEYDOWN, VK_RETURN, 1));
  EXPECT_FALSE(filter(panel, WM_CHAR, VK_SPACE, 1));
  // Neither the main window nor a child of it, so Space there must pass through untouched.
  HWND other = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  EXPECT_FALSE(filter(other, WM_KEYDOWN, VK_SPACE, 1));
  DestroyWindow(other);
  EXPECT_EQ(main_window_state(), MainWindowState::Ready);
}

TEST_F(Commands, OneFileDroppedInTheClientAreaOpens) {
  const std::string path = write_tone("dropped.wav", 22050, 2, 800);
  // The point lies inside the 182 by 298 client area. The drop handle goes over with the message,
  // and the test does not free it.
  SendMessageA(window_, WM_DROPFILES, reinterpret_cast<WPARAM>(make_drop({path}, {60, 100}, false)), 0);
  EXPECT_STREQ(g_source_panel.items[0].value_text, "22050hz stereo");
  char name[kFileNameCapacity];
  propose_file_name(name, 2);
  EXPECT_STREQ(name, "dropped_dmc.dmc");
}

// Each case breaks one condition for a drop. The window stays in use from case to case, so Empty
// has to hold after each of them.
TEST_F(Commands, RefusedDropsOpenNothingAndShowNothing) {
  const std::string a = write_tone("a.wav", 44100, 1, 800);
  const std::string b = write_tone("b.wav", 44100, 1, 800);
  // Keeps the folder with its backslash and pads the name until the path has exactly 260
  // characters. MAX_PATH is 260 with the terminator, so this is the shortest path that no longer
  // fits.
  std::string long_name = a.substr(0, a.rfind('\\') + 1);
  while (long_name.size() < 260) long_name += "x";
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    bool non_client;
  } cases[] = {{"two files", {a, b}, false},
               {"title bar", {a}, true},
               {"260 characters", {long_name}, false},
               {"no file", {}, false}};
  for (const Case& c : cases) {
    SendMessageA(window_, WM_DROPFILES, reinterpret_cast<WPARAM>(make_drop(c.paths, {60, 100}, c.non_client)), 0);
    EXPECT_EQ(main_window_state(), MainWindowState::Empty) << c.name;
  }
  EnableWindow(window_, FALSE);  // as while a box is open
  // The file and the point are fine here; only the disabled window stands in the way.
  SendMessageA(window_, WM_DROPFILES, reinterpret_cast<WPARAM>(make_drop({a}, {60, 100}, false)), 0);
  EnableWindow(window_, TRUE);
  EXPECT_EQ(main_window_state(), MainWindowState::Empty) << "disabled window";
  EXPECT_TRUE(g_boxes.texts.empty());
}

// 100 and 105 lie just outside the button commands 101 to 104, and 110 is a slider's id.
TEST_F(Commands, OtherCommandIdsDoNothingAndTheHighWordIsNotExamined) {
  for (WPARAM id : {WPARAM{100}, WPARAM{105}, WPARAM{110}, WPARAM{0}}) SendMessageA(window_, WM_COMMAND, id, 0);
  EXPECT_TRUE(g_boxes.texts.empty());
  // A 1 in the high word marks a command from an accelerator. Only the low word decides, so play
  // must answer as it does for a button.
  SendMessageA(window_, WM_COMMAND, MAKEWPARAM(102, 1), 0);
  EXPECT_EQ(g_boxes.texts, texts({"open a wav first"}));
}

// WM_CLOSE is sent, so the whole teardown is over when the call returns: window gone, preview
// thread gone, source emptied.
TEST_F(Commands, CloseDuringAPreviewStopsItAndClosesTheSource) {
  ASSERT_TRUE(open_audio_file(write_tone("closing.wav", 44100, 1, 441000).c_str()));
  command(102);
  ASSERT_EQ(main_window_state(), MainWindowState::Previewing);
  SendMessageA(window_, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(window_));
  EXPECT_EQ(g_playback.thread, nullptr);
  EXPECT_EQ(current_source()->sample_count, 0);
  MSG msg;
  // Proves that closing ends the message loop with exit code 0. It also takes the quit message off
  // this thread's queue, where it would end the next loop run by a later test.
  EXPECT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 0u);
}

TEST_F(Commands, BackgroundIsPaletteColourZero) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // Made from the screen's DC: a new memory DC holds a monochrome bitmap, and one compatible with
  // it could not show the colour.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 182, 298);
  HGDIOBJ old = SelectObject(dc, bitmap);
  // Painting into a memory DC makes the result readable whether or not the window is visible. The
  // answer 1 tells Windows that the background is done.
  EXPECT_EQ(SendMessageA(window_, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0), 1);
  const COLORREF expected = palette_colour(0);
  EXPECT_EQ(GetPixel(dc, 0, 0), expected);
  // The corner opposite the first pixel, so a fill that stops short of the full client size is
  // noticed.
  EXPECT_EQ(GetPixel(dc, 181, 297), expected);
  // The bitmap has to leave the DC before it is deleted.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
}

}  // namespace
