#pragma once
// While an export reads its source from start to end, a thread of its own fills
// the cache page after the one being read, so that the file's reads overlap the
// work on the samples. The samples, the page table and the failed flag come out
// as the reads in order would leave them: a page filled ahead counts only once
// it is read, and a failed fill sets failed then.
#include <cstdint>

struct SourceFile;

// Starts the thread on an open slot; false, and nothing changes, on a machine of
// one core or when the thread cannot start.
bool source_read_ahead_start(SourceFile* slot);
// Waits for a fill under way and ends the thread; harmless when none runs.
void source_read_ahead_stop(SourceFile* slot);

// For the span of one pass over a slot.
class SourceReadAheadScope {
 public:
  explicit SourceReadAheadScope(SourceFile* slot) : slot_(slot) { source_read_ahead_start(slot); }
  ~SourceReadAheadScope() { source_read_ahead_stop(slot_); }
  SourceReadAheadScope(const SourceReadAheadScope&) = delete;
  SourceReadAheadScope& operator=(const SourceReadAheadScope&) = delete;

 private:
  SourceFile* slot_;
};

// The cache's miss path: before it looks at the pages, the fill ahead is waited
// for and its page taken (or dropped when it failed and index is elsewhere);
// after, the page after the one read last is asked for.
void source_read_ahead_settle(SourceFile* slot, int32_t index);
void source_read_ahead_next(SourceFile* slot);
