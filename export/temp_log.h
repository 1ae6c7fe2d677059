#pragma once
// The temporary files a split makes before its journal names them, listed as they
// are made in "OUTPUT.kivtemps.NNNNNNNN" beside the set, and held by a lock of
// that name ("...kivlock") while the writer lives. A later run on that output,
// under the set's lock, removes what a writer that is gone left: each listed file
// that still has its name (a temporary name of the exact form the job makes) and
// its identity, then the list.
#include <string>

#include "export/piece_commit.h"
#include "source/buffered_file.h"

struct TempLog {
  char path[kPathCapacity];
  SetLock lock;  // the list's own lock: held while the writer lives
  BufferedFile file;
  bool open;
};

// Starts the list for the set of full; false when it cannot be made, or the
// platform has no locks or no identities (the split then goes on without it).
bool temp_log_open(const char* full, TempLog* log);
// Notes temp, just made, with its identity; nothing for a log that is none or not open.
void temp_log_add(TempLog* log, const char* temp);
// The platform's temp_name, listed in log (none: not listed): where the platform
// can, before the file has its name, so that a kill leaves no name unlisted.
bool temp_log_make(TempLog* log, const char* dir, const char* prefix, char* out);
// Removes the list and lets its lock go: every file it names is the journal's
// now, or gone.
void temp_log_close(TempLog* log);

// Under the set's lock: the files of every list of full's set whose writer is
// gone, and the lists. False when one could not be removed.
bool temp_log_sweep(const char* full, const char* dir);
// Whether a list of full's set is in dir (its writer alive or not).
bool temp_log_seen(const char* full, const char* dir);
