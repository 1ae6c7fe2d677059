#pragma once
// What kiv-convert says about a piece set that an earlier run left half committed
// (killed, or the power gone, in the middle of a --split commit) and that a later
// run or --info made whole again.
#include <cstdio>

struct ConversionCounters;

// The line for what counters' job repaired of the set of name; none when nothing.
void cli_report_set_repair(FILE* err, const char* name, const ConversionCounters& counters);

// For --info: repairs the set name stands for, as its set's name ("kick.dmc") or
// as one of its pieces ("kick.003.dmc"), and says so. False when a repair was due
// and failed (also said).
bool cli_repair_set_of(FILE* err, const char* name);
