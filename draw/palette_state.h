#pragma once
// The palette's brush table as it stands, without creating anything: lets the tests
// see what a call left behind.
#include <windows.h>

const HBRUSH* palette_brush_table();  // kPaletteSize entries, null where absent
