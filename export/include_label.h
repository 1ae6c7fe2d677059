#pragma once
// The label an include file gives its sample: made from the output's base name so
// that it is a valid identifier in ca65, asm6, NESASM and C alike, and, for many
// samples at once (a batch, a bank), one that no other sample's names clash with.
#include <cstddef>
#include <cstdint>

// Room for the longest label and the longest name made from it (label_000_address),
// within NESASM's 31 significant characters.
constexpr size_t kIncludeLabelMax = 16;
constexpr size_t kIncludeLabelCapacity = kIncludeLabelMax + 1;

// The base name of path (no directory, no last extension), every character but a
// letter, a digit or '_' made '_'; prefixed "sample_" when it would start with a
// digit or '_' or be empty; "_sample" added when it is reserved. A word longer than
// kIncludeLabelMax keeps its first characters and ends in '_' and four hex digits
// of a hash of the whole base name, so that names which differ only past the cut
// keep distinct labels. "-" (standard output) gives "sample".
void include_label_from_path(const char* path, char out[kIncludeLabelCapacity]);
// True when word is reserved: a keyword, mnemonic, register or directive of any
// target (in any case), or a name of the C library or main (as written), which a
// C program that includes the header also declares.
bool include_label_is_reserved(const char* word);

// Room for a C header's guard: the label, '_', four hex digits and "_DMC_H".
constexpr size_t kIncludeGuardCapacity = kIncludeLabelMax + 12;
// The guard of the C header whose label was made from path (or chosen for it):
// the label in upper case and "_DMC_H". When the label is not the stem of path's
// base name as written in lower case (it was mangled, cut, renamed or had
// capitals), '_' and four hex digits of a hash of that stem come before "_DMC_H",
// so that a program which includes two headers whose labels clash is told so by
// the compiler instead of skipping the second header.
void include_guard(const char* path, const char* label, char out[kIncludeGuardCapacity]);

// Whether two labels' includes define a name in common in some target: the same
// label in any case (C's constants are upper case), or one is the other followed
// by a name an include adds to its label ("_size", "_000", "_dmc_h", ...).
bool include_labels_clash(const char* a, const char* b);

struct IncludeLabelChoice {
  char label[kIncludeLabelCapacity];
  // -1: the label made from the name; else the index of the earlier name whose
  // label the made one clashed with, and label is the first of made_2, made_3, ...
  // (cut to fit) that clashes with no other.
  int32_t clashed_with;
};
// Labels for count names (paths) that go into one program: each keeps the label
// made from it unless an earlier name's label clashes with it.
void include_labels_unique(const char* const* names, size_t count, IncludeLabelChoice* out);
