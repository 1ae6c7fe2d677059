#pragma once
// Wraps another PlatformFileOps table and counts what passes through it, e.g. to
// show that opening a large file reads only its headers.
//   counting_file_ops_install(platform_file_ops_native());
//   ... ; counting_file_ops_bytes_read(); counting_file_ops_uninstall();
#include <cstdint>

#include "source/platform_file.h"

struct FileOpsCounts {
  uint64_t opens, reads, writes, seeks, sizes, closes;
  uint64_t bytes_read, bytes_written;
};

void counting_file_ops_install(const PlatformFileOps* inner);  // counters to 0
void counting_file_ops_uninstall();                            // restores the platform's calls
FileOpsCounts counting_file_ops_counts();
void counting_file_ops_reset();
