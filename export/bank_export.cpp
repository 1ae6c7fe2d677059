#include "export/bank_export.h"

#include <cstring>
#include <string>
#include <vector>

#include "export/conversion.h"
#include "export/destination.h"
#include "export/file_write.h"
#include "export/piece_commit.h"
#include "export/piece_write.h"
#include "export/platform_paths.h"
#include "export/rom_layout.h"
#include "export/temp_log.h"

namespace {

// What goes into name `index` of the set: the include, or a bank's image.
const char* fill_member(BufferedFile* file, const BankSet& set, const std::vector<std::vector<uint8_t>>& images,
                        int32_t index) {
  if (index == 0) return write_bank_include(file, set, images);
  const std::vector<uint8_t>& image = images[static_cast<size_t>(index - 1)];
  return file_write(file, image.data(), static_cast<uint32_t>(image.size())) ? nullptr : kTextCannotWrite;
}

struct BankFill {
  const BankSet* set;
  const std::vector<std::vector<uint8_t>>* images;
  ConversionCounters* counters;
  int32_t names;
};

const char* fill_bank_member(BufferedFile* file, int32_t index, void* context) {
  const BankFill* fill = static_cast<const BankFill*>(context);
  if (!report_progress(fill->counters, static_cast<double>(index) / fill->names)) return kTextCancelled;
  return fill_member(file, *fill->set, *fill->images, index);
}

// The base names of the images past the new set's end, and which the directory
// lists: in any case (as Windows names are), and in the very case.
struct StaleScan {
  std::vector<std::string> names;  // of banks from..kBankMaxBanks-1
  std::vector<bool> found, exact;
};

void note_image_name(const char* name, void* context) {
  StaleScan* scan = static_cast<StaleScan*>(context);
  for (size_t i = 0; i < scan->names.size(); ++i) {
    if (!same_ignoring_case(name, scan->names[i].c_str())) continue;
    scan->found[i] = true;
    scan->exact[i] = scan->exact[i] || strcmp(name, scan->names[i].c_str()) == 0;
  }
}

// Every image of an earlier set with more banks, whatever gaps its numbers have.
// A listed name that a look then does not find is a look that failed: better no
// new set than a mixed one.
bool find_stale_images(const char* full, const char* dir, int32_t banks, std::vector<Piece>* out) {
  StaleScan scan;
  std::vector<std::string> paths;
  for (int32_t bank = banks; bank < kBankMaxBanks; ++bank) {
    char path[kPathCapacity];
    if (!bank_image_path(full, bank, path, sizeof path)) return false;
    scan.names.push_back(path_base_name(path, kWindowsSeparators));
    paths.push_back(path);
  }
  scan.found.assign(scan.names.size(), false);
  scan.exact.assign(scan.names.size(), false);
  if (!platform_path_ops()->list(dir, note_image_name, &scan)) return false;
  for (size_t i = 0; i < scan.names.size(); ++i) {
    if (!scan.found[i]) continue;
    const PathKind kind = platform_path_ops()->kind(paths[i].c_str());
    if (kind == PathKind::None && scan.exact[i]) return false;
    if (kind != PathKind::File) continue;
    Piece stale{};
    snprintf(stale.dest, kPathCapacity, "%s", paths[i].c_str());
    stale.stale = true;
    stale.exists = true;
    out->push_back(stale);
  }
  return true;
}

}  // namespace

const char* write_bank_set(const char* output, const BankSet& set, const std::vector<std::vector<uint8_t>>& images,
                           ConversionCounters* counters) {
  conversion_failure_clear();
  char full[kPathCapacity];
  char dir[kPathCapacity];
  if (const char* refused = resolve_destination(output, full, dir)) {
    conversion_failure_note(output, nullptr);
    return refused;
  }
  const PlatformPathOps* paths = platform_path_ops();
  const int32_t names = 1 + set.layout.banks;
  std::vector<Piece> pieces(static_cast<size_t>(names), Piece{});
  {
    // Under the set's lock: the look makes each name for a moment.
    SetLock looking{};
    if (const char* failed = set_lock_take(full, counters, &looking)) {
      if (strcmp(failed, kTextCancelled) != 0) conversion_failure_note(output, nullptr);
      return failed;
    }
    const char* refused = nullptr;
    for (int32_t i = 0; i < names && !refused; ++i) {
      Piece& piece = pieces[static_cast<size_t>(i)];
      if (i == 0) {
        snprintf(piece.name, kPathCapacity, "%s", output);
      } else if (!bank_image_path(output, i - 1, piece.name, kPathCapacity)) {
        refused = kTextCannotCreate;
        conversion_failure_note(output, nullptr);
        break;
      }
      Destination dest;
      refused = destination_prepare(piece.name, kNoFile, &dest);
      if (!refused) memcpy(piece.dest, dest.target, sizeof piece.dest);
    }
    set_lock_release(&looking);
    if (refused) return refused;
  }

  // Every temporary file is listed as it is made, so that a kill before the
  // journal names them leaves nothing a later run does not remove.
  TempLog log;
  temp_log_open(full, &log);
  BankFill fill{&set, &images, counters, names};
  int32_t failed = 0;
  const char* result = write_piece_temps(dir, &pieces, &log, fill_bank_member, &fill, &failed);
  const char* failed_name = result ? pieces[static_cast<size_t>(failed)].name : output;
  SetLock lock{};
  if (!result) {
    result = set_take_for_commit(full, counters, &pieces, &lock);
  }
  if (!result && !find_stale_images(full, dir, set.layout.banks, &pieces)) result = kTextCannotWrite;
  if (!result) {
    result = set_commit(full, dir, &pieces, counters, kBankSetNaming, &log);
  } else {
    for (Piece& piece : pieces)
      if (piece.in_temp) paths->remove(piece.temp);
  }
  temp_log_close(&log);
  set_lock_release(&lock);
  if (result && strcmp(result, kTextCancelled) != 0) conversion_failure_note(failed_name, nullptr);
  return result;
}
