/*
 * Sizes the main window for the panels shown and passes a changed setting on to whatever displays
 * it.
 */
#include "app/main_layout.h"

#include "app/app_descriptor.h"
#include "app/main_panels.h"
#include "app/rom_panel.h"
#include "app/wave_panel.h"
#include "app/window_title.h"
#include "shell/window_scale.h"
#include "toolkit/panel.h"

void main_window_fit() {
  if (!g_main_window) return;
  const int s = toolkit_scale();
  const int width = rom_panel_shown() ? kMainClientWidthWithRom : static_cast<int>(kMainClientWidth);
  const int height = wave_panel_shown() ? kMainClientHeightWithWave : static_cast<int>(kMainClientHeight);
  // With neither optional panel shown, scale 2 gives 182 * 2 by 298 * 2, a client area of 364 by
  // 596.
  window_fit_client(g_main_window, width * s, height * s);
  window_keep_on_work_area(g_main_window);
}

void main_settings_changed() {
  update_window_title();
  wave_settings_changed();
  rom_readout_update();
}
