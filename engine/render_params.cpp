#include "engine/render_state.h"

// Constant-initialised, so the defaults hold even before the initialiser runs.
RenderParams g_render_params = kRenderParamsDefaults;
bool g_model_output = true;

RenderParams render_params_defaults() { return kRenderParamsDefaults; }

void render_params_init() {
  g_render_params = kRenderParamsDefaults;
  g_model_output = true;
}
