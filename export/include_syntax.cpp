/*
 * Keeps each target's spelling as text templates in one table and formats them into a buffered
 * file. A writer looks up its row once and hands the templates to include_put, whose arguments
 * must match their placeholders.
 */
#include "export/include_syntax.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "export/file_write.h"

namespace {

// The enum's value is the index, so rows must stay in IncludeSyntax order. The address templates
// count 64-byte steps from $C000: $C080 gives 2.
const IncludeSyntaxRow kSyntax[] = {
    // ca65
    {"; ", "", ".pushseg\n.segment \"%s\"\n", ".popseg\n", ".align 64\n", "  .byte ", "$%02x", "\n", "%s = %s\n",
     "<((%s - $C000) >> 6)", "  .word ", false},
    // asm6
    {"; ", "", "", "", "  .align 64\n", "  .db ", "$%02x", "\n", "%s = %s\n", "(%s - $C000) / 64", "  .dw ", false},
    // NESASM: directives never in the first column, which holds labels
    {"; ", "", "", "", "  .if (* & 63)\n  .ds 64 - (* & 63)\n  .endif\n", "  .db ", "$%02x", "\n", "%s .equ %s\n",
     nullptr, "  .dw ", false},
    // C; cc65 places the arrays in the segment, the host compiler ignores it
    {"/* ", " */", "#ifdef __CC65__\n#pragma rodata-name (push, \"%s\")\n#endif\n",
     "#ifdef __CC65__\n#pragma rodata-name (pop)\n#endif\n", "", "  ", "0x%02x", ",\n", "#define %s %s\n", nullptr, "",
     true},
};

static_assert(sizeof kSyntax / sizeof kSyntax[0] == 4, "one row per IncludeSyntax");

}  // namespace

const IncludeSyntaxRow& include_syntax_row(IncludeSyntax syntax) { return kSyntax[static_cast<int32_t>(syntax)]; }

void include_put(BufferedFile* file, const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  int length = vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // vsnprintf returns the untruncated length, so it is capped at the 511 characters line holds; a
  // negative result writes nothing.
  if (length > 0) file_write(file, line, static_cast<uint32_t>(std::min<int>(length, sizeof line - 1)));
}
