// The picture is drawn once into two cached bitmaps whenever a summary arrives
// (bright for the span, dimmed for the rest); painting only copies them, so
// dragging a handle or a slider never waits for drawing or rendering.
#include "app/wave_panel.h"

#include "app/app_descriptor.h"
#include "app/dmc_source.h"
#include "app/main_layout.h"
#include "app/main_panels.h"
#include "app/rom_panel.h"
#include "app/wave_worker.h"
#include "app/window_title.h"
#include "draw/palette.h"
#include "draw/primitives.h"
#include "playback/preview.h"
#include "shell/window_scale.h"
#include "source/source_file.h"

Panel g_wave_panel;

namespace {

// Palette indexes of the picture: the span, and the dimmed rest.
struct WaveInk {
  int background, centre, source, output;
};
constexpr WaveInk kBrightInk = {18, 10, 24, 9};
constexpr WaveInk kDimInk = {3, 4, 1, 8};

// What the panel knows about the current source and its pictures. Two numbers tell fresh results
// from stale ones: source_id changes with each new source, generation with each request to the
// worker. The overlay is up to date only while shown_generation equals generation.
struct WaveView {
  bool created;
  bool shown;
  int32_t frames;  // of the current source; 0 without one
  int32_t span_first, span_end;
  bool dmc;  // the source is a .dmc: its rendering only, no span
  uint32_t source_id;
  uint32_t generation;        // of the latest overlay asked for
  uint32_t shown_generation;  // of the overlay in the picture
  bool has_source;
  bool has_output;
  WaveColumns source;
  WaveColumns output;
  HBITMAP bright, dim;
  // The preview's time line, taken when it starts: output sample k plays source
  // frame first + k * span / total (a .dmc's samples are the line itself).
  int64_t play_first, play_span, play_total;
  int playhead = -1;  // the column drawn, -1 for none
};

WaveView g_view = {};
constexpr int kPlayheadInk = 15;
constexpr int kBusyInk = 8;
constexpr char kBusyText[] = "rendering";

// Draws the upper or lower edge of the columns as a connected line. Each column is filled from the
// previous column's row to its own, so a steep step leaves no hole: row 10 followed by row 20
// fills rows 10 to 20 in the second column. An empty column resets previous, so the line is not
// drawn across a gap.
void draw_envelope(HDC dc, const WaveColumns& columns, bool top, int ink) {
  int previous = -1;
  for (int c = 0; c < kWaveColumns; ++c) {
    if (!columns.has[c]) {
      previous = -1;
      continue;
    }
    const int row = wave_row(top ? columns.high[c] : columns.low[c]);
    const int from = previous < 0 ? row : (previous < row ? previous : row);
    const int to = previous < 0 ? row : (previous > row ? previous : row);
    fill_rect(dc, c, from, c + 1, to + 1, ink);
    previous = row;
  }
}

// Later layers cover earlier ones: background, centre line, source bars, then the output's two
// edges on top.
void draw_picture(HDC dc, const WaveInk& ink) {
  fill_rect(dc, 0, 0, kWaveColumns, kWaveRows, ink.background);
  const int centre = wave_row(0);
  fill_rect(dc, 0, centre, kWaveColumns, centre + 1, ink.centre);
  if (g_view.has_source) {
    for (int c = 0; c < kWaveColumns; ++c) {
      if (!g_view.source.has[c]) continue;
      fill_rect(dc, c, wave_row(g_view.source.high[c]), c + 1, wave_row(g_view.source.low[c]) + 1, ink.source);
    }
  }
  if (g_view.has_output) {
    draw_envelope(dc, g_view.output, true, ink.output);
    draw_envelope(dc, g_view.output, false, ink.output);
  }
}

// Draws the same picture twice, once in each set of inks. The bitmaps are made on the first call
// and reused afterwards. They are made compatible with the screen's DC, because a new memory DC
// holds a monochrome bitmap and would yield monochrome ones.
void redraw_cache() {
  HDC screen = GetDC(nullptr);
  if (!g_view.bright) g_view.bright = CreateCompatibleBitmap(screen, kWaveColumns, kWaveRows);
  if (!g_view.dim) g_view.dim = CreateCompatibleBitmap(screen, kWaveColumns, kWaveRows);
  HDC mem = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  if (!mem) return;
  const struct {
    HBITMAP bitmap;
    const WaveInk& ink;
  } layers[] = {{g_view.bright, kBrightInk}, {g_view.dim, kDimInk}};
  for (const auto& layer : layers) {
    if (!layer.bitmap) continue;
    HGDIOBJ old = SelectObject(mem, layer.bitmap);
    draw_picture(mem, layer.ink);
    // The old bitmap goes back in before the DC is deleted, since a bitmap can be selected into
    // only one DC at a time and paint_wave selects these into its own.
    SelectObject(mem, old);
  }
  DeleteDC(mem);
  panel_invalidate_item(&g_wave_panel, kWaveAreaItem);
}

// The column range is the same in the bitmap and on the track, so pieces copied side by side join
// exactly. An empty range is skipped, as when a handle rests at the track's edge.
void blit(HDC dc, HDC mem, HBITMAP bitmap, int from, int to) {
  if (!bitmap || to <= from) return;
  HGDIOBJ old = SelectObject(mem, bitmap);
  BitBlt(dc, kWaveTrack.left + from, kWaveTrack.top, to - from, kWaveRows, mem, from, 0, SRCCOPY);
  SelectObject(mem, old);
}

void paint_wave(const Panel* panel, int index, HDC dc) {
  const PanelRect& b = panel->items[index].bounds;
  RECT box{b.left, b.top, b.right, b.bottom};
  draw_inset_box(dc, &box);
  if (!g_view.bright || !g_view.dim) {
    fill_rect(dc, kWaveTrack.left, kWaveTrack.top, kWaveTrack.right, kWaveTrack.bottom, kDimInk.background);
    return;
  }
  HDC mem = CreateCompatibleDC(dc);
  if (!mem) return;
  // The handles' positions cut the picture into three pieces. With first 40 and last 100, columns
  // 0..39 come from the dim bitmap, 40..100 from the bright one and 101..165 from the dim one.
  const int first = handle_x(&panel->items[kWaveStartItem]) - kWaveTrack.left;
  const int last = handle_x(&panel->items[kWaveEndItem]) - kWaveTrack.left;
  blit(dc, mem, g_view.dim, 0, first);
  blit(dc, mem, g_view.bright, first, last + 1);
  blit(dc, mem, g_view.dim, last + 1, kWaveColumns);
  DeleteDC(mem);
  // The playhead is drawn over the copy and not into the bitmaps, so moving it needs a repaint but
  // no redraw_cache.
  if (g_view.playhead >= 0) {
    const int x = kWaveTrack.left + g_view.playhead;
    fill_rect(dc, x, kWaveTrack.top, x + 1, kWaveTrack.bottom, kPlayheadInk);
  }
  // The letters start two rows below the cell's top: one row inside the track.
  if (wave_busy())
    draw_text(dc, kWaveTrack.right - 2, kWaveTrack.top - 1, kBusyText, palette_colour(kBusyInk), TA_RIGHT);
}

void set_handle(int index, int max, int value, int default_value, bool enabled) {
  PanelItem* item = &g_wave_panel.items[index];
  // One step is about one column, rounded up so that it is never 0 for a positive max: 1000 frames
  // over 166 columns give 6 with a remainder, so 7.
  const int step = max / kWaveColumns + (max % kWaveColumns != 0 ? 1 : 0);
  panel_set_item_range(&g_wave_panel, index, 0, max, default_value, step);
  item->value = value;
  panel_set_item_flags(&g_wave_panel, index, ItemDisabled, !enabled);
  panel_invalidate_item(&g_wave_panel, index);
}

// The handles show the span; without a source they rest at the two ends.
void span_to_handles() {
  if (!g_view.created) return;
  const bool source = g_view.frames > 0;
  // Without a source the range is 0..1, which keeps the two disabled handles at opposite ends.
  const int max = source ? g_view.frames : 1;
  set_handle(kWaveStartItem, max, source ? g_view.span_first : 0, 0, source);
  set_handle(kWaveEndItem, max, source ? g_view.span_end : max, max, source);
}

// Only a call that finds start below end records the span. With the end at 500, a start pushed to
// 600 is put back to 499 and the call returns with the recorded span untouched.
void wave_notify(Panel* panel, int index, int code) {
  if (code != NotifyChange || (index != kWaveStartItem && index != kWaveEndItem)) return;
  PanelItem& start = panel->items[kWaveStartItem];
  PanelItem& end = panel->items[kWaveEndItem];
  // The span keeps at least one frame: a handle pushed past the other stops there.
  if (start.value >= end.value) {
    if (index == kWaveStartItem) {
      panel_set_item_value(panel, kWaveStartItem, end.value - 1);
    } else {
      panel_set_item_value(panel, kWaveEndItem, start.value + 1);
    }
    return;
  }
  // The span is stored before main_settings_changed is called, so wave_span already gives the new
  // values to whatever asks from there on.
  g_view.span_first = start.value;
  g_view.span_end = end.value;
  panel_invalidate_item(panel, kWaveAreaItem);
  main_settings_changed();
}

// Items are added in the order of kWaveAreaItem, kWaveStartItem and kWaveEndItem; the rest of the
// code finds them by those fixed indexes, so a new item belongs after them. The picture's item is
// one unit larger than the track on each side.
void create_panel() {
  Panel* panel = &g_wave_panel;
  panel->framed = true;
  panel->paint_custom = paint_wave;
  panel_create(panel, g_main_window, kWavePanelId, 4, kWavePanelTop, 174, kWavePanelHeight, wave_notify);
  panel_add_item(panel, ItemCustom, 0, kWaveTrack.left - 1, kWaveTrack.top - 1, kWaveTrack.right + 1,
                 kWaveTrack.bottom + 1, "");
  for (int handle = 0; handle < 2; ++handle) {
    const int index =
        panel_add_item(panel, ItemHandle, 0, kWaveTrack.left, kWaveTrack.top, kWaveTrack.right, kWaveTrack.bottom, "");
    panel_set_item_content(panel, index, kWaveTrack.left, kWaveTrack.top, kWaveTrack.right, kWaveTrack.bottom);
  }
  // Set before span_to_handles, which does nothing until the panel is marked as created.
  g_view.created = true;
  span_to_handles();
}

}  // namespace

bool wave_panel_shown() { return g_view.shown; }

// The shown flag changes before the later calls because wave_settings_changed asks for nothing
// while the panel is hidden. Changes made in that time are caught up by the request at the end.
void wave_panel_toggle() {
  if (!g_main_window) return;
  if (!g_view.created) create_panel();
  if (!g_wave_panel.hwnd) return;
  g_view.shown = !g_view.shown;
  // The focus moves to the main window before the panel is hidden, so keys do not keep going to a
  // window nobody sees.
  if (!g_view.shown && GetFocus() == g_wave_panel.hwnd) SetFocus(g_main_window);
  ShowWindow(g_wave_panel.hwnd, g_view.shown ? SW_SHOW : SW_HIDE);
  main_window_fit();
  if (g_view.shown) {
    // The first showing has no bitmaps yet; this makes them with whatever summaries exist, at
    // first just the background and centre line.
    if (!g_view.bright) redraw_cache();
    wave_settings_changed();
  }
}

void wave_span(int32_t* first, int32_t* end) {
  *first = g_view.frames > 0 ? g_view.span_first : 0;
  *end = g_view.frames > 0 ? g_view.span_end : -1;
}

// The new source_id makes a late summary of the previous source fail its check in
// wave_results_arrived. Both has flags are cleared before the redraw, so the old waveform leaves
// the picture at once. While hidden, no request goes out; the next showing sends it.
void wave_source_changed() {
  const SourceFile* source = current_source();
  ++g_view.source_id;
  g_view.dmc = dmc_source_is_open();
  g_view.frames = source->channels > 0 ? source->sample_count / source->channels : 0;
  g_view.span_first = 0;
  g_view.span_end = g_view.frames;
  g_view.has_source = false;
  g_view.has_output = false;
  span_to_handles();
  if (g_view.bright) redraw_cache();
  wave_settings_changed();
}

// The path is only lent to the request: wave_worker_request copies its text before returning. ROM
// options are filled in just for a source that is not a .dmc.
void wave_settings_changed() {
  if (!g_view.shown || (g_view.frames <= 0 && !g_view.dmc)) return;
  WaveRequest request;
  request.dmc = g_view.dmc;
  request.path = g_view.dmc ? dmc_source_path() : current_source()->path;
  request.source_id = g_view.source_id;
  request.params = params_from_controls();
  request.model_output = control_checked(kIdModelOutput);
  if (!g_view.dmc) request.rom = rom_options_from_controls();
  const bool was_busy = wave_busy();
  g_view.generation = wave_worker_request(g_main_window, request);
  // The sign appears once; a drag that keeps asking does not repaint the picture a step.
  if (g_view.created && !was_busy && wave_busy()) panel_invalidate_item(&g_wave_panel, kWaveAreaItem);
}

// The message carries only a kind; the data is copied from the worker's slot if its number still
// matches. A message about an older source or older settings finds no match and leaves the picture
// as it is.
void wave_results_arrived(WPARAM kind) {
  if (kind == 0) {
    if (!wave_worker_source_result(g_view.source_id, &g_view.source)) return;
    g_view.has_source = true;
  } else {
    if (!wave_worker_output_result(g_view.generation, &g_view.output)) return;
    g_view.has_output = true;
    g_view.shown_generation = g_view.generation;
  }
  redraw_cache();
}

// The worker is stopped first, which waits for its thread to end. A MSG_WAVE_READY still in the
// queue then finds no result, because the worker no longer counts as started. Clearing the record
// also lets a later toggle create the panel again.
void wave_panel_destroyed() {
  wave_worker_stop();
  if (g_view.bright) DeleteObject(g_view.bright);
  if (g_view.dim) DeleteObject(g_view.dim);
  g_view = WaveView{};
  g_view.playhead = -1;
}

bool wave_busy() {
  if (!g_view.shown || (g_view.frames <= 0 && !g_view.dmc)) return false;
  // A .dmc has no source summary to wait for. has_output is tested as well as the numbers because
  // a new source clears it, and while no request has followed the two generations may still be
  // equal.
  return (!g_view.dmc && !g_view.has_source) || !g_view.has_output || g_view.shown_generation != g_view.generation;
}

// The time line is copied when playing starts, so later changes of the span or settings do not
// move the line under a running preview. The first step is taken here instead of waiting 40 ms for
// the timer.
void wave_preview_playing(bool playing) {
  if (!g_main_window) return;
  if (playing) {
    g_view.play_first = g_preview_state.first_frame;
    g_view.play_span = g_preview_state.frames;
    g_view.play_total = g_preview_state.total_out;
    SetTimer(g_main_window, kPlayheadTimer, 40, nullptr);
    wave_playhead_tick();
    return;
  }
  KillTimer(g_main_window, kPlayheadTimer);
  if (g_view.playhead >= 0 && g_view.created) panel_invalidate_item(&g_wave_panel, kWaveAreaItem);
  g_view.playhead = -1;
}

// With play_first 1000, play_span 500 and play_total 2000, 1000 samples played mean source frame
// 1250; of 2000 frames that is column 103. A count past the end stays on the last sample, and a
// negative count removes the line.
void wave_playhead_tick() {
  const int64_t played = preview_frames_played();
  int column = -1;
  if (played >= 0 && g_view.play_total > 0) {
    const int64_t k = played < g_view.play_total ? played : g_view.play_total - 1;
    if (g_view.dmc) {
      column = wave_column_of(k, g_view.play_total);
    } else if (g_view.frames > 0) {
      column = wave_column_of(g_view.play_first + k * g_view.play_span / g_view.play_total, g_view.frames);
    }
  }
  // Many ticks fall in the same column; they end here without a repaint.
  if (column == g_view.playhead) return;
  g_view.playhead = column;
  if (g_view.created && g_view.shown) panel_invalidate_item(&g_wave_panel, kWaveAreaItem);
}

int wave_playhead_column() { return g_view.playhead; }

bool wave_has_source_summary() { return g_view.has_source; }
bool wave_overlay_current() { return g_view.has_output && g_view.shown_generation == g_view.generation; }
