// The main window's title: the source's name and the .dmc size at the current
// settings, checked against the size of the .dmc the window then exports.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/main_panels.h"
#include "app/main_window.h"
#include "app/window_title.h"
#include "export/conversion.h"
#include "source/open_audio_file.h"
#include "tests/app/app_harness.h"

namespace {

// The cases sit on both sides of the piece limit: 4081 bytes still fit one piece and 4082 need
// two; 8162 is exactly two full pieces and 8163 starts a third. Without a name the size is
// ignored, and a size of 0 is left out of the title.
TEST(WindowTitle, Texts) {
  struct Case {
    WindowTitleFacts facts;
    const char* title;
  } cases[] = {
      {{nullptr, 0, false}, "KIV"},
      {{nullptr, 2497, false}, "KIV"},
      {{"clap.wav", 2497, false}, "clap.wav - 2497 bytes - KIV"},
      {{"one.wav", 1, false}, "one.wav - 1 bytes - KIV"},
      {{"full.wav", 4081, false}, "full.wav - 4081 bytes - KIV"},
      {{"over.wav", 4082, false}, "over.wav - 4082 bytes in 2 pieces - KIV"},
      {{"two.wav", 8162, false}, "two.wav - 8162 bytes in 2 pieces - KIV"},
      {{"three.wav", 8163, false}, "three.wav - 8163 bytes in 3 pieces - KIV"},
      {{"huge.wav", 0, true}, "huge.wav - too long - KIV"},
      {{"empty.wav", 0, false}, "empty.wav - KIV"},
  };
  for (const Case& c : cases) {
    char title[128];
    format_window_title(c.facts, title, sizeof title);
    EXPECT_STREQ(title, c.title);
  }
  // Eight bytes hold seven characters and the terminator, so the cut text must still end properly.
  char small[8];
  format_window_title(WindowTitleFacts{"clap.wav", 2497, false}, small, sizeof small);
  EXPECT_STREQ(small, "clap.wa") << "cut to the buffer";
}

// Both kinds of slash separate directories, a bare name comes back whole, and a path ending in a
// separator gives an empty name.
TEST(WindowTitle, FileNameOfAPath) {
  EXPECT_STREQ(file_name_of("C:\\samples\\clap.wav"), "clap.wav");
  EXPECT_STREQ(file_name_of("Z:/tmp/a b/kick.wav"), "kick.wav");
  EXPECT_STREQ(file_name_of("snare.wav"), "snare.wav");
  EXPECT_STREQ(file_name_of("C:\\dir\\"), "");
}

// Reads the title back from the real window and sets its numbers against a .dmc exported at the
// same settings.
class TitleBar : public MainWindowTest {
 protected:
  std::string title() {
    char text[512] = {};
    GetWindowTextA(window_, text, sizeof text);
    return text;
  }
  // The size of the .dmc the window exports now.
  long exported_bytes() {
    // The answer for the file dialog has to be set before the command that asks for it.
    g_dialogs.answer = temp_dir() + "\\title.dmc";
    // The same name is used for each export, so an older file left in place could be measured when
    // the new export wrote nothing.
    DeleteFileA(g_dialogs.answer.c_str());
    command(kIdDmc);
    EXPECT_TRUE(pump_until([] { return export_worker == nullptr; }));
    EXPECT_EQ(export_result, nullptr);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // A missing file gives -1, which cannot equal a real byte count in the callers' comparisons.
    if (!GetFileAttributesExA(g_dialogs.answer.c_str(), GetFileExInfoStandard, &data)) return -1;
    return static_cast<long>(data.nFileSizeLow);
  }
  // The title's byte count and piece count (1 when it names none).
  void parse(const std::string& name, long* bytes, long* pieces) {
    *bytes = -1;
    *pieces = 1;
    // The results go out through pointers because ASSERT macros need a function returning void. A
    // failed one leaves this helper but not the calling test.
    const std::string text = title();
    ASSERT_EQ(text.rfind(name + " - ", 0), 0u) << text;
    ASSERT_EQ(text.substr(text.size() - 6), " - KIV") << text;
    // The 9 is the 3 characters of " - " after the name plus the 6 of " - KIV". "clap.wav - 2497
    // bytes - KIV" has 27 characters, so 27 - 8 - 9 leaves the 10 of "2497 bytes".
    const std::string middle = text.substr(name.size() + 3, text.size() - name.size() - 9);
    if (std::sscanf(middle.c_str(), "%ld bytes in %ld pieces", bytes, pieces) == 2) return;
    // The %15s catches trailing text: exactly one conversion means that nothing but the count and
    // "bytes" was there.
    char rest[16] = {};
    ASSERT_EQ(std::sscanf(middle.c_str(), "%ld bytes%15s", bytes, rest), 1) << text;
  }
};

TEST_F(TitleBar, NamesTheSourceAndTheSizeTheExportWrites) {
  EXPECT_EQ(title(), "KIV");
  ASSERT_TRUE(open_audio_file(write_tone("clap.wav", 44100, 1, 20000).c_str()));
  long bytes = 0, pieces = 0;
  parse("clap.wav", &bytes, &pieces);
  EXPECT_EQ(pieces, 1);
  EXPECT_EQ(bytes, exported_bytes());

  // The sliders that change the size change the title as they move.
  struct Step {
    int id;
    // Added to the slider's current value, so the two pitch steps together end 80 below the start.
    int delta;
  } steps[] = {{kIdEncode, -3}, {kIdPitch, 40}, {kIdPitch, -120}, {kIdAmp, 50}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.id);
    const ControlEntry entry = control_entry(s.id);
    const long before = bytes;
    panel_set_item_value(entry.panel, entry.index, entry.panel->items[entry.index].value + s.delta);
    // No messages are pumped after the slider moves, so the title must already be up to date when
    // panel_set_item_value returns.
    parse("clap.wav", &bytes, &pieces);
    if (s.id == kIdAmp) {
      EXPECT_EQ(bytes, before) << "amp does not change the length";
    } else {
      EXPECT_NE(bytes, before);
    }
    EXPECT_EQ(bytes, exported_bytes());
  }
}

TEST_F(TitleBar, PastOnePieceSaysHowMany) {
  // Three seconds at the fastest rate: about 12 KB, three pieces of 4081 bytes.
  ASSERT_TRUE(open_audio_file(write_tone("long.wav", 22050, 2, 66150).c_str()));
  long bytes = 0, pieces = 0;
  parse("long.wav", &bytes, &pieces);
  // Makes sure the title takes its "in N pieces" form, or the next check would prove little.
  ASSERT_GT(bytes, 4081);
  // Rounds up: 4081 bytes give 8161 / 4081 = 1, and 4082 give 8162 / 4081 = 2.
  EXPECT_EQ(pieces, (bytes + 4080) / 4081);
  EXPECT_EQ(bytes, exported_bytes());
  // Another source replaces the name.
  ASSERT_TRUE(open_audio_file(write_tone("hat.wav", 44100, 1, 300).c_str()));
  parse("hat.wav", &bytes, &pieces);
  EXPECT_EQ(pieces, 1);
  EXPECT_EQ(bytes, exported_bytes());
}

}  // namespace
