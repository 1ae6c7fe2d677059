// The wave panel in a real main window: Ctrl+W, the window as before while it is
// hidden, the source's waveform read back from the screen for a known square wave,
// the modelled output inside the span only, the handles' columns, their keys and
// clamping, the span in the title and the export, and the zoom.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/main_panels.h"
#include "app/main_window.h"
#include "app/shortcuts.h"
#include "app/wave_panel.h"
#include "draw/palette.h"
#include "export/conversion.h"
#include "export/conversion_job.h"
#include "shell/window_scale.h"
#include "source/open_audio_file.h"
#include "source/source_file.h"
#include "tests/app/app_harness.h"
#include "tests/support/wav_builder.h"

namespace {

// Palette entries the picture is drawn with (see wave_panel.cpp), read back here.
const COLORREF kBackground = palette_colour(18);
const COLORREF kSourceInk = palette_colour(24);
const COLORREF kOutputInk = palette_colour(9);
const COLORREF kDimOutputInk = palette_colour(8);
const COLORREF kHandleInk = palette_colour(29);

constexpr int kFrames = 44100;

// Left channel a square of +-24000, right one of +-8000 in phase: mixed +-16000.
// 100 Hz: every column of 265 frames holds an edge.
std::string write_square(const std::string& name) {
  std::vector<int16_t> samples(2 * kFrames);
  for (int i = 0; i < kFrames; ++i) {
    const bool high = (i / 220) % 2 == 0;
    samples[2 * i] = static_cast<int16_t>(high ? 24000 : -24000);
    samples[2 * i + 1] = static_cast<int16_t>(high ? 8000 : -8000);
  }
  WavFormat format;
  format.channels = 2;
  return write_file(name, wav_simple(format, wav_pcm16(samples)));
}

class WavePanel : public MainWindowTest {
 protected:
  void TearDown() override {
    set_key_state(VK_CONTROL, false);
    MainWindowTest::TearDown();
  }
  // Ctrl+W as the message loop's filter sees it.
  bool ctrl_w(bool control = true, bool repeat = false) {
    set_key_state(VK_CONTROL, control);
    MSG msg{};
    msg.hwnd = GetFocus() ? GetFocus() : window_;
    msg.message = WM_KEYDOWN;
    msg.wParam = 'W';
    msg.lParam = repeat ? (1 << 30) | 1 : 1;
    const bool taken = shortcut_key_filter(nullptr, &msg);
    set_key_state(VK_CONTROL, false);
    pump();
    return taken;
  }
  void show_and_wait() {
    if (!wave_panel_shown()) {
      ASSERT_TRUE(ctrl_w());
    }
    ASSERT_TRUE(pump_until([] { return wave_has_source_summary() && wave_overlay_current(); }));
  }
  SIZE client() {
    RECT r;
    GetClientRect(window_, &r);
    return SIZE{r.right, r.bottom};
  }
  // The track's top-left on the client area, device pixels.
  POINT track_origin() {
    const int s = toolkit_scale();
    return POINT{(4 + kWaveTrack.left) * s, (kWavePanelTop + kWaveTrack.top) * s};
  }
  PanelItem& handle(int index) { return g_wave_panel.items[index]; }
  void focus_handle(int index) {
    SetFocus(g_wave_panel.hwnd);
    g_wave_panel.focus_item = index;
  }
  void key(int vk) {
    SendMessageA(g_wave_panel.hwnd, WM_KEYDOWN, vk, 1);
    pump();
  }
};

TEST_F(WavePanel, CtrlWShowsAndHidesItAndTheWindowIsAsBeforeWhileHidden) {
  ASSERT_TRUE(open_audio_file(write_square("square.wav").c_str()));
  pump();
  const ClientPixels before = grab_client(window_);
  ASSERT_EQ(before.width, 182);
  ASSERT_EQ(before.height, 298);

  EXPECT_FALSE(ctrl_w(false)) << "W alone is a plain key";
  EXPECT_FALSE(wave_panel_shown());
  EXPECT_TRUE(ctrl_w(true, true)) << "a repeat is taken";
  EXPECT_FALSE(wave_panel_shown()) << "and does nothing";
  EXPECT_TRUE(ctrl_w());
  EXPECT_TRUE(wave_panel_shown());
  EXPECT_TRUE(IsWindowVisible(g_wave_panel.hwnd));
  EXPECT_EQ(client().cx, 182);
  EXPECT_EQ(client().cy, kMainClientHeightWithWave);
  ASSERT_TRUE(pump_until([] { return wave_has_source_summary() && wave_overlay_current(); }));

  EXPECT_TRUE(ctrl_w());
  EXPECT_FALSE(wave_panel_shown());
  EXPECT_FALSE(IsWindowVisible(g_wave_panel.hwnd));
  const ClientPixels after = grab_client(window_);
  ASSERT_EQ(after.width, 182);
  ASSERT_EQ(after.height, 298);
  int different = 0;
  for (size_t i = 0; i < before.pixels.size(); ++i) different += before.pixels[i] != after.pixels[i];
  EXPECT_EQ(different, 0) << "pixels changed by showing and hiding the panel";

  // Disabled while an export runs, as the zoom is.
  EnableWindow(window_, FALSE);
  EXPECT_FALSE(ctrl_w());
  EnableWindow(window_, TRUE);
  EXPECT_FALSE(wave_panel_shown());
}

TEST_F(WavePanel, SquareWaveFillsTheRowsOfItsMixedAmplitude) {
  ASSERT_TRUE(open_audio_file(write_square("square.wav").c_str()));
  // Amp 0: the output lies on the centre row and leaves the source's edges bare.
  const ControlEntry amp = control_entry(kIdAmp);
  panel_set_item_value(amp.panel, amp.index, 0);
  show_and_wait();
  const ClientPixels shot = grab_client(window_);
  const POINT o = track_origin();
  // +-16000 of 32767.5 on rows 0..51: rows 12.95 and 38.05 from the top.
  const double top = (32767.5 - 16000) / 65535 * (kWaveRows - 1);
  const double bottom = (32767.5 + 16000) / 65535 * (kWaveRows - 1);
  int checked = 0;
  for (int c = 0; c < kWaveColumns; ++c) {
    int first = -1, last = -1;
    for (int r = 0; r < kWaveRows; ++r) {
      if (shot.at(o.x + c, o.y + r) == kSourceInk) {
        if (first < 0) first = r;
        last = r;
      }
    }
    // The handles' lines cover the first and the last column.
    if (c == 0 || c == kWaveColumns - 1) continue;
    ASSERT_GE(first, 0) << "column " << c;
    EXPECT_NEAR(first, top, 1.0) << "column " << c;
    EXPECT_NEAR(last, bottom, 1.0) << "column " << c;
    // Below the handles' grips (four columns at the top of each end).
    if (c >= 4 && c < kWaveColumns - 4) {
      EXPECT_EQ(shot.at(o.x + c, o.y + 0), kBackground) << "above the wave, column " << c;
    }
    EXPECT_EQ(shot.at(o.x + c, o.y + kWaveRows - 1), kBackground) << "below it, column " << c;
    ++checked;
  }
  EXPECT_EQ(checked, kWaveColumns - 2);
}

TEST_F(WavePanel, HandlesSitOnTheirColumnsMoveByKeysAndStayInOrder) {
  ASSERT_TRUE(open_audio_file(write_square("square.wav").c_str()));
  show_and_wait();
  const int step = (kFrames + kWaveColumns - 1) / kWaveColumns;  // a column of frames
  EXPECT_EQ(handle(kWaveStartItem).value, 0);
  EXPECT_EQ(handle(kWaveEndItem).value, kFrames);
  EXPECT_EQ(handle(kWaveStartItem).step, step);

  const auto column_of = [](int frames) {
    return static_cast<int>((2LL * frames * (kWaveColumns - 1) + kFrames) / (2LL * kFrames));
  };
  struct Move {
    int item, key, value;
  } moves[] = {
      {kWaveStartItem, VK_RIGHT, step},
      {kWaveStartItem, VK_PRIOR, 11 * step},
      {kWaveEndItem, VK_LEFT, kFrames - step},
      {kWaveEndItem, VK_NEXT, kFrames - 11 * step},
      {kWaveStartItem, VK_END, kFrames - 11 * step - 1},  // stops a frame before the end
      {kWaveEndItem, VK_HOME, kFrames - 11 * step},       // and the end a frame after it
      {kWaveStartItem, VK_HOME, 0},
      {kWaveEndItem, VK_DELETE, kFrames},
      {kWaveStartItem, VK_PRIOR, 10 * step},
  };
  for (const Move& m : moves) {
    SCOPED_TRACE(m.key);
    focus_handle(m.item);
    key(m.key);
    EXPECT_EQ(handle(m.item).value, m.value);
    int first = 0, end = 0;
    const RenderParams params = params_from_controls();
    first = params.span_first;
    end = params.span_end;
    EXPECT_EQ(first, handle(kWaveStartItem).value);
    EXPECT_EQ(end, handle(kWaveEndItem).value);
    ASSERT_TRUE(pump_until([] { return wave_overlay_current(); }));
    // Each handle's line on its column over the whole track height.
    const ClientPixels shot = grab_client(window_);
    const POINT o = track_origin();
    // On one column the end's line is drawn over the start's.
    const bool together = column_of(handle(kWaveStartItem).value) == column_of(handle(kWaveEndItem).value);
    for (int item : together ? std::vector<int>{kWaveEndItem} : std::vector<int>{kWaveStartItem, kWaveEndItem}) {
      const int column = column_of(handle(item).value);
      EXPECT_EQ(shot.at(o.x + column, o.y + kWaveRows / 2 + 3),
                g_wave_panel.focus_item == item ? palette_colour(15) : kHandleInk)
          << "item " << item << " column " << column;
    }
  }
  // The output overlay is bright in the span and dim outside it.
  const ClientPixels shot = grab_client(window_);
  const POINT o = track_origin();
  int bright_outside = 0, bright_inside = 0;
  const int from = column_of(handle(kWaveStartItem).value), to = column_of(handle(kWaveEndItem).value);
  for (int c = 0; c < kWaveColumns; ++c) {
    for (int r = 0; r < kWaveRows; ++r) {
      const COLORREF p = shot.at(o.x + c, o.y + r);
      if (p == kOutputInk) (c > from && c < to ? bright_inside : bright_outside)++;
      if (p == kDimOutputInk && c > from + 2 && c < to - 2) ADD_FAILURE() << "dim output in the span at " << c;
    }
  }
  EXPECT_GT(bright_inside, 0);
  EXPECT_EQ(bright_outside, 0);
}

// Rows the bright output ink covers, summed over the columns.
int output_rows(const ClientPixels& shot, POINT o) {
  int rows = 0;
  for (int c = 0; c < kWaveColumns; ++c)
    for (int r = 0; r < kWaveRows; ++r) rows += shot.at(o.x + c, o.y + r) == kOutputInk;
  return rows;
}

TEST_F(WavePanel, TheOverlayIsTheOneOfTheLatestSettings) {
  ASSERT_TRUE(open_audio_file(write_square("latest.wav").c_str()));
  const ControlEntry amp = control_entry(kIdAmp);
  panel_set_item_value(amp.panel, amp.index, 0);
  show_and_wait();
  const int silent = output_rows(grab_client(window_), track_origin());
  // Steps in a row without waiting: each asks again, only the last one's picture stays.
  for (int value : {50, 100, 150, 0, 300, 25}) panel_set_item_value(amp.panel, amp.index, value);
  ASSERT_TRUE(pump_until([] { return wave_overlay_current(); }));
  const int quiet = output_rows(grab_client(window_), track_origin());
  panel_set_item_value(amp.panel, amp.index, 0);
  ASSERT_TRUE(pump_until([] { return wave_overlay_current(); }));
  EXPECT_EQ(output_rows(grab_client(window_), track_origin()), silent) << "amp 0 draws as it did";
  panel_set_item_value(amp.panel, amp.index, 300);
  ASSERT_TRUE(pump_until([] { return wave_overlay_current(); }));
  const int loud = output_rows(grab_client(window_), track_origin());
  EXPECT_GT(quiet, silent);
  EXPECT_GT(loud, quiet) << "amp 300 swings wider than amp 25";
  panel_set_item_value(amp.panel, amp.index, 25);
  ASSERT_TRUE(pump_until([] { return wave_overlay_current(); }));
  EXPECT_EQ(output_rows(grab_client(window_), track_origin()), quiet) << "after the burst, the picture of amp 25 alone";
  // The output model's box: off, the levels are drawn without the analog filter.
  const ControlEntry model = control_entry(kIdModelOutput);
  SendMessageA(
      model.panel->hwnd, WM_LBUTTONDOWN, 0,
      MAKELPARAM(model.panel->items[model.index].bounds.left + 2, model.panel->items[model.index].bounds.top + 4));
  ASSERT_FALSE(control_checked(kIdModelOutput));
  EXPECT_FALSE(wave_overlay_current()) << "asked again";
  ASSERT_TRUE(pump_until([] { return wave_overlay_current(); }));
}

TEST_F(WavePanel, TheSpanIsWhatTheTitleCountsAndTheExportWrites) {
  const std::string path = write_square("span.wav");
  ASSERT_TRUE(open_audio_file(path.c_str()));
  show_and_wait();
  focus_handle(kWaveStartItem);
  for (int i = 0; i < 3; ++i) key(VK_PRIOR);
  focus_handle(kWaveEndItem);
  key(VK_NEXT);
  const int first = handle(kWaveStartItem).value, end = handle(kWaveEndItem).value;
  ASSERT_GT(first, 0);
  ASSERT_LT(end, kFrames);

  g_dialogs.answer = temp_dir() + "\\span_window.dmc";
  DeleteFileA(g_dialogs.answer.c_str());
  command(kIdDmc);
  ASSERT_TRUE(pump_until([] { return export_worker == nullptr; }));
  ASSERT_EQ(export_result, nullptr);

  // The same source cut by the job's own span.
  SourceFile own{};
  source_init_slot(&own);
  ASSERT_TRUE(source_open(&own, path.c_str()));
  ConversionCounters counters{};
  ConversionJob job{&own, render_params_defaults(), true, kRomOptionsDefaults, &counters};
  job.params.span_first = first;
  job.params.span_end = end;
  const std::string expected = temp_dir() + "\\span_job.dmc";
  ASSERT_EQ(run_conversion_job(job, expected.c_str(), kRenderDmc), nullptr);
  source_release(&own);

  const auto read = [](const std::string& name) {
    std::vector<char> bytes;
    FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) return bytes;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    return bytes;
  };
  const std::vector<char> window_bytes = read(g_dialogs.answer), job_bytes = read(expected);
  ASSERT_FALSE(job_bytes.empty());
  EXPECT_EQ(window_bytes, job_bytes);
  char title[128];
  GetWindowTextA(window_, title, sizeof title);
  EXPECT_EQ(std::string(title), "span.wav - " + std::to_string(job_bytes.size()) + " bytes - KIV");

  // A new source spans itself whole again.
  ASSERT_TRUE(open_audio_file(write_tone("whole.wav", 22050, 1, 5000).c_str()));
  EXPECT_EQ(handle(kWaveStartItem).value, 0);
  EXPECT_EQ(handle(kWaveEndItem).value, 5000);
  const RenderParams params = params_from_controls();
  EXPECT_EQ(params.span_first, 0);
  EXPECT_EQ(params.span_end, 5000);
}

TEST_F(WavePanel, FollowsTheZoom) {
  ASSERT_TRUE(open_audio_file(write_square("zoom.wav").c_str()));
  focus_handle(kWaveStartItem);
  show_and_wait();
  focus_handle(kWaveStartItem);
  key(VK_PRIOR);
  ASSERT_TRUE(pump_until([] { return wave_overlay_current(); }));
  const ClientPixels one = grab_client(window_);
  // What the shell's zoom does: the toolkit's scale, then the window's client size.
  toolkit_set_scale(2);
  window_fit_client(window_, 2 * 182, 2 * kMainClientHeightWithWave);
  pump();
  const ClientPixels two = grab_client(window_);
  ASSERT_EQ(two.width, 364);
  ASSERT_EQ(two.height, 2 * kMainClientHeightWithWave);
  RECT panel;
  GetWindowRect(g_wave_panel.hwnd, &panel);
  EXPECT_EQ(panel.right - panel.left, 2 * 174);
  EXPECT_EQ(panel.bottom - panel.top, 2 * kWavePanelHeight);
  int different = 0;
  for (int y = kWavePanelTop; y < kMainClientHeightWithWave; ++y) {
    for (int x = 0; x < 182; ++x) {
      const COLORREF p = one.at(x, y);
      for (int d = 0; d < 4; ++d) different += two.at(2 * x + d % 2, 2 * y + d / 2) != p;
    }
  }
  EXPECT_EQ(different, 0) << "every pixel of the panel doubled";
  // Hidden at scale 2, the window is the default's double.
  ASSERT_TRUE(ctrl_w());
  EXPECT_EQ(client().cx, 364);
  EXPECT_EQ(client().cy, 596);
}

}  // namespace

namespace {

// The columns of the track that hold ink of a colour, read back from the screen.
std::vector<int> columns_with(const ClientPixels& pixels, COLORREF ink) {
  std::vector<int> found;
  for (int c = 0; c < kWaveColumns; ++c) {
    int n = 0;
    for (int y = kWavePanelTop + kWaveTrack.top; y < kWavePanelTop + kWaveTrack.bottom; ++y)
      n += pixels.at(4 + kWaveTrack.left + c, y) == ink;
    if (n == kWaveRows) found.push_back(c);
  }
  return found;
}

TEST_F(WavePanel, APlayheadFollowsThePreviewAndGoesWithIt) {
  ASSERT_TRUE(open_audio_file(write_tone("playhead.wav", 44100, 1, 5 * 44100).c_str()));
  show_and_wait();
  const COLORREF ink = palette_colour(15);
  EXPECT_TRUE(columns_with(grab_client(window_), ink).empty()) << "no playhead before a preview";
  command(kIdPlay);
  ASSERT_EQ(main_window_state(), MainWindowState::Previewing);
  ASSERT_TRUE(pump_until([] { return wave_playhead_column() > 2; }, 20000)) << "the playhead does not move";
  const int first = wave_playhead_column();
  const std::vector<int> drawn = columns_with(grab_client(window_), ink);
  ASSERT_EQ(drawn.size(), 1u) << "one line across the track";
  EXPECT_NEAR(drawn[0], wave_playhead_column(), 1);
  ASSERT_TRUE(pump_until([first] { return wave_playhead_column() > first; }, 20000)) << "and it goes on";
  command(kIdPlay);  // stop
  pump();
  EXPECT_EQ(wave_playhead_column(), -1);
  EXPECT_TRUE(columns_with(grab_client(window_), ink).empty()) << "the line goes with the preview";
}

TEST_F(WavePanel, ABusySignShowsWhileThePictureIsMade) {
  ASSERT_TRUE(open_audio_file(write_square("busy.wav").c_str()));
  show_and_wait();
  EXPECT_FALSE(wave_busy());
  // Read straight from the panel, without running the queue: the finished picture
  // must not arrive between the paint and the look.
  auto busy_ink = [] {
    UpdateWindow(g_wave_panel.hwnd);
    HDC dc = GetDC(g_wave_panel.hwnd);
    const COLORREF ink = palette_colour(8);
    int n = 0;
    for (int y = kWaveTrack.top; y < kWaveTrack.top + 9; ++y)
      for (int x = kWaveTrack.right - 60; x < kWaveTrack.right; ++x) n += GetPixel(dc, x, y) == ink;
    ReleaseDC(g_wave_panel.hwnd, dc);
    return n;
  };
  const int resting = busy_ink();
  const ControlEntry pitch = control_entry(kIdPitch);
  panel_set_item_value(pitch.panel, pitch.index, 100);
  EXPECT_TRUE(wave_busy()) << "a new overlay is asked for";
  EXPECT_GT(busy_ink(), resting + 20) << "its sign is drawn";
  ASSERT_TRUE(pump_until([] { return wave_overlay_current(); }));
  EXPECT_FALSE(wave_busy());
  EXPECT_EQ(busy_ink(), resting) << "and gone with the picture";
}

}  // namespace
