/*
 * Assembles a small subset of three assembler dialects into bytes, symbols and segment names, and
 * stops at the first statement that breaks a rule. assemble runs one Assembler over the text
 * several times: each pass starts with an empty image but looks names up in the symbols of the
 * pass before, which is how a name can be used ahead of its definition. For every operand the
 * Assembler builds an Expression, a recursive-descent evaluator given the current address and
 * those symbols. Unknown names count as zero until the final pass, which reports them and also
 * checks data ranges.
 */
#include "tests/export/include_reader.h"

#include <cctype>
#include <cstdio>
#include <set>
#include <sstream>

int64_t AsmImage::symbol(const std::string& name) const {
  auto found = symbols.find(name);
  return found == symbols.end() ? -1 : found->second;
}

std::vector<uint8_t> AsmImage::at(const std::string& label, size_t count) const {
  const int64_t address = symbol(label);
  // An undefined label is -1 and so lies below any unsigned origin; it gives an empty result just
  // like a range past the end. With origin 0xC000 and 100 bytes, 10 bytes at 0xC05A are the last
  // that fit, as 90 + 10 = 100.
  if (address < origin || address - origin + static_cast<int64_t>(count) > static_cast<int64_t>(bytes.size()))
    return {};
  const size_t start = static_cast<size_t>(address - origin);
  return std::vector<uint8_t>(bytes.begin() + static_cast<long>(start),
                              bytes.begin() + static_cast<long>(start + count));
}

namespace {

// The cast matters: the cctype functions are undefined for negative values, which a plain char can
// hold for bytes above 127.
bool is_name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Expressions: numbers, names, * (NESASM), ( ), unary - and <, and the binary
// operators * / + - << >> & with C's precedence.
class Expression {
 public:
  // Keeps references to text and symbols, so both must outlive the object.
  Expression(const std::string& text, const std::map<std::string, int64_t>& symbols, int64_t pc, AsmDialect dialect)
      : text_(text), symbols_(symbols), pc_(pc), dialect_(dialect) {}

  bool evaluate(int64_t* value, std::string* error) {
    *value = bitand_();
    skip_space();
    // Text left after a complete expression is an error, as in "1 2", but it must not replace an
    // error found earlier. The value is stored either way, so callers have to check the result
    // first.
    if (error_.empty() && pos_ != text_.size()) error_ = "unexpected '" + text_.substr(pos_) + "'";
    *error = error_;
    return error_.empty();
  }
  bool unknown_name() const { return unknown_; }

 private:
  void skip_space() {
    while (pos_ < text_.size() && text_[pos_] == ' ') pos_++;
  }
  // Consumes op only on a match, though leading spaces are skipped regardless. pos_ never passes
  // the end of the text, which compare needs in order not to throw.
  bool take(const char* op) {
    skip_space();
    const std::string o(op);
    if (text_.compare(pos_, o.size(), o) != 0) return false;
    pos_ += o.size();
    return true;
  }
  // The loosest operator comes first and each level calls the next tighter one, so "1 + 2 * 8 >>
  // 1" is (1 + 16) >> 1 = 8. The loops make operators of one level group from the left: 7 - 2 - 1
  // is 4.
  int64_t bitand_() {
    int64_t v = shift();
    while (take("&")) v &= shift();
    return v;
  }
  int64_t shift() {
    int64_t v = sum();
    for (;;) {
      if (take("<<")) {
        v <<= sum();
      } else if (take(">>")) {
        v >>= sum();
      } else {
        return v;
      }
    }
  }
  int64_t sum() {
    int64_t v = product();
    for (;;) {
      if (take("+")) {
        v += product();
      } else if (take("-")) {
        v -= product();
      } else {
        return v;
      }
    }
  }
  int64_t product() {
    int64_t v = unary();
    for (;;) {
      skip_space();
      if (take("*")) {
        v *= unary();
      } else if (take("/")) {
        int64_t d = unary();
        if (d == 0) {
          error_ = "division by zero";
          return 0;
        }
        v /= d;
      } else {
        return v;
      }
    }
  }
  int64_t unary() {
    if (take("-")) return -unary();
    if (take("<")) {
      if (dialect_ == AsmDialect::Nesasm) error_ = "NESASM takes LOW(), not <";
      // The low-byte operator binds only to the operand right after it: "<$C0FF + 1" is $FF + 1 =
      // $100, not the low byte of $C100.
      return unary() & 0xFF;
    }
    if (take("(")) {
      int64_t v = bitand_();
      if (!take(")")) error_ = "missing )";
      return v;
    }
    skip_space();
    if (pos_ >= text_.size()) {
      error_ = "missing value";
      return 0;
    }
    const char c = text_[pos_];
    // A star where an operand is due means the current address; product() takes it as
    // multiplication only after it has read an operand. That is why "* * 2" can be read without
    // ambiguity.
    if (c == '*') {
      if (dialect_ != AsmDialect::Nesasm) error_ = "* is not an address here";
      pos_++;
      return pc_;
    }
    if (c == '$') {
      size_t start = ++pos_;
      while (pos_ < text_.size() && std::isxdigit(static_cast<unsigned char>(text_[pos_]))) pos_++;
      if (pos_ == start) error_ = "empty hex number";
      return pos_ == start ? 0 : std::stoll(text_.substr(start, pos_ - start), nullptr, 16);
    }
    if (std::isdigit(static_cast<unsigned char>(c))) {
      size_t start = pos_;
      while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) pos_++;
      return std::stoll(text_.substr(start, pos_ - start));
    }
    if (is_name_start(c)) {
      size_t start = pos_;
      while (pos_ < text_.size() && is_name_char(text_[pos_])) pos_++;
      auto found = symbols_.find(text_.substr(start, pos_ - start));
      if (found == symbols_.end()) {
        // Kept apart from error_ because an early pass may meet a name whose definition comes
        // further down; the caller decides whether that is an error.
        unknown_ = true;
        return 0;
      }
      return found->second;
    }
    error_ = std::string("unexpected '") + c + "'";
    return 0;
  }

  const std::string& text_;
  const std::map<std::string, int64_t>& symbols_;
  int64_t pc_;
  AsmDialect dialect_;
  size_t pos_ = 0;
  std::string error_;
  bool unknown_ = false;
};

// An empty item between two commas stays in the list and later fails in Expression as a missing
// value.
std::vector<std::string> split_list(const std::string& text) {
  std::vector<std::string> items;
  std::string item;
  std::istringstream in(text);
  while (std::getline(in, item, ',')) items.push_back(item);
  return items;
}

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// Holds the state of the pass in progress. Everything a pass changes is reset when it starts;
// symbols_seen is the one thing carried over, and assemble updates it between passes.
class Assembler {
 public:
  Assembler(AsmDialect dialect, uint32_t origin) : dialect_(dialect), origin_(origin) {}

  // One pass over the text; the last pass (final) reports unknown names.
  bool pass(const std::string& text, bool final) {
    image_ = AsmImage{};
    image_.origin = origin_;
    base_shift_ = 0;
    final_ = final;
    defined_.clear();
    depth_ = 0;
    skipping_ = 0;
    if_depth_ = 0;
    std::istringstream lines(text);
    std::string line;
    line_number_ = 0;
    while (std::getline(lines, line)) {
      line_number_++;
      if (!statement(line)) return false;
    }
    if (depth_ != 0) return fail(".pushseg without .popseg");
    if (skipping_ != 0 || if_depth_ != 0) return fail(".if without .endif");
    // Set for all dialects once the checks above pass; it says something only for ca65, as depth_
    // stays 0 in the others.
    image_.restores_segment = true;
    return true;
  }

  AsmImage& image() { return image_; }
  std::map<std::string, int64_t> symbols_seen;  // from the previous pass

 private:
  bool fail(const std::string& message) {
    char where[32];
    snprintf(where, sizeof where, "line %d: ", line_number_);
    image_.error = where + message;
    return false;
  }

  // The address a label would get here. Expression receives it for the star operand, and alignment
  // is measured from it.
  int64_t pc() const { return origin_ + static_cast<int64_t>(image_.bytes.size()) + base_shift_; }

  bool value(const std::string& text, int64_t* out) {
    // Names resolve through symbols_seen even when this pass has already defined them, so in the
    // first pass every name is unknown and counts as 0.
    Expression e(text, symbols_seen, pc(), dialect_);
    std::string error;
    if (!e.evaluate(out, &error)) return fail(error + " in '" + text + "'");
    if (final_ && e.unknown_name()) return fail("unknown name in '" + text + "'");
    return true;
  }

  bool define(const std::string& name, int64_t v) {
    // An empty name is caught here too, since name[0] is then the terminating zero.
    if (!is_name_start(name[0])) return fail("bad name '" + name + "'");
    for (char c : name)
      if (!is_name_char(c)) return fail("bad name '" + name + "'");
    if (dialect_ == AsmDialect::Nesasm && name.size() > 31) return fail("name over 31 characters: " + name);
    if (!defined_.insert(name).second) return fail("defined twice: " + name);
    image_.symbols[name] = v;
    return true;
  }

  bool data(const std::string& list, int size) {
    for (const std::string& item : split_list(list)) {
      int64_t v = 0;
      if (!value(trim(item), &v)) return false;
      // Signed and unsigned values are both accepted: one byte takes -128 to 255, two bytes -32768
      // to 65535. Earlier passes skip the check because their values may still rest on unresolved
      // names.
      if (final_ && (v < -(int64_t{1} << (8 * size - 1)) || v >= (int64_t{1} << (8 * size))))
        return fail("value out of range: " + item);
      // Low byte first, as the 6502 reads words: $1234 becomes $34, $12.
      for (int i = 0; i < size; i++) image_.bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    return true;
  }

  bool directive(const std::string& word, const std::string& rest) {
    const bool ca65 = dialect_ == AsmDialect::Ca65, asm6 = dialect_ == AsmDialect::Asm6,
               nesasm = dialect_ == AsmDialect::Nesasm;
    // .if and .endif are handled before the skipping test below, so that pairs nested in a skipped
    // block are still counted. For ".if 0", ".if 1", ".endif", ".endif" skipping_ goes 1, 2, 1, 0.
    if (word == ".endif" && nesasm) {
      if (if_depth_ == 0) return fail(".endif without .if");
      if_depth_--;
      if (skipping_ > 0) skipping_--;
      return true;
    }
    if (word == ".if" && nesasm) {
      if_depth_++;
      int64_t v = 0;
      // Inside a skipped block the condition is not evaluated at all, so it cannot raise an error
      // there. Otherwise a failed expression and a plain zero both lead in, and the error text
      // tells them apart.
      if (skipping_ > 0 || !value(rest, &v) || v == 0) {
        if (!image_.error.empty()) return false;
        skipping_++;
      }
      return true;
    }
    if (skipping_ > 0) return true;
    if (word == ".pushseg" && ca65) {
      depth_++;
      return true;
    }
    if (word == ".popseg" && ca65) {
      if (depth_ == 0) return fail(".popseg without .pushseg");
      depth_--;
      return true;
    }
    if (word == ".segment" && ca65) {
      if (rest.size() < 3 || rest.front() != '"' || rest.back() != '"') return fail("segment name not quoted");
      image_.segments.push_back(rest.substr(1, rest.size() - 2));
      return true;
    }
    if (word == ".align" && (ca65 || asm6)) {
      int64_t n = 0;
      // Names are 0 in the first pass, so the operand has to be positive without relying on any.
      // Zero bytes then fill up to the next multiple: from $C00A with 64, 54 bytes lead to $C040.
      if (!value(rest, &n) || n <= 0) return fail("bad alignment");
      while (pc() % n != 0) image_.bytes.push_back(0);
      return true;
    }
    if (word == ".base" && asm6) {
      // The address of what follows, where the bytes go on in the file.
      int64_t address = 0;
      if (!value(rest, &address)) return false;
      // Adds to the shift so far, as pc() already includes it. With origin $C000 and 10 bytes out,
      // ".base $8000" adds $8000 - $C00A, and pc() gives $8000 from then on without any byte being
      // written.
      base_shift_ += address - pc();
      return true;
    }
    if (word == ".ds" && nesasm) {
      int64_t n = 0;
      if (!value(rest, &n) || n <= 0) return fail(".ds needs a positive count");
      image_.bytes.insert(image_.bytes.end(), static_cast<size_t>(n), 0);
      return true;
    }
    if ((word == ".byte" && ca65) || (word == ".db" && !ca65)) return data(rest, 1);
    if ((word == ".word" && ca65) || (word == ".dw" && !ca65)) return data(rest, 2);
    return fail("not a directive of this assembler: " + word);
  }

  bool statement(std::string line) {
    const size_t comment = line.find(';');
    if (comment != std::string::npos) line = line.substr(0, comment);
    if (trim(line).empty()) return true;
    const bool first_column = line[0] != ' ' && line[0] != '\t';
    const std::string body = trim(line);
    std::string word = body.substr(0, body.find_first_of(" \t"));
    const std::string rest = word.size() < body.size() ? trim(body.substr(word.size())) : "";
    if (word[0] == '.') {
      if (dialect_ == AsmDialect::Nesasm && first_column) return fail("directive in the first column: " + word);
      return directive(word, rest);
    }
    // Comes after the directives, which must see .endif to leave the block. Labels and constants
    // in a skipped block are not defined.
    if (skipping_ > 0) return true;
    if (word.back() == ':' && rest.empty()) {
      if (dialect_ == AsmDialect::Nesasm && !first_column) return fail("label not in the first column: " + word);
      return define(word.substr(0, word.size() - 1), pc());
    }
    // Prefix tests that include the space after the operator, so "x =3" is refused. The 5 and 2
    // below are the lengths of these prefixes.
    const bool equate = rest.rfind(".equ ", 0) == 0, assign = rest.rfind("= ", 0) == 0;
    if ((dialect_ == AsmDialect::Nesasm && equate) || (dialect_ != AsmDialect::Nesasm && assign)) {
      if (dialect_ == AsmDialect::Nesasm && !first_column) return fail(".equ name not in the first column");
      int64_t v = 0;
      if (!value(trim(rest.substr(equate ? 5 : 2)), &v)) return false;
      return define(word, v);
    }
    return fail("not a statement of this assembler: " + body);
  }

  AsmDialect dialect_;
  uint32_t origin_;
  AsmImage image_;
  bool final_ = false;
  std::set<std::string> defined_;
  int depth_ = 0, skipping_ = 0, if_depth_ = 0, line_number_ = 0;
  int64_t base_shift_ = 0;  // asm6 .base: the address less the file position
};

}  // namespace

// The first round resolves no names, the second uses the addresses of the first, and so on until a
// round reproduces the symbols it was given. An error in any round is returned at once in the
// image.
AsmImage assemble(const std::string& text, AsmDialect dialect, uint32_t origin) {
  Assembler assembler(dialect, origin);
  // Names may be used before their definition: passes until the values settle.
  for (int round = 0; round < 4; round++) {
    if (!assembler.pass(text, false)) return assembler.image();
    if (assembler.image().symbols == assembler.symbols_seen) break;
    assembler.symbols_seen = assembler.image().symbols;
  }
  // The result can be ignored because a failure is recorded in the image's error.
  assembler.pass(text, true);
  return assembler.image();
}
