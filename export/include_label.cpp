#include "export/include_label.h"

#include <cstring>

namespace {

// 6502 mnemonics and registers, C keywords, and the directives that asm6 and
// NESASM also accept without their leading dot. Lower case; compared in any case.
// clang-format off
const char* const kReserved[] = {
    "adc", "and", "asl", "bcc", "bcs", "beq", "bit", "bmi", "bne", "bpl", "brk", "bvc", "bvs", "clc", "cld", "cli",
    "clv", "cmp", "cpx", "cpy", "dec", "dex", "dey", "eor", "inc", "inx", "iny", "jmp", "jsr", "lda", "ldx", "ldy",
    "lsr", "nop", "ora", "pha", "php", "pla", "plp", "rol", "ror", "rti", "rts", "sbc", "sec", "sed", "sei", "sta",
    "stx", "sty", "tax", "tay", "tsx", "txa", "txs", "tya", "a", "x", "y", "s",
    // C
    "auto", "break", "case", "char", "const", "continue", "default", "do", "double", "else", "enum", "extern",
    "float", "for", "goto", "if", "inline", "int", "long", "register", "restrict", "return", "short", "signed",
    "sizeof", "static", "struct", "switch", "typedef", "union", "unsigned", "void", "volatile", "while", "asm",
    "fastcall", "cdecl",
    // asm6 and NESASM directives and functions
    "align", "bank", "base", "bin", "bss", "byte", "code", "data", "db", "dcb", "dcw", "ds", "dsb", "dsw", "dw",
    "elseif", "ende", "endif", "endinl", "endm", "endp", "endr", "equ", "error", "fail", "fillvalue", "func", "hex",
    "high", "hunstable", "ifdef", "ifndef", "ignorenl", "incbin", "include", "incsrc", "ineschr", "inesmap",
    "inesmir", "inesprg", "list", "low", "macro", "mlist", "nolist", "nomlist", "opt", "org", "pad", "page", "proc",
    "rept", "rs", "rsset", "unstable", "word", "zp",
};
// clang-format on

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_word_char(char c) { return is_letter(c) || (c >= '0' && c <= '9') || c == '_'; }

bool same_ignoring_case(const char* a, const char* lower) {
  for (; *a && *lower; ++a, ++lower) {
    char c = *a;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != *lower) return false;
  }
  return *a == *lower;
}

}  // namespace

bool include_label_is_reserved(const char* word) {
  for (const char* reserved : kReserved)
    if (same_ignoring_case(word, reserved)) return true;
  return false;
}

void include_label_from_path(const char* path, char out[kIncludeLabelCapacity]) {
  const char* name = path;
  for (const char* c = path; *c; ++c)
    if (*c == '/' || *c == '\\') name = c + 1;
  if (strcmp(path, "-") == 0) name = "";
  const char* dot = strrchr(name, '.');
  size_t length = dot && dot != name ? static_cast<size_t>(dot - name) : strlen(name);

  char word[kIncludeLabelCapacity];
  const char* prefix = length == 0 ? "sample" : is_letter(name[0]) ? "" : "sample_";
  size_t used = 0;
  for (const char* p = prefix; *p; ++p) word[used++] = *p;
  for (size_t i = 0; i < length && used < kIncludeLabelMax; i++) word[used++] = is_word_char(name[i]) ? name[i] : '_';
  word[used] = '\0';
  // The longest reserved word has 9 characters: with the suffix it still fits.
  if (include_label_is_reserved(word)) strcat(word, "_sample");
  strcpy(out, word);
}
