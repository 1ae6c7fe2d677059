/*
 * Fills a temporary for each new piece, taking no lock itself, then locks and repairs the set and
 * records which old pieces exist. Both steps stop at the first failure and leave cleanup to the
 * caller.
 */
#include "export/piece_write.h"

#include "export/conversion.h"
#include "export/file_write.h"
#include "export/platform_paths.h"
#include "export/temp_log.h"
#include "source/result_texts.h"

const char* write_piece_temps(const char* dir, std::vector<Piece>* pieces, TempLog* log, PieceFill fill, void* context,
                              int32_t* failed) {
  const PlatformPathOps* paths = platform_path_ops();
  for (size_t i = 0; i < pieces->size(); ++i) {
    Piece& piece = (*pieces)[i];
    *failed = static_cast<int32_t>(i);
    if (!temp_log_make(log, dir, "KIV", piece.temp)) return kTextCannotCreate;
    // Set before the open and fill, so a temporary that fails there still counts as the caller's
    // to remove.
    piece.in_temp = true;
    BufferedFile file;
    if (!file_open_write(&file, piece.temp)) return kTextCannotCreate;
    // Follows the open, since a read-only mode copied earlier could make that open fail.
    if (paths->copy_mode && paths->kind(piece.dest) == PathKind::File) paths->copy_mode(piece.dest, piece.temp);
    const char* result = fill(&file, static_cast<int32_t>(i), context);
    // The close runs even after a failed fill, whose text takes precedence.
    if (!file_close(&file) && !result) result = kTextCannotWrite;
    if (result) return result;
  }
  return nullptr;
}

const char* set_take_for_commit(const char* full, ConversionCounters* counters, std::vector<Piece>* pieces,
                                SetLock* lock) {
  if (const char* failed = set_lock_take(full, counters, lock)) return failed;
  if (counters->cancel_requested.load() != 0) return kTextCancelled;
  // A repair can change which pieces exist, so it precedes the look at them.
  if (!set_recover(full, counters)) return kTextCannotWrite;
  const PlatformPathOps* paths = platform_path_ops();
  for (Piece& piece : *pieces) {
    const PathKind kind = paths->kind(piece.dest);
    if (kind == PathKind::Directory || kind == PathKind::Other) return kTextCannotWrite;
    piece.exists = kind == PathKind::File;
  }
  return nullptr;
}
