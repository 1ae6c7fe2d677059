/*
 * Recovers the piece sets a file name may stand for and words the result for the error stream. The
 * recovery fills a set of conversion counters, and the reporting function picks its line from
 * them, so it serves a conversion's own counters as well.
 */
#include "cli/cli_set_repair.h"

#include "cli/cli_outcome.h"
#include "export/conversion.h"
#include "export/piece_commit.h"
#include "export/platform_paths.h"
#include "export/rom_layout.h"
#include "source/name_text.h"
#include "source/platform_error.h"
#include "source/result_texts.h"

void cli_report_set_repair(FILE* err, const char* name, const ConversionCounters& counters) {
  const SetRepair done = static_cast<SetRepair>(counters.set_repaired.load());
  const bool bank = counters.set_repaired_bank.load() != 0;
  const char* said = nullptr;
  if (done == SetRepair::RolledBack) said = bank ? kTextBankSetRolledBack : kTextPiecesRolledBack;
  if (done == SetRepair::RolledForward) said = bank ? kTextBankSetRolledForward : kTextPiecesRolledForward;
  if (done == SetRepair::Discarded) said = kTextSetJournalDiscarded;
  if (said) fprintf(err, "kiv-convert: %s: %s\n", name, said);
}

bool cli_repair_set_of(FILE* err, const char* name) {
  char owner[kPathCapacity];
  int32_t index = 0;
  // A name like "kick.003.dmc" is tried as given and then as its owner's set; the second entry is
  // null when the name is no piece.
  const char* names[2] = {name, rom_piece_owner(name, owner, sizeof owner, &index) ? owner : nullptr};
  bool whole = true;
  for (const char* set : names) {
    if (!set || ends_with_ignoring_case(set, ".wav")) continue;  // a .wav, what --info describes, has no pieces
    // Fresh counters for each set keep the first one's repair from being reported again under the
    // second name.
    ConversionCounters counters{};
    platform_error_clear();
    if (const char* failed = set_recover_locked(set, &counters, true)) {
      char reason[192];
      platform_error_text(reason, sizeof reason);
      cli_print_failure(err, set, failed, reason);
      // The loop goes on after a failure, so the other set still gets its repair.
      whole = false;
    }
    cli_report_set_repair(err, set, counters);
  }
  return whole;
}
