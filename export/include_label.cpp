#include "export/include_label.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "export/platform_paths.h"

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

// What a C program that includes the header may also declare: main, the C
// library's functions, types and macros, newer keywords, the POSIX calls of
// unistd.h and cc65's conio. C tells case apart: compared as written.
const char* const kCNames[] = {
    "main",
    "abort", "abs", "acos", "acosh", "asctime", "asin", "asinh", "assert", "atan", "atan2", "atanh", "atexit", "atof",
    "atoi", "atol", "atoll", "bsearch", "btowc", "cabs", "cacos", "calloc", "cbrt", "ceil", "clearerr", "clock",
    "clock_t", "copysign", "cos", "cosh", "ctime", "difftime", "div", "div_t", "erf", "erfc", "errno", "exit", "exp",
    "exp2", "expm1", "fabs", "fclose", "fdim", "feof", "ferror", "fflush", "fgetc", "fgetpos", "fgets", "floor", "fma",
    "fmax", "fmin", "fmod", "fopen", "fpos_t", "fprintf", "fputc", "fputs", "fread", "free", "freopen", "frexp",
    "fscanf", "fseek", "fsetpos", "ftell", "fwrite", "getc", "getchar", "getenv", "gets", "gmtime", "hypot", "ilogb",
    "imaxabs", "isalnum", "isalpha", "isblank", "iscntrl", "isdigit", "isgraph", "isinf", "islower", "isnan",
    "isprint", "ispunct", "isspace", "isupper", "isxdigit", "jmp_buf", "labs", "ldexp", "ldiv", "ldiv_t", "lgamma",
    "llabs", "llrint", "llround", "localeconv", "localtime", "log", "log10", "log1p", "log2", "logb", "longjmp",
    "lrint", "lround", "malloc", "mblen", "mbstowcs", "mbtowc", "memchr", "memcmp", "memcpy", "memmove", "memset",
    "mktime", "modf", "nan", "nearbyint", "nextafter", "offsetof", "perror", "pow", "printf", "ptrdiff_t", "putc",
    "putchar", "puts", "qsort", "raise", "rand", "realloc", "remainder", "remove", "rename", "rewind", "rint", "round",
    "scalbn", "scanf", "setbuf", "setjmp", "setlocale", "setvbuf", "signal", "sin", "sinh", "size_t", "snprintf",
    "sprintf", "sqrt", "srand", "sscanf", "stderr", "stdin", "stdout", "strcat", "strchr", "strcmp", "strcoll",
    "strcpy", "strcspn", "strerror", "strftime", "strlen", "strncat", "strncmp", "strncpy", "strpbrk", "strrchr",
    "strspn", "strstr", "strtod", "strtof", "strtok", "strtol", "strtoll", "strtoul", "strtoull", "strxfrm", "system",
    "tan", "tanh", "tgamma", "time", "time_t", "tm", "tmpfile", "tmpnam", "tolower", "toupper", "trunc", "ungetc",
    "va_arg", "va_copy", "va_end", "va_list", "va_start", "vfprintf", "vprintf", "vsnprintf", "vsprintf", "wchar_t",
    "int8_t", "int16_t", "int32_t", "int64_t", "uint8_t", "uint16_t", "uint32_t", "uint64_t", "intptr_t", "uintptr_t",
    "intmax_t", "uintmax_t",
    "bool", "true", "false", "alignas", "alignof", "static_assert", "thread_local", "noreturn", "nullptr", "constexpr",
    "typeof", "complex", "imaginary",
    "NULL", "EOF", "BUFSIZ", "FILE", "CHAR_BIT", "INT_MAX", "INT_MIN", "UINT_MAX", "LONG_MAX", "LONG_MIN", "RAND_MAX",
    "EXIT_SUCCESS", "EXIT_FAILURE", "SEEK_SET", "SEEK_CUR", "SEEK_END", "EDOM", "ERANGE", "EILSEQ", "HUGE_VAL",
    "INFINITY", "NAN", "SIGABRT", "SIGFPE", "SIGILL", "SIGINT", "SIGSEGV", "SIGTERM",
    "access", "alarm", "chdir", "close", "dup", "dup2", "execl", "execv", "execvp", "fork", "getpid", "isatty",
    "lseek", "open", "pipe", "read", "sleep", "unlink", "write",
    "cgetc", "clrscr", "cputc", "cputs", "cprintf", "gotoxy", "kbhit", "revers", "textcolor", "bgcolor",
    "bordercolor", "waitvsync",
};

// The names an include adds to its label, after a '_' ("###" is a piece's number).
const char* const kAddedNames[] = {
    "size", "length", "address", "rate", "level", "pieces", "lengths", "addresses", "starts", "sizes", "dmc_h",
    "###", "###_size", "###_length", "###_address",
};
// clang-format on

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_word_char(char c) { return is_letter(c) || (c >= '0' && c <= '9') || c == '_'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_case(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (lower(*a) != lower(*b)) return false;
  return *a == *b;
}

// Whether text is one of the added names, in any case.
bool is_added_name(const char* text) {
  for (const char* added : kAddedNames) {
    const char* t = text;
    const char* a = added;
    for (; *t && *a; ++t, ++a)
      if (*a == '#' ? !(*t >= '0' && *t <= '9') : lower(*t) != *a) break;
    if (*t == '\0' && *a == '\0') return true;
  }
  return false;
}

// Whether longer is shorter, '_' and an added name (in any case).
bool extends(const char* longer, const char* shorter) {
  const size_t n = strlen(shorter);
  if (strlen(longer) <= n + 1 || longer[n] != '_') return false;
  for (size_t i = 0; i < n; i++)
    if (lower(longer[i]) != lower(shorter[i])) return false;
  return is_added_name(longer + n + 1);
}

// FNV-1a: four hex digits that tell long names apart past their cut.
uint32_t name_hash(const char* name, size_t length) {
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < length; i++) hash = (hash ^ static_cast<unsigned char>(name[i])) * 16777619u;
  return (hash ^ (hash >> 16)) & 0xFFFF;
}

// word with suffix, word cut so that both fit in kIncludeLabelMax.
void with_suffix(const char* word, const char* suffix, char out[kIncludeLabelCapacity]) {
  const size_t keep = std::min(strlen(word), kIncludeLabelMax - strlen(suffix));
  snprintf(out, kIncludeLabelCapacity, "%.*s%s", static_cast<int>(keep), word, suffix);
}

// The base name of path without its last extension ("" for standard output).
const char* stem_of(const char* path, size_t* length) {
  const char* name = strcmp(path, "-") == 0 ? "" : path_base_name(path);
  const char* dot = strrchr(name, '.');
  *length = dot && dot != name ? static_cast<size_t>(dot - name) : strlen(name);
  return name;
}

}  // namespace

bool include_label_is_reserved(const char* word) {
  for (const char* reserved : kReserved)
    if (same_ignoring_case(word, reserved)) return true;
  for (const char* name : kCNames)
    if (strcmp(word, name) == 0) return true;
  return false;
}

void include_guard(const char* path, const char* label, char out[kIncludeGuardCapacity]) {
  size_t length = 0;
  const char* name = stem_of(path, &length);
  if (length == 0) {  // standard output's label: the guard a file of that name gets
    name = "sample";
    length = strlen(name);
  }
  bool faithful = strlen(label) == length && strncmp(label, name, length) == 0;
  for (const char* c = label; *c; ++c)
    if (*c >= 'A' && *c <= 'Z') faithful = false;
  char hash[8];
  snprintf(hash, sizeof hash, "_%04x", static_cast<unsigned>(name_hash(name, length)));
  // A cut label carries the hash already.
  const size_t label_length = strlen(label);
  if (faithful || (label_length > 5 && strcmp(label + label_length - 5, hash) == 0)) hash[0] = '\0';
  snprintf(out, kIncludeGuardCapacity, "%s%s_DMC_H", label, hash);
  for (char* c = out; *c; ++c)
    if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
}

bool include_labels_clash(const char* a, const char* b) {
  return same_ignoring_case(a, b) || extends(a, b) || extends(b, a);
}

void include_labels_unique(const char* const* names, size_t count, IncludeLabelChoice* out) {
  for (size_t i = 0; i < count; i++) {
    include_label_from_path(names[i], out[i].label);
    out[i].clashed_with = -1;
    for (size_t j = 0; j < i && out[i].clashed_with < 0; j++)
      if (include_labels_clash(out[i].label, out[j].label)) out[i].clashed_with = static_cast<int32_t>(j);
  }
  // The labels made from the names stay; the clashing ones take the first free
  // number, compared with every label, those made later included.
  for (size_t i = 0; i < count; i++) {
    if (out[i].clashed_with < 0) continue;
    const std::string made = out[i].label;
    for (int32_t number = 2;; number++) {
      char suffix[16];
      snprintf(suffix, sizeof suffix, "_%d", static_cast<int>(number));
      with_suffix(made.c_str(), suffix, out[i].label);
      bool free = !include_label_is_reserved(out[i].label);
      for (size_t j = 0; j < count && free; j++)
        if (j != i && (out[j].clashed_with < 0 || j < i) && include_labels_clash(out[i].label, out[j].label))
          free = false;
      if (free) break;
    }
  }
}

void include_label_from_path(const char* path, char out[kIncludeLabelCapacity]) {
  size_t length = 0;
  const char* name = stem_of(path, &length);

  std::string word = length == 0 ? "sample" : is_letter(name[0]) ? "" : "sample_";
  for (size_t i = 0; i < length; i++) word += is_word_char(name[i]) ? name[i] : '_';
  if (include_label_is_reserved(word.c_str())) word += "_sample";
  if (word.size() <= kIncludeLabelMax) {
    snprintf(out, kIncludeLabelCapacity, "%s", word.c_str());
    return;
  }
  // A cut word ends in '_' and four hex digits, as no reserved word does.
  char suffix[8];
  snprintf(suffix, sizeof suffix, "_%04x", static_cast<unsigned>(name_hash(name, length)));
  with_suffix(word.c_str(), suffix, out);
}
