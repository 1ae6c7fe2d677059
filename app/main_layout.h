#pragma once
// What the main window's optional panels share: the client size that the shown
// ones need, and the one reaction to a changed setting.

// Fits the client area to the panels shown (the seed's size with none) at the
// current scale, and keeps the window on the work area.
void main_window_fit();
// A setting, the span or the source changed: the title, the wave panel's overlay
// and the ROM panel's readout follow.
void main_settings_changed();
