#pragma once
// The main window's title: the source's file name and the .dmc size that the
// current settings give, so the cost of a setting is seen while it is dragged.
#include <cstddef>
#include <cstdint>

// What the title shows. With no source it is "KIV"; a stream longer than one ROM
// piece also gives the number of pieces it is cut into.
struct WindowTitleFacts {
  const char* source_name;  // file name without its folder; none: no source
  int64_t dmc_bytes;        // 0 when there is nothing to render
  bool too_long;            // the rendering would pass the engine's limit
};

// "clap.wav - 2497 bytes - KIV", "long.wav - 9000 bytes in 3 pieces - KIV",
// "huge.wav - too long - KIV", "KIV".
void format_window_title(const WindowTitleFacts& facts, char* out, size_t capacity);
// The file name part of a path (after its last '\' or '/').
const char* file_name_of(const char* path);
// The facts of the current source at the controls' settings, and the main window's
// title set from them (when it changed).
WindowTitleFacts current_title_facts();
void update_window_title();
