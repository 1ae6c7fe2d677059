#pragma once
// A small assembler for the subset of ca65, asm6 and NESASM syntax that include
// files use, held to each one's documented rules, so that the tests can read an
// include back into bytes and values without the assembler itself.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

enum class AsmDialect { Ca65, Asm6, Nesasm };

struct AsmImage {
  std::string error;                       // empty when the text follows the dialect's rules
  uint32_t origin = 0;                     // the address of bytes[0]
  std::vector<uint8_t> bytes;              // everything the text assembles to, from origin on
  std::map<std::string, int64_t> symbols;  // labels (addresses) and constants
  std::vector<std::string> segments;       // ca65: the segments the bytes went to
  bool restores_segment = false;           // ca65: every .pushseg has its .popseg

  int64_t symbol(const std::string& name) const;  // -1 when not defined
  // count bytes starting at label's address.
  std::vector<uint8_t> at(const std::string& label, size_t count) const;
};

// Assembles text as if placed at origin. Rules held to:
// - ca65: directives .pushseg, .popseg, .segment "NAME", .align N, .byte, .word;
//   `name = expression`; `name:`; unary < (low byte) and >> in expressions.
// - asm6: directives .align, .base, .db, .dw; `name = expression`; `name:`. No
//   segments. After .base the addresses go on from its value, the bytes from
//   where they were (at() then reads by address only before the first .base).
// - NESASM: directives .db, .dw, .ds, .if, .endif, never in the first column;
//   `name .equ expression` and `name:` only in the first column; * is the current
//   address; at most 31 characters in a name. No .align.
// In all: ';' starts a comment, $ a hex number; names are letters, digits and '_',
// not starting with a digit; a name defined twice is an error.
AsmImage assemble(const std::string& text, AsmDialect dialect, uint32_t origin);
