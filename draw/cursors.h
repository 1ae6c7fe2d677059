#pragma once
// Monochrome versions of the system cursors, made once and kept.
#include <windows.h>

// The shapes the pointer takes; the toolkit picks one per item.
enum class CursorShape { Arrow, SizeWe, Hand };

HCURSOR mono_system_cursor(int id);
// The shape's monochrome cursor with the pixel setting on, the system arrow without.
HCURSOR cursor_of_shape(CursorShape shape);
void cursors_set_pixel(bool on);  // the pixel-cursor setting
