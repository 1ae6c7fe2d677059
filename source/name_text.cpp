/*
 * Compares names without regard to ASCII case and finds the part of a path after its last
 * separator.
 */
#include "source/name_text.h"

#include <cstring>

bool same_ignoring_case(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (ascii_lower(*a) != ascii_lower(*b)) return false;
  // True only when both ended together: "ab" against "abc" leaves the terminator against 'c'.
  return *a == *b;
}

bool ends_with_ignoring_case(const char* text, const char* suffix) {
  const size_t text_length = strlen(text), suffix_length = strlen(suffix);
  if (text_length < suffix_length) return false;
  const char* tail = text + text_length - suffix_length;
  for (size_t i = 0; i < suffix_length; i++)
    if (ascii_lower(tail[i]) != suffix[i]) return false;
  return true;
}

// strchr also finds the terminator, so without the first test '\0' would count as a separator.
bool path_is_separator(char c, const char* separators) { return c != '\0' && strchr(separators, c) != nullptr; }

const char* path_base_name(const char* path, const char* separators) {
  const char* name = path;
  for (const char* c = path; *c; ++c)
    if (path_is_separator(*c, separators)) name = c + 1;
  return name;
}
