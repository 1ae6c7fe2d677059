#pragma once
// The fields of the files a piece set's commit writes (its journal, and the list
// of temporary files a split is making): a name as "<length>:<bytes> ", so that
// any byte of a name survives; an identity as "<volume>.<index> "; numbers in
// decimal with no leading zero. The readers take only that form.
#include <cstddef>
#include <cstdint>
#include <string>

#include "export/platform_paths.h"

void journal_put_field(std::string* out, const char* text);
void journal_put_identity(std::string* out, const FileIdentity& id);

// Each reads at *at, moves *at past what it read and the character that ends it.
bool journal_read_number(const std::string& text, size_t* at, char end, size_t* out);  // at most 6 digits
bool journal_read_u64(const std::string& text, size_t* at, char end, uint64_t* out);
bool journal_read_identity(const std::string& text, size_t* at, FileIdentity* out);
// A name of fewer than kPathCapacity bytes and no NUL into out (kPathCapacity bytes).
bool journal_read_field(const std::string& text, size_t* at, char* out);
