#pragma once
// The one error box of the running program (MessageBoxA owned by the main window,
// caption "kiv", MB_ICONERROR). Defined by the main window; libraries only call it.

void show_error(const char* text);
