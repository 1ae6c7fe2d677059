#pragma once
// Helpers shared by the source tests: a private slot opened from memory bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "source/source_file.h"
#include "tests/support/memory_file_system.h"

// A slot of its own (not one of the two process-wide ones), over the memory
// file system; released at the end.
class MemorySourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memfs_install();
    source_init_slot(&slot_);
  }
  void TearDown() override {
    source_release(&slot_);
    EXPECT_EQ(memfs_open_handles(), 0) << "a file was left open";
    memfs_uninstall();
  }
  bool open_bytes(const std::vector<uint8_t>& bytes, const std::string& path = "/mem/test.wav") {
    memfs_put(path, bytes);
    return source_open(&slot_, path.c_str());
  }
  std::string message() const { return slot_.message ? slot_.message : "(null)"; }
  SourceFile slot_;
};
