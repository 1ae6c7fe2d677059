// The title is worked out from the bit count alone (render_setup does no
// rendering), so it is cheap enough to follow every step of a slider drag.
#include "app/window_title.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "app/dmc_source.h"
#include "app/main_panels.h"
#include "app/rom_panel.h"
#include "export/rom_export.h"
#include "engine/render_setup.h"
#include "export/rom_layout.h"
#include "source/source_file.h"

namespace {
constexpr char kProgramTitle[] = "KIV";
}  // namespace

// The order of the tests matters: too_long is looked at before the byte count, because a size
// means nothing for a rendering that passes the limit. A zero or negative size leaves just the
// name and the program. A name too long for out is cut, and the text still ends in its terminator.
void format_window_title(const WindowTitleFacts& facts, char* out, size_t capacity) {
  if (capacity == 0) return;
  if (!facts.source_name) {
    snprintf(out, capacity, "%s", kProgramTitle);
  } else if (facts.too_long) {
    snprintf(out, capacity, "%s - too long - %s", facts.source_name, kProgramTitle);
  } else if (facts.dmc_bytes <= 0) {
    snprintf(out, capacity, "%s - %s", facts.source_name, kProgramTitle);
  } else if (facts.dmc_bytes > kRomPieceMaxBytes) {
    const RomLayout layout = rom_layout(facts.dmc_bytes, false, true);
    snprintf(out, capacity, "%s - %lld bytes in %ld pieces - %s", facts.source_name,
             static_cast<long long>(facts.dmc_bytes), static_cast<long>(layout.pieces), kProgramTitle);
  } else {
    snprintf(out, capacity, "%s - %lld bytes - %s", facts.source_name, static_cast<long long>(facts.dmc_bytes),
             kProgramTitle);
  }
}

// Returns a pointer into path, not a copy, so it lives only as long as path does. A path that ends
// in a separator gives an empty name.
const char* file_name_of(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/') name = p + 1;
  return name;
}

WindowTitleFacts current_title_facts() {
  // An open .dmc goes first and shows its own size, whatever the rendering controls say.
  if (dmc_source_is_open()) return WindowTitleFacts{file_name_of(dmc_source_path()), dmc_source_bytes(), false};
  SourceFile* source = current_source();
  if (source->sample_count == 0) return WindowTitleFacts{nullptr, 0, false};
  const RenderParams params = params_from_controls();
  RenderState state;
  render_state_init(&state);
  render_setup(&state, source, &params, true);
  // Rounds up to whole bytes: 17 bits give 24 / 8 = 3. Widening before the addition keeps the + 7
  // from overflowing.
  int64_t bytes = (int64_t{state.total_bits} + 7) / 8;
  // The ROM panel's choices change the size; the size of a loop needs the stream
  // encoded, on the window's own record of the file.
  const RomOptions rom = rom_options_from_controls();
  const bool rom_default =
      rom.encoder == DmcEncoder::Greedy && !rom.pad && !rom.split && rom.end_level < 0 && !rom.loop;
  // The plan is asked for only when a ROM choice differs from the defaults; with no plan, or a
  // refused one, the size from the bit count stands.
  const RomPlan* plan =
      rom_default || state.too_long ? nullptr : rom_plan_for(params, rom, control_checked(kIdModelOutput), nullptr);
  if (plan && !plan->refusal) bytes = plan->layout.total_bytes;
  return WindowTitleFacts{file_name_of(source->path), bytes, state.too_long};
}

void update_window_title() {
  if (!g_main_window) return;
  char title[kMaxPathCapacity + 64];
  format_window_title(current_title_facts(), title, sizeof title);
  char shown[sizeof title];
  // Compared with the text the window really has, so a drag step that leaves the title unchanged
  // does not set it again.
  GetWindowTextA(g_main_window, shown, sizeof shown);
  if (std::strcmp(shown, title) != 0) SetWindowTextA(g_main_window, title);
}
