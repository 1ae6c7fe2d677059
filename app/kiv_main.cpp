// kiv.exe: the module initialisers, in the order the sources, the preview and the
// engine depend on each other, and the application's entry.
#include "app/app_descriptor.h"
#include "engine/render_state.h"
#include "playback/preview.h"
#include "shell/runtime.h"
#include "source/source_file.h"

const ModuleInitialiser kModuleInitialisers[] = {
    source_slots_init,  // registers release_sources
    playback_init,      // registers playback_release, which therefore runs first at exit
    preview_state_init, render_progress_init, render_params_init,
};
const int kModuleInitialiserCount = sizeof kModuleInitialisers / sizeof kModuleInitialisers[0];

int app_main(HINSTANCE instance, HINSTANCE, const char*, int show_command) {
  AppDescriptor app;
  main_window_descriptor(&app);
  return app_run(instance, show_command, &app);
}
