/*
 * Fills in the record through which the application shell runs the main window: its procedure,
 * client size, icons, font, start-up and cleanup hooks and key filters.
 */
#include "app/app_descriptor.h"

#include "app/main_window.h"
#include "app/progress_dialog.h"
#include "app/shortcuts.h"
#include "draw/bitmap_font.h"
#include "export/conversion.h"
#include "playback/preview.h"
#include "source/source_file.h"

// The source caches are attempted only once the preview buffer exists, and a failure of either
// makes the hook return false.
bool main_window_init(AppDescriptor*) { return playback_allocate_buffer() && source_preallocate_caches(); }

void main_window_cleanup(AppDescriptor*) {
  // Both repeat harmlessly in the exit handlers.
  playback_release();
  release_sources();
}

void render_progress_init() {
  progress_init();
  conversion_counters_reset();
}

void main_window_descriptor(AppDescriptor* app) {
  app_defaults(app, "kiv", main_window_proc, kMainClientWidth, kMainClientHeight);
  app->title = "KIV";
  app->class_name = "KivWindow";
  app->class_style = 0;
  app->big_icon = 1;
  app->small_icon = 2;
  app->on_init = main_window_init;
  app->on_cleanup = main_window_cleanup;
  app->font = builtin_font();
  app->filter_first = progress_keys_filter;
  app->filter_second = shortcut_key_filter;
  app->filter_third = space_key_filter;
  app->scale_key = true;
}
