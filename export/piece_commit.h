#pragma once
// Committing a set of pieces as one unit. Every new piece is a finished temporary
// file first; the commit then moves each old piece aside under a backup name and
// each new piece in, and removes the backups at the end.
//
// Two writers of one set take turns: the commit holds the set's lock (a lock file
// "OUTPUT.kivlock" beside the output) from the look at the old set to the end. A
// commit that dies half-way (a kill, a power loss) is repaired by the next one:
// before its first move it writes a journal "OUTPUT.kivjournal" of every name it
// will move, marks it committed after its last move and removes it at the end; a
// later run finds it and rolls the set back to the old pieces, or forward to the
// new ones when the journal says committed. Nothing is removed that the journal
// does not name as this job's.
#include <cstdint>
#include <vector>

#include "export/platform_paths.h"

struct ConversionCounters;

// One name of the piece set, with what the commit has done to it.
struct Piece {
  char name[kPathCapacity];    // as the job was given it, for messages
  char dest[kPathCapacity];    // the full name the piece has in the set
  char temp[kPathCapacity];    // the new piece until it is moved in
  char backup[kPathCapacity];  // the old piece while it is moved aside
  bool exists;                 // an old piece is there
  bool has_temp;
  bool stale;  // an old piece past the new set's end, seen to exist
  bool backed_up;
  bool placed;
};

inline constexpr char kTextOutputBusy[] = "output in use by another conversion";

enum class Recovery { None, RolledBack, RolledForward };

// The set's lock, taken and held. Busy waits for the other writer (up to a
// minute, polling) unless counters asks to cancel.
struct SetLock {
  FileHandle handle;
  char path[kPathCapacity];
};
// None or the failure's text ("output in use by another conversion", "cancelled").
const char* set_lock_take(const char* full, ConversionCounters* counters, SetLock* lock);
void set_lock_release(SetLock* lock);

// Under the lock: repairs the set of full from its journal, if there is one.
// False when the journal names a repair that could not be made whole.
bool set_recover(const char* full, Recovery* done);

// What the last set_recover of this thread repaired since the last call; None again after.
Recovery set_recovery_taken();

// Under the lock: moves every old piece aside and every new one in, with the
// journal; on a failure puts the old set back. False on a failure.
bool set_commit(const char* full, const char* dir, std::vector<Piece>* pieces);

// Takes the lock and repairs the set of output if a journal is there; what it did
// is in done. None or the failure's text.
const char* set_recover_locked(const char* output, ConversionCounters* counters, Recovery* done);
