#pragma once
// Each new piece of a set written whole to a temporary file beside it, before the
// commit moves it in. Every temporary is listed in the set's temp log as it is
// made, so a writer killed here leaves nothing the next look at the set keeps.
#include <cstdint>
#include <vector>

#include "export/piece_commit.h"
#include "source/buffered_file.h"

// Writes piece index's content into file: none or the failure's text.
using PieceFill = const char* (*)(BufferedFile* file, int32_t index, void* context);

// Makes each piece's temporary in dir (listed in log, which may be none or not
// open), keeps the old piece's mode on it, and fills it. None or the failure's
// text; *failed is then the index of the piece it failed at. The temporaries
// made (in_temp) are the caller's to commit or remove.
const char* write_piece_temps(const char* dir, std::vector<Piece>* pieces, TempLog* log, PieceFill fill, void* context,
                              int32_t* failed);

// Then the set as it is now, under its lock (taken into lock, held on failure too):
// what another writer left is repaired first, then which old pieces are there is
// noted. None, or the failure's text (a cancel; a name that is no file: kTextCannotWrite).
const char* set_take_for_commit(const char* full, ConversionCounters* counters, std::vector<Piece>* pieces,
                                SetLock* lock);
