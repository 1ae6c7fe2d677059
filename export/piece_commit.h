#pragma once
// Committing a set of pieces as one unit. Every new piece is a finished temporary
// file first; the commit then moves each old piece aside under a backup name and
// each new piece in, and removes the backups at the end.
//
// Two writers of one set take turns: the commit holds the set's lock (a lock file
// "OUTPUT.kivlock" beside the output) from the look at the old set to the end. A
// commit that dies half-way (a kill, a power loss) is repaired by the next one:
// before its first move it writes a journal "OUTPUT.kivjournal" of every name it
// will move; after its last move it renames the journal to "OUTPUT.kivcommitted"
// (one atomic step on every platform: the commit point), and removes it once the
// backups are gone. A later run finds a journal and rolls the set back to the old
// pieces, or finds a committed one and rolls forward to the new pieces. Nothing is
// removed that the journal does not name as the job's own: the journal names each
// file by its name (one of the set's pieces, or a temporary name of the exact form
// the job makes) and by its identity (device and inode), and a repair acts on a
// file only when both are still what the journal says.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "export/platform_paths.h"

struct ConversionCounters;
struct TempLog;

// How a set's names follow from its output's full name: the pieces of a split
// (rom_piece_path), or a bank's include itself and its images (bank_image_path).
// The journal names its rule in its first line, so any run can repair either.
struct SetNaming {
  const char* journal_header;
  int32_t max_names;
  bool (*name)(const char* full, int32_t index, char* out, size_t capacity);
};
extern const SetNaming kPieceSetNaming;
extern const SetNaming kBankSetNaming;  // index 0: the include; index 1 + N: bank N's image

// One name of the piece set, with what the commit has done to it.
struct Piece {
  char name[kPathCapacity];    // as the job was given it, for messages
  char dest[kPathCapacity];    // the full name the piece has in the set
  char temp[kPathCapacity];    // the new piece until it is moved in
  char backup[kPathCapacity];  // the old piece while it is moved aside
  bool exists;                 // an old piece is there
  bool in_temp;                // the new piece is under its temporary name, not yet moved in
  // An old piece past the new set's end, seen to exist. The journal marks its
  // line "S" for a person reading it; a repair goes by the names alone.
  bool stale;
  bool backed_up;
  bool placed;
  // What the journal knows the files by: the new piece (under temp, then dest),
  // the old piece (under dest, then backup) and backup's placeholder.
  FileIdentity new_id;
  FileIdentity old_id;
  FileIdentity placeholder_id;
};

inline constexpr char kTextOutputBusy[] = "output in use by another conversion";
inline constexpr char kJournalSuffix[] = ".kivjournal";
inline constexpr char kCommittedSuffix[] = ".kivcommitted";
inline constexpr char kLockSuffix[] = ".kivlock";

// What a repair did, as ConversionCounters::set_repaired holds it.
// Discarded: a journal that this program did not write (damaged, or past the
// bounds of one: 1000 pieces, each name once, names of a path's length) was
// removed and not acted on.
enum class SetRepair : int32_t { None = 0, RolledBack = 1, RolledForward = 2, Discarded = 3 };

// The set's lock, taken and held. Busy waits for the other writer (up to a
// minute, polling) unless counters asks to cancel.
struct SetLock {
  FileHandle handle;
  char path[kPathCapacity];
};
// None or the failure's text ("output in use by another conversion", "cancelled").
const char* set_lock_take(const char* full, ConversionCounters* counters, SetLock* lock);
void set_lock_release(SetLock* lock);

// Under the lock: repairs the set of full from its journal, if there is one, and
// notes in counters what it did. False when the repair could not be made whole
// (the journal then stays for the next run).
bool set_recover(const char* full, ConversionCounters* counters);

// Under the lock: moves every old piece aside and every new one in, with the
// journal. A failure, or a cancel in counters before the commit point, puts the
// old set back: kTextCannotWrite or kTextCancelled; none when the new set is in.
// log: where the files it makes before the journal names them are listed, or none.
const char* set_commit(const char* full, const char* dir, std::vector<Piece>* pieces, ConversionCounters* counters,
                       const SetNaming& naming = kPieceSetNaming, TempLog* log = nullptr);

// For a run onto output that is not the set's commit: when a journal of output's
// set is there (or a lock file a killed run left), takes the lock and repairs the
// set. None or the failure's text. A look that writes nothing of its own
// (--info, look_only) that cannot take a lone lock file is no failure: with no
// journal nothing is to repair.
const char* set_recover_locked(const char* output, ConversionCounters* counters, bool look_only = false);
