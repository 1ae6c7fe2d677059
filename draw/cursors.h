#pragma once
// Monochrome versions of the system cursors, made once and kept.
#include <windows.h>

struct PanelItem;

HCURSOR mono_system_cursor(int id);
HCURSOR cursor_for_item(const PanelItem* item);  // null item: the arrow
void cursors_set_pixel(bool on);                 // the pixel-cursor setting
