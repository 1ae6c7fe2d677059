#pragma once
// File names as text, the same rules for every layer: ASCII case (names are UTF-8,
// and only A to Z have a lower case here) and the part after the last separator.

// POSIX separates with '/' alone (a backslash is a character of the name),
// Windows with either '\\' or '/'.
inline constexpr char kPosixSeparators[] = "/";
inline constexpr char kWindowsSeparators[] = "\\/";

inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// a and b are the same but for the case of A to Z.
bool same_ignoring_case(const char* a, const char* b);
// text ends with suffix, suffix in lower case, text in any case.
bool ends_with_ignoring_case(const char* text, const char* suffix);

bool path_is_separator(char c, const char* separators);
// What follows the last separator of path (path itself when it has none).
const char* path_base_name(const char* path, const char* separators);
