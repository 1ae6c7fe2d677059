#pragma once
// The main window's application descriptor and its start-up and cleanup hooks.
#include "shell/app.h"

constexpr uint32_t kMainClientWidth = 182;
constexpr uint32_t kMainClientHeight = 298;

void main_window_descriptor(AppDescriptor* app);
bool main_window_init(AppDescriptor* app);     // on_init: preview buffer, source caches
void main_window_cleanup(AppDescriptor* app);  // on_cleanup: preview stopped, all released
// The progress record and its counters cleared, for the initialiser table.
void render_progress_init();
