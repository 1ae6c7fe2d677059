#pragma once
// The fixed 33-colour palette and one shared solid brush per entry.
#include <windows.h>

constexpr int kPaletteSize = 33;

COLORREF palette_colour(int index);
HBRUSH palette_brush(int index);
void palette_release();
