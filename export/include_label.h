#pragma once
// The label an include file gives its sample: made from the output's base name so
// that it is a valid identifier in ca65, asm6, NESASM and C alike.
#include <cstddef>

// Room for the longest label and the longest name made from it (label_000_address),
// within NESASM's 31 significant characters.
constexpr size_t kIncludeLabelMax = 16;
constexpr size_t kIncludeLabelCapacity = kIncludeLabelMax + 1;

// The base name of path (no directory, no last extension), every character but a
// letter, a digit or '_' made '_'; prefixed "sample_" when it would start with a
// digit or '_' or be empty; "_sample" added when it is a keyword, mnemonic or
// register name of any target; cut to kIncludeLabelMax characters. "-" (standard
// output) gives "sample".
void include_label_from_path(const char* path, char out[kIncludeLabelCapacity]);
// True when word (any case) is reserved in one of the targets.
bool include_label_is_reserved(const char* word);
