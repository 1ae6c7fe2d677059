/*
 * Writes and reads the small text fields a journal line is built from: numbers, length-prefixed
 * names and file identities. The writers append to a string; each reader moves a shared position
 * past one field and its ending character, so fields are read in the order they were written. A
 * reader that returns false can leave that position inside the field.
 */
#include "export/journal_text.h"

#include <cstring>

void journal_put_identity(std::string* out, const FileIdentity& id) {
  *out += std::to_string(id.volume);
  *out += '.';
  *out += std::to_string(id.index);
  *out += ' ';
}

// A field as "<length>:<bytes> ", so that any byte of a name survives.
void journal_put_field(std::string* out, const char* text) {
  *out += std::to_string(strlen(text));
  *out += ':';
  *out += text;
  *out += ' ';
}

bool journal_read_number(const std::string& text, size_t* at, char end, size_t* out) {
  size_t value = 0;
  const size_t first = *at;
  // Stops after six digits, so value cannot overflow; a seventh digit then fails the test for the
  // ending character.
  while (*at < text.size() && text[*at] >= '0' && text[*at] <= '9' && *at - first < 6)
    value = value * 10 + static_cast<size_t>(text[(*at)++] - '0');
  if (*at == first || *at >= text.size() || text[*at] != end) return false;
  ++*at;
  *out = value;
  return true;
}

// A number as the journal writes it: no leading zero, at most 19 digits.
bool journal_read_u64(const std::string& text, size_t* at, char end, uint64_t* out) {
  uint64_t value = 0;
  const size_t first = *at;
  // Nineteen digits fit without overflow, as 10^19 is below 2^64.
  while (*at < text.size() && text[*at] >= '0' && text[*at] <= '9' && *at - first < 19)
    value = value * 10 + static_cast<uint64_t>(text[(*at)++] - '0');
  // 0 passes, 07 does not.
  if (*at == first || (text[first] == '0' && *at - first > 1)) return false;
  if (*at >= text.size() || text[*at] != end) return false;
  ++*at;
  *out = value;
  return true;
}

bool journal_read_identity(const std::string& text, size_t* at, FileIdentity* out) {
  return journal_read_u64(text, at, '.', &out->volume) && journal_read_u64(text, at, ' ', &out->index);
}

bool journal_read_field(const std::string& text, size_t* at, char* out) {
  size_t length = 0;
  if (!journal_read_number(text, at, ':', &length)) return false;
  // A length below kPathCapacity leaves room for the NUL, and the text must hold the ending space
  // as well as the bytes.
  if (length >= kPathCapacity || *at + length >= text.size() || text[*at + length] != ' ') return false;
  memcpy(out, text.data() + *at, length);
  out[length] = '\0';
  if (strlen(out) != length) return false;  // a NUL inside
  *at += length + 1;
  return true;
}
