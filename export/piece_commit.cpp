#include "export/piece_commit.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "export/bank_layout.h"
#include "export/conversion.h"
#include "export/file_write.h"
#include "export/journal_text.h"
#include "export/rom_layout.h"
#include "export/temp_log.h"
#include "source/platform_error.h"

namespace {

constexpr int kLockPollMs = 20;
constexpr int kLockWaitMs = 60000;
// The longest journal a commit writes: a line for each of the set's 1000 names at
// most, three names of at most a path's length and three identities each.
constexpr int32_t kJournalLineMaxBytes = 2 + 4 + 3 * (5 + static_cast<int32_t>(kPathCapacity)) + 3 * 42 + 1;
constexpr int32_t kJournalMaxBytes = 64 + kRomMaxPieces * kJournalLineMaxBytes;

bool piece_name(const char* full, int32_t index, char* out, size_t capacity) {
  return rom_piece_path(full, index, out, capacity);
}

bool bank_set_name(const char* full, int32_t index, char* out, size_t capacity) {
  if (index > 0) return bank_image_path(full, index - 1, out, capacity);
  const int written = snprintf(out, capacity, "%s", full);
  return written >= 0 && static_cast<size_t>(written) < capacity;
}

}  // namespace

const SetNaming kPieceSetNaming = {"kiv-convert piece set journal\n", kRomMaxPieces, piece_name};
const SetNaming kBankSetNaming = {"kiv-convert bank set journal\n", 1 + kBankMaxBanks, bank_set_name};

namespace {

const SetNaming* const kNamings[] = {&kPieceSetNaming, &kBankSetNaming};

bool name_with_suffix(const char* full, const char* suffix, char* out) {
  return snprintf(out, kPathCapacity, "%s%s", full, suffix) < static_cast<int>(kPathCapacity);
}

bool there(const char* path) { return platform_path_ops()->kind(path) != PathKind::None; }

// Whether path is a temporary name the job makes: in dir, of the exact form the
// platform's temp_name gives with prefix.
bool is_own_temp(const char* path, const char* dir, const char* prefix) {
  const size_t dir_length = strlen(dir);
  if (strncmp(path, dir, dir_length) != 0) return false;
  const char* base = path + dir_length;
  if (dir_length > 0 && dir[dir_length - 1] != '/' && dir[dir_length - 1] != '\\') {
    if (*base != '/' && *base != '\\') return false;
    ++base;
  }
  if (strpbrk(base, "/\\") != nullptr) return false;
  const PlatformPathOps* paths = platform_path_ops();
  return paths->is_temp_name ? paths->is_temp_name(base, prefix) : strncmp(base, prefix, strlen(prefix)) == 0;
}

// Whether path is still the file the journal knows by id. Without identities the
// names alone are taken at their word.
bool is_file(const char* path, const FileIdentity& id) {
  const PlatformPathOps* paths = platform_path_ops();
  if (!paths->identity) return true;
  FileIdentity found;
  return paths->identity(path, &found) && found.volume == id.volume && found.index == id.index;
}

// The identity of each file a piece's moves involve, before the journal names them.
bool note_identities(Piece* p) {
  const PlatformPathOps* paths = platform_path_ops();
  if (!paths->identity) return true;
  if (p->in_temp && !paths->identity(p->temp, &p->new_id)) return false;
  return !p->exists || (paths->identity(p->dest, &p->old_id) && paths->identity(p->backup, &p->placeholder_id));
}

// One line a piece: "P" or "S" (stale), its number, its name, the new piece's
// temporary name and the old piece's backup name ("" for none), then the
// identities (volume.index) of the new piece, the old piece and the placeholder.
std::string journal_text(const std::vector<Piece>& pieces, const char* full, const SetNaming& naming) {
  std::string text = naming.journal_header;
  for (const Piece& p : pieces) {
    text += p.stale ? "S " : "P ";
    int32_t index = 0;
    char name[kPathCapacity];
    while (index < naming.max_names && (!naming.name(full, index, name, sizeof name) || strcmp(name, p.dest) != 0))
      ++index;
    text += std::to_string(index);
    text += ' ';
    journal_put_field(&text, p.dest);
    journal_put_field(&text, p.in_temp || p.placed ? p.temp : "");
    journal_put_field(&text, p.exists ? p.backup : "");
    journal_put_identity(&text, p.new_id);
    journal_put_identity(&text, p.old_id);
    journal_put_identity(&text, p.placeholder_id);
    text += '\n';
  }
  return text;
}

// Writes the journal whole under its name: a finished temporary file moved to a
// name that is free, so a reader finds the whole text or none.
bool write_journal(const char* dir, const char* journal, const std::string& text, TempLog* log) {
  const PlatformPathOps* paths = platform_path_ops();
  char temp[kPathCapacity];
  if (!temp_log_make(log, dir, "KIV", temp)) return false;
  BufferedFile file;
  bool ok = file_open_write(&file, temp);
  if (ok) {
    file_write(&file, text.data(), static_cast<uint32_t>(text.size()));
    ok = file_close(&file);
  }
  // The platform's replace puts the data, the name and the directory on disk.
  ok = ok && (paths->replace ? paths->replace(temp, journal) : paths->move(temp, journal));
  if (!ok) paths->remove(temp);
  return ok;
}

enum class JournalRead { Whole, Malformed, Unreadable };

// Whether a piece read from a journal has a new piece: the journal names its
// temporary name, moved in or not (the names show which).
bool has_new_piece(const Piece& p) { return p.temp[0] != '\0'; }

// A journal names only the set's own pieces and the job's own temporary names in
// the set's directory: whatever else a file of that name holds is not acted on.
JournalRead read_journal(const char* journal, const char* full, const char* dir, std::vector<Piece>* pieces,
                         const SetNaming** naming_read) {
  BufferedFile file;
  if (!file_open_read(&file, journal)) return JournalRead::Unreadable;
  const int32_t size = file_size(&file);
  if (size <= 0 || size > kJournalMaxBytes) {
    file_close(&file);
    return JournalRead::Malformed;
  }
  std::string text(static_cast<size_t>(size), '\0');
  const bool read = file_read_exact(&file, text.data(), static_cast<uint32_t>(text.size()));
  file_close(&file);
  if (!read) return JournalRead::Unreadable;
  const SetNaming* naming = nullptr;
  for (const SetNaming* rule : kNamings)
    if (text.compare(0, strlen(rule->journal_header), rule->journal_header) == 0) naming = rule;
  if (!naming) return JournalRead::Malformed;
  *naming_read = naming;
  size_t at = strlen(naming->journal_header);
  std::vector<bool> named(static_cast<size_t>(naming->max_names), false);
  while (at < text.size()) {
    // Each of the set's names once: no more pieces than a set has.
    if (pieces->size() >= static_cast<size_t>(naming->max_names)) return JournalRead::Malformed;
    Piece p{};
    if (at + 2 > text.size() || (text[at] != 'P' && text[at] != 'S') || text[at + 1] != ' ')
      return JournalRead::Malformed;
    at += 2;
    size_t index = 0;
    char expected[kPathCapacity];
    if (!journal_read_number(text, &at, ' ', &index) || !journal_read_field(text, &at, p.dest) ||
        !journal_read_field(text, &at, p.temp) || !journal_read_field(text, &at, p.backup) ||
        !journal_read_identity(text, &at, &p.new_id) || !journal_read_identity(text, &at, &p.old_id) ||
        !journal_read_identity(text, &at, &p.placeholder_id) || at >= text.size() || text[at] != '\n')
      return JournalRead::Malformed;
    ++at;
    if (index >= static_cast<size_t>(naming->max_names) || named[index] ||
        !naming->name(full, static_cast<int32_t>(index), expected, sizeof expected) || strcmp(expected, p.dest) != 0)
      return JournalRead::Malformed;
    named[index] = true;
    p.exists = p.backup[0] != '\0';
    if ((has_new_piece(p) && !is_own_temp(p.temp, dir, "KIV")) || (p.exists && !is_own_temp(p.backup, dir, "KIB")))
      return JournalRead::Malformed;
    pieces->push_back(p);
  }
  return JournalRead::Whole;
}

// Back to the old set from whatever point a commit reached, as the names show it:
// every move is one atomic step, so a new piece still under its temporary name was
// not moved in, and an old name that is gone was moved aside. Temporary files go
// last, so that a repair cut short is still seen as one to roll back.
bool roll_back_from_names(const std::vector<Piece>& pieces) {
  const PlatformPathOps* paths = platform_path_ops();
  bool whole = true;
  // A name that no longer holds the file the journal knows is left alone: it is
  // no file of the job's.
  for (size_t i = pieces.size(); i-- > 0;) {
    const Piece& p = pieces[i];
    const bool placed = has_new_piece(p) && !there(p.temp);
    if (placed && there(p.dest) && is_file(p.dest, p.new_id)) {
      // The new piece is in: out with it, unless the old one is back already.
      if (!p.exists || there(p.backup)) whole = paths->remove(p.dest) && whole;
    }
    if (p.exists && there(p.backup)) {
      if (there(p.dest)) {
        // The placeholder: the old piece never moved.
        if (is_file(p.backup, p.placeholder_id)) whole = paths->remove(p.backup) && whole;
      } else if (is_file(p.backup, p.old_id)) {
        paths->set_normal(p.backup);
        whole = paths->move(p.backup, p.dest) && whole;
      }
    }
  }
  for (const Piece& p : pieces)
    if (has_new_piece(p) && there(p.temp) && is_file(p.temp, p.new_id)) whole = paths->remove(p.temp) && whole;
  return whole;
}

// Every move was made: only the backups of the old pieces are left to remove.
bool roll_forward(const std::vector<Piece>& pieces) {
  const PlatformPathOps* paths = platform_path_ops();
  bool whole = true;
  for (const Piece& p : pieces) {
    // A backup that is not the old piece (gone, or another file now) is none of
    // the job's; gone already is as good: a repair cut short after it.
    if (!p.exists || !is_file(p.backup, p.old_id)) continue;
    paths->set_normal(p.backup);
    if (!paths->remove(p.backup) && there(p.backup)) whole = false;
  }
  return whole;
}

// Undoes a commit of this process that failed, by what it knows it did.
bool roll_back_known(std::vector<Piece>* pieces) {
  const PlatformPathOps* paths = platform_path_ops();
  bool whole = true;
  for (size_t i = pieces->size(); i-- > 0;) {
    Piece& p = (*pieces)[i];
    if (p.placed) whole = paths->remove(p.dest) && whole;
    if (p.backed_up) whole = paths->move(p.backup, p.dest) && whole;
  }
  for (Piece& p : *pieces) {
    if (p.in_temp) whole = paths->remove(p.temp) && whole;
    // A placeholder for a backup that was never needed.
    if (p.exists && !p.backed_up && p.backup[0] != '\0') paths->remove(p.backup);
  }
  return whole;
}

// Moves an old piece aside onto its placeholder: where the platform can replace,
// in one step; else the placeholder goes first.
bool move_aside(const Piece& p) {
  const PlatformPathOps* paths = platform_path_ops();
  if (paths->replace) return paths->replace(p.dest, p.backup);
  const bool placeholder_gone = paths->remove(p.backup);
  if (paths->move(p.dest, p.backup)) return true;
  if (!placeholder_gone) paths->remove(p.backup);
  return false;
}

bool cancel_requested(const ConversionCounters* counters) { return counters && counters->cancel_requested.load() != 0; }

}  // namespace

const char* set_lock_take(const char* full, ConversionCounters* counters, SetLock* lock) {
  const PlatformPathOps* paths = platform_path_ops();
  lock->handle = kNoFile;
  if (!name_with_suffix(full, kLockSuffix, lock->path)) {
    platform_error_note(kErrorPathTooLong);
    return kTextCannotCreate;
  }
  if (!paths->lock) return nullptr;  // a platform without locks: one writer is assumed
  for (int waited = 0;; waited += kLockPollMs) {
    bool busy = false;
    lock->handle = paths->lock(lock->path, &busy);
    if (lock->handle != kNoFile) return nullptr;
    if (!busy) return kTextCannotCreate;
    if (cancel_requested(counters)) return kTextCancelled;
    if (waited >= kLockWaitMs) return kTextOutputBusy;
    std::this_thread::sleep_for(std::chrono::milliseconds(kLockPollMs));
  }
}

void set_lock_release(SetLock* lock) {
  if (lock->handle != kNoFile && platform_path_ops()->unlock) platform_path_ops()->unlock(lock->path, lock->handle);
  lock->handle = kNoFile;
}

bool set_recover(const char* full, ConversionCounters* counters) {
  const PlatformPathOps* paths = platform_path_ops();
  char dir[kPathCapacity];
  char journal[kPathCapacity];
  char committed[kPathCapacity];
  if (!paths->directory_of(full, dir, kPathCapacity) || !name_with_suffix(full, kJournalSuffix, journal) ||
      !name_with_suffix(full, kCommittedSuffix, committed))
    return true;  // names no commit could have made
  // A committed journal first: its moves were all made, whatever else is there.
  for (const bool forward : {true, false}) {
    const char* name = forward ? committed : journal;
    if (!there(name)) continue;
    std::vector<Piece> pieces;
    const SetNaming* naming = nullptr;
    const JournalRead read = read_journal(name, full, dir, &pieces, &naming);
    if (read == JournalRead::Unreadable) return false;
    // Not a journal this program wrote (it puts one in place whole): nothing to
    // act on, and in the way of the next commit's.
    if (read == JournalRead::Malformed) {
      if (!paths->remove(name)) return false;
      if (counters) {
        int32_t none = static_cast<int32_t>(SetRepair::None);
        counters->set_repaired.compare_exchange_strong(none, static_cast<int32_t>(SetRepair::Discarded));
      }
      continue;
    }
    const bool whole = forward ? roll_forward(pieces) : roll_back_from_names(pieces);
    if (!whole || !paths->remove(name)) return false;
    if (counters) {
      counters->set_repaired_bank.exchange(naming == &kBankSetNaming ? 1 : 0);
      counters->set_repaired.exchange(static_cast<int32_t>(forward ? SetRepair::RolledForward : SetRepair::RolledBack));
    }
  }
  // What writers that are gone made before a journal named it.
  return temp_log_sweep(full, dir);
}

const char* set_commit(const char* full, const char* dir, std::vector<Piece>* pieces, ConversionCounters* counters,
                       const SetNaming& naming, TempLog* log) {
  const PlatformPathOps* paths = platform_path_ops();
  char journal[kPathCapacity];
  char committed[kPathCapacity];
  if (!name_with_suffix(full, kJournalSuffix, journal) || !name_with_suffix(full, kCommittedSuffix, committed)) {
    roll_back_known(pieces);
    return kTextCannotWrite;
  }
  // Every name the moves need exists before the journal names them.
  for (Piece& p : *pieces) {
    if (!p.exists) continue;
    if (!temp_log_make(log, dir, "KIB", p.backup)) {
      p.backup[0] = '\0';  // not a name of ours
      roll_back_known(pieces);
      return kTextCannotWrite;
    }
  }
  for (Piece& p : *pieces) {
    if (!note_identities(&p)) {
      roll_back_known(pieces);
      return kTextCannotWrite;
    }
  }
  if (!write_journal(dir, journal, journal_text(*pieces, full, naming), log)) {
    roll_back_known(pieces);
    return kTextCannotWrite;
  }
  const char* result = nullptr;
  for (Piece& p : *pieces) {
    if (cancel_requested(counters)) {
      result = kTextCancelled;
      break;
    }
    if (p.exists) {
      if (!move_aside(p)) {
        result = kTextCannotWrite;
        break;
      }
      p.backed_up = true;
    }
    if (p.in_temp) {
      // The name is free now; the platform's replace also puts the data on disk first.
      if (!(paths->replace ? paths->replace(p.temp, p.dest) : paths->move(p.temp, p.dest))) {
        result = kTextCannotWrite;
        break;
      }
      p.in_temp = false;
      p.placed = true;
    }
  }
  // The commit point: the journal under its committed name. From here a repair
  // rolls forward; before it, back.
  if (!result && !cancel_requested(counters) &&
      (paths->replace ? paths->replace(journal, committed) : paths->move(journal, committed))) {
    // The journal stays when a backup cannot be removed, for the next run to finish.
    if (roll_forward(*pieces)) paths->remove(committed);
    return nullptr;
  }
  if (!result) result = cancel_requested(counters) ? kTextCancelled : kTextCannotWrite;
  // The journal stays when the set could not be put back whole, for the next run.
  if (roll_back_known(pieces)) paths->remove(journal);
  return result;
}

const char* set_recover_locked(const char* output, ConversionCounters* counters, bool look_only) {
  char full[kPathCapacity];
  char dir[kPathCapacity];
  if (resolve_destination(output, full, dir)) return nullptr;  // no name a commit could have made
  char journal[kPathCapacity];
  char committed[kPathCapacity];
  char lock_file[kPathCapacity];
  // A lock file alone is what a killed holder leaves where the lock is the
  // system's: taken and let go, it is gone.
  if (!name_with_suffix(full, kJournalSuffix, journal) || !name_with_suffix(full, kCommittedSuffix, committed) ||
      !name_with_suffix(full, kLockSuffix, lock_file))
    return nullptr;
  const bool journal_there = there(journal) || there(committed);
  if (!journal_there && !there(lock_file) && !temp_log_seen(full, dir)) return nullptr;
  SetLock lock;
  if (const char* failed = set_lock_take(full, counters, &lock)) return journal_there || !look_only ? failed : nullptr;
  const bool whole = set_recover(full, counters);
  set_lock_release(&lock);
  return whole ? nullptr : kTextCannotWrite;
}
