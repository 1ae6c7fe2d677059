#include "export/piece_write.h"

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
    piece.in_temp = true;
    BufferedFile file;
    if (!file_open_write(&file, piece.temp)) return kTextCannotCreate;
    if (paths->copy_mode && paths->kind(piece.dest) == PathKind::File) paths->copy_mode(piece.dest, piece.temp);
    const char* result = fill(&file, static_cast<int32_t>(i), context);
    if (!file_close(&file) && !result) result = kTextCannotWrite;
    if (result) return result;
  }
  return nullptr;
}
