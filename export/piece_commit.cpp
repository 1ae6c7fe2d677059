#include "export/piece_commit.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "export/conversion.h"
#include "export/file_write.h"

namespace {

constexpr int kLockPollMs = 20;
constexpr int kLockWaitMs = 60000;
constexpr int32_t kJournalMaxBytes = 16 << 20;
constexpr char kJournalHeader[] = "kiv-convert piece set journal\n";
constexpr char kPlanned[] = "planned\n";
constexpr char kCommitted[] = "committed\n";

thread_local Recovery t_recovery = Recovery::None;

bool name_with_suffix(const char* full, const char* suffix, char* out) {
  return snprintf(out, kPathCapacity, "%s%s", full, suffix) < static_cast<int>(kPathCapacity);
}

// A field as "<length>:<bytes>", so that any byte of a name survives.
void put_field(std::string* out, const char* text) {
  *out += std::to_string(strlen(text));
  *out += ':';
  *out += text;
  *out += ' ';
}

std::string journal_text(const std::vector<Piece>& pieces, bool committed) {
  std::string text = kJournalHeader;
  text += committed ? kCommitted : kPlanned;
  for (const Piece& p : pieces) {
    text += p.stale ? "S " : "P ";
    put_field(&text, p.dest);
    put_field(&text, p.has_temp || p.placed ? p.temp : "");
    put_field(&text, p.exists ? p.backup : "");
    text += '\n';
  }
  return text;
}

// Writes the journal whole under its name: a finished temporary file put in place,
// so a reader finds the old text or the new one, never a part.
bool write_journal(const char* dir, const char* journal, const std::string& text) {
  const PlatformPathOps* paths = platform_path_ops();
  char temp[kPathCapacity];
  if (!paths->temp_name(dir, "KIV", temp)) return false;
  BufferedFile file;
  bool ok = file_open_write(&file, temp);
  if (ok) {
    file_write(&file, text.data(), static_cast<uint32_t>(text.size()));
    ok = file_close(&file);
  }
  if (ok && paths->replace) {
    ok = paths->replace(temp, journal);  // durable: data, rename and directory synced
  } else if (ok) {
    if (paths->kind(journal) == PathKind::File) ok = paths->remove(journal);
    ok = ok && paths->move(temp, journal);
  }
  if (!ok) paths->remove(temp);
  return ok;
}

bool read_field(const std::string& text, size_t* at, char* out) {
  size_t colon = text.find(':', *at);
  if (colon == std::string::npos || colon == *at || colon - *at > 6) return false;
  size_t length = 0;
  for (size_t i = *at; i < colon; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    length = length * 10 + static_cast<size_t>(text[i] - '0');
  }
  if (length >= kPathCapacity || colon + 1 + length >= text.size() || text[colon + 1 + length] != ' ') return false;
  memcpy(out, text.data() + colon + 1, length);
  out[length] = '\0';
  *at = colon + 2 + length;
  return true;
}

// False when there is no journal; a journal that cannot be read is taken as none
// after it has been looked at twice, since nothing moved before it was whole.
bool read_journal(const char* journal, std::vector<Piece>* pieces, bool* committed) {
  BufferedFile file;
  if (!file_open_read(&file, journal)) return false;
  const int32_t size = file_size(&file);
  std::string text(size > 0 && size <= kJournalMaxBytes ? static_cast<size_t>(size) : 0, '\0');
  const bool read = !text.empty() && file_read_exact(&file, text.data(), static_cast<uint32_t>(text.size()));
  file_close(&file);
  const size_t header = strlen(kJournalHeader);
  if (!read || text.compare(0, header, kJournalHeader) != 0) return false;
  size_t at = header;
  if (text.compare(at, strlen(kCommitted), kCommitted) == 0) {
    *committed = true;
    at += strlen(kCommitted);
  } else if (text.compare(at, strlen(kPlanned), kPlanned) == 0) {
    *committed = false;
    at += strlen(kPlanned);
  } else {
    return false;
  }
  while (at + 2 < text.size()) {
    Piece p{};
    if ((text[at] != 'P' && text[at] != 'S') || text[at + 1] != ' ') return false;
    p.stale = text[at] == 'S';
    at += 2;
    if (!read_field(text, &at, p.dest) || !read_field(text, &at, p.temp) || !read_field(text, &at, p.backup))
      return false;
    if (at >= text.size() || text[at] != '\n') return false;
    ++at;
    p.has_temp = p.temp[0] != '\0';
    p.exists = p.backup[0] != '\0';
    pieces->push_back(p);
  }
  return true;
}

bool there(const char* path) { return platform_path_ops()->kind(path) != PathKind::None; }

// Back to the old set from whatever point a commit reached, as the names show it:
// every move is one atomic step, so a new piece still under its temporary name was
// not moved in, and an old name that is gone was moved aside. Temporary files go
// last, so that a repair cut short is still seen as one to roll back.
bool roll_back_from_names(const std::vector<Piece>& pieces) {
  const PlatformPathOps* paths = platform_path_ops();
  bool whole = true;
  for (size_t i = pieces.size(); i-- > 0;) {
    const Piece& p = pieces[i];
    const bool placed = p.has_temp && !there(p.temp);
    if (placed && there(p.dest)) {
      // The new piece is in: out with it, unless the old one is back already.
      if (!p.exists || there(p.backup)) whole = paths->remove(p.dest) && whole;
    }
    if (p.exists && there(p.backup)) {
      if (there(p.dest)) {
        whole = paths->remove(p.backup) && whole;  // the placeholder: the old piece never moved
      } else {
        paths->set_normal(p.backup);
        whole = paths->move(p.backup, p.dest) && whole;
      }
    }
  }
  for (const Piece& p : pieces)
    if (p.has_temp && there(p.temp)) whole = paths->remove(p.temp) && whole;
  return whole;
}

// Every move was made: only the backups of the old pieces are left to remove.
bool roll_forward(const std::vector<Piece>& pieces) {
  const PlatformPathOps* paths = platform_path_ops();
  bool whole = true;
  for (const Piece& p : pieces) {
    if (!p.exists || !there(p.backup)) continue;
    paths->set_normal(p.backup);
    whole = paths->remove(p.backup) && whole;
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
    if (p.has_temp) whole = paths->remove(p.temp) && whole;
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

}  // namespace

Recovery set_recovery_taken() {
  const Recovery done = t_recovery;
  t_recovery = Recovery::None;
  return done;
}

const char* set_lock_take(const char* full, ConversionCounters* counters, SetLock* lock) {
  const PlatformPathOps* paths = platform_path_ops();
  lock->handle = kNoFile;
  if (!name_with_suffix(full, ".kivlock", lock->path)) return kTextCannotCreate;
  if (!paths->lock) return nullptr;  // a platform without locks: one writer is assumed
  for (int waited = 0;; waited += kLockPollMs) {
    bool busy = false;
    lock->handle = paths->lock(lock->path, &busy);
    if (lock->handle != kNoFile) return nullptr;
    if (!busy) return kTextCannotCreate;
    if (counters->cancel_requested.load() != 0) return kTextCancelled;
    if (waited >= kLockWaitMs) return kTextOutputBusy;
    std::this_thread::sleep_for(std::chrono::milliseconds(kLockPollMs));
  }
}

void set_lock_release(SetLock* lock) {
  if (lock->handle != kNoFile && platform_path_ops()->unlock) platform_path_ops()->unlock(lock->path, lock->handle);
  lock->handle = kNoFile;
}

bool set_recover(const char* full, Recovery* done) {
  *done = Recovery::None;
  char journal[kPathCapacity];
  if (!name_with_suffix(full, ".kivjournal", journal)) return true;
  if (!there(journal)) return true;
  std::vector<Piece> pieces;
  bool committed = false;
  if (!read_journal(journal, &pieces, &committed)) {
    // A journal is put in place whole before the first move; one that cannot be
    // read means no move was made under it.
    return platform_path_ops()->remove(journal);
  }
  const bool whole = committed ? roll_forward(pieces) : roll_back_from_names(pieces);
  *done = committed ? Recovery::RolledForward : Recovery::RolledBack;
  t_recovery = *done;
  return whole && platform_path_ops()->remove(journal);
}

bool set_commit(const char* full, const char* dir, std::vector<Piece>* pieces) {
  const PlatformPathOps* paths = platform_path_ops();
  char journal[kPathCapacity];
  if (!name_with_suffix(full, ".kivjournal", journal)) return false;
  // Every name the moves need exists before the journal names them.
  for (Piece& p : *pieces) {
    if (!p.exists) continue;
    if (!paths->temp_name(dir, "KIB", p.backup)) {
      p.backup[0] = '\0';  // not a name of ours
      roll_back_known(pieces);
      return false;
    }
  }
  if (!write_journal(dir, journal, journal_text(*pieces, false))) {
    roll_back_known(pieces);
    return false;
  }
  bool moved = true;
  for (Piece& p : *pieces) {
    if (p.exists) {
      if (!move_aside(p)) {
        moved = false;
        break;
      }
      p.backed_up = true;
    }
    if (p.has_temp) {
      // The name is free now; the platform's replace also puts the data on disk first.
      if (!(paths->replace ? paths->replace(p.temp, p.dest) : paths->move(p.temp, p.dest))) {
        moved = false;
        break;
      }
      p.has_temp = false;
      p.placed = true;
    }
  }
  // The commit point: from here a repair rolls forward.
  if (!moved || !write_journal(dir, journal, journal_text(*pieces, true))) {
    // The journal stays when the set could not be put back whole, for the next run.
    if (roll_back_known(pieces)) paths->remove(journal);
    return false;
  }
  for (Piece& p : *pieces) {
    if (!p.backed_up) continue;
    paths->set_normal(p.backup);
    paths->remove(p.backup);
  }
  paths->remove(journal);
  return true;
}

const char* set_recover_locked(const char* output, ConversionCounters* counters, Recovery* done) {
  *done = Recovery::None;
  char full[kPathCapacity];
  char dir[kPathCapacity];
  if (const char* refused = resolve_destination(output, full, dir)) return refused;
  char journal[kPathCapacity];
  if (!name_with_suffix(full, ".kivjournal", journal) || !there(journal)) return nullptr;
  SetLock lock;
  if (const char* failed = set_lock_take(full, counters, &lock)) return failed;
  const bool whole = set_recover(full, done);
  set_lock_release(&lock);
  return whole ? nullptr : kTextCannotWrite;
}
