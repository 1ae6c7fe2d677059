// Writes KIV's bitmap font (draw/font_data.cpp) as a JavaScript object on
// standard output, for the browser page to draw its text with: the site is made
// from the tree's own glyphs, so editing a letter there changes it here too.
#include <cstdio>

#include "draw/font_data.h"

namespace {

template <typename Table>
void print_array(const char* name, const Table& table) {
  std::printf("  %s: [", name);
  for (size_t i = 0; i < table.size(); ++i) std::printf("%s%d", i ? "," : "", static_cast<int>(table[i]));
  std::printf("],\n");
}

}  // namespace

int main() {
  std::printf("{\n  height: %d,\n  capTop: %d,\n  stride: %d,\n  first: %d,\n  glyphs: %d,\n", kFontHeight, kFontCapTop,
              kFontStripStride, kFontFirstChar, kFontGlyphCount);
  print_array("strip", kFontStripBits);
  print_array("extra", kFontExtraChars);
  print_array("x", kFontGlyphX);
  print_array("bearing", kFontGlyphBearing);
  print_array("width", kFontGlyphWidth);
  print_array("advance", kFontGlyphAdvance);
  print_array("kern", kFontKernPairs);
  std::printf("}\n");
  return 0;
}
