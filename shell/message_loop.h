#pragma once
// The user-interface thread's message loop: each message goes through the
// application's filters, the zoom key and the toolkit's wheel routing, in a fixed
// order, before it is translated and dispatched.
#include <windows.h>

struct AppDescriptor;

int message_loop(AppDescriptor* app);
// Ctrl+D (not with Alt) on the enabled main window or a descendant toggles the UI
// scale between 1 and 2; its automatic repeats are claimed without effect.
bool scale_key_filter(AppDescriptor* app, MSG* message);
