/*
 * Turns template text into a flat token list with a loop of two states: outside actions it
 * searches for the next "{{", inside one it reads a token at a time by its first character. The
 * opening and closing delimiters switch the state. The pending token lies between a start and a
 * read position; emitting it moves the start up, and dropped blanks or comments move the start
 * without a token. An error becomes the last token and stops the loop. Token texts are views into
 * the input, which must outlive them.
 */
#include "tmpl/internal/lex.h"

#include <fmt/format.h>
#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <array>
#include <utility>

#include "base/quote.h"
#include "base/utf8.h"

namespace tmpl::internal {
namespace {

constexpr std::string_view kLeftDelim = "{{";
constexpr std::string_view kRightDelim = "}}";
constexpr std::string_view kLeftComment = "/*";
constexpr std::string_view kRightComment = "*/";
constexpr size_t kTrimMarkerLen = 2;  // the marker and the blank beside it
// Lies past U+10FFFF, the last code point, so it cannot be mistaken for a character of the
// template.
constexpr char32_t kEof = 0xFFFFFFFF;

bool isSpace(char32_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Letters beyond ASCII are looked up in the C library's UTF-8 tables.
bool isUnicodeAlphaNumeric(char32_t r);

inline bool alphaNumeric(char32_t r) {
  if (r < 0x80) {
    return r == '_' || (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || (r >= '0' && r <= '9');
  }
  return isUnicodeAlphaNumeric(r);
}

// Looks at what follows "{{". The blank is required, so "{{- 3}}" trims while "{{-3}}" holds the
// number -3.
bool hasLeftTrimMarker(std::string_view s) { return s.size() >= 2 && s[0] == '-' && isSpace(s[1]); }
bool hasRightTrimMarker(std::string_view s) {
  return s.size() >= 2 && isSpace(s[0]) && s[1] == '-';
}

size_t leftTrimLength(std::string_view s) {
  size_t n = 0;
  while (n < s.size() && isSpace(s[n])) ++n;
  return n;
}
size_t rightTrimLength(std::string_view s) {
  size_t n = 0;
  while (n < s.size() && isSpace(s[s.size() - 1 - n])) ++n;
  return n;
}

constexpr std::array<std::pair<std::string_view, Tok>, 12> kKeywords{{
    {".", Tok::Dot},
    {"block", Tok::Block},
    {"break", Tok::Break},
    {"continue", Tok::Continue},
    {"define", Tok::Define},
    {"else", Tok::Else},
    {"end", Tok::End},
    {"if", Tok::If},
    {"nil", Tok::Nil},
    {"range", Tok::Range},
    {"template", Tok::Template},
    {"with", Tok::With},
}};

bool isUnicodeAlphaNumeric(char32_t r) {
  // Created once, on the first character beyond ASCII, and kept for the life of the process. If
  // the locale cannot be made, no such character counts as a letter and words are limited to
  // ASCII.
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  // The end marker gets here when a word runs to the end of the input, and must end that word.
  return r != kEof && loc && iswalnum_l(static_cast<wint_t>(r), loc);
}

// The character as messages name it: "U+0041 'A'", or "U+0001" for one that
// does not print.
std::string describeRune(char32_t r) {
  if (r == kEof) return "U+FFFFFFFFFFFFFFFF";
  std::string out = fmt::format("U+{:04X}", static_cast<uint32_t>(r));
  if (base::printableRune(r)) {
    out += " '";
    base::appendUtf8(out, r);
    out += '\'';
  }
  return out;
}

// Good for one run: the token list is moved out at the end and the done flag stays set.
class Lexer {
 public:
  explicit Lexer(std::string_view in) : in_(in) {}

  std::vector<Token> run() {
    out_.reserve(in_.size() / 4 + 4);
    while (!done_) insideAction_ ? lexInsideAction() : lexText();
    return std::move(out_);
  }

 private:
  // The character at `pos_` and its width in bytes; a byte that is not
  // UTF-8 reads as U+FFFD of width 1.
  char32_t peek(size_t* width = nullptr) const {
    // At the end of the input the width stays 0, so next() does not move and a backup() after it
    // does nothing.
    size_t w = 0;
    char32_t r = kEof;
    if (pos_ < in_.size()) {
      w = base::decodeUtf8(in_.substr(pos_), r);
      // A width of 1 keeps the scan moving over bad bytes; with 0 the position would stand still.
      if (w == 0) r = 0xFFFD, w = 1;
    }
    if (width) *width = w;
    return r;
  }
  char32_t next() {
    size_t w;
    char32_t r = peek(&w);
    pos_ += w;
    lastWidth_ = w;
    return r;
  }
  // Undoes the last next() and no more, since one width is remembered. accept() does not record a
  // width, so it cannot be undone this way.
  void backup() { pos_ -= lastWidth_; }
  bool atEnd() const { return pos_ >= in_.size(); }
  std::string_view rest() const { return in_.substr(pos_); }

  int lineAt(size_t pos) {
    line_ += static_cast<int>(std::count(in_.begin() + static_cast<long>(linePos_),
                                         in_.begin() + static_cast<long>(pos), '\n'));
    linePos_ = pos;
    return line_;
  }
  void push(Tok k, size_t start, std::string_view text, std::string message = {}) {
    out_.push_back(Token{k, start, lineAt(start), text, std::move(message)});
  }
  void emit(Tok k) {
    push(k, start_, in_.substr(start_, pos_ - start_));
    start_ = pos_;
  }
  void ignore() { start_ = pos_; }
  // The error is placed at the start of the pending token, so an unclosed literal is reported on
  // the line where it opens. Callers return at once, and the loop in run() then stops.
  void error(std::string msg) {
    push(Tok::Error, start_, {}, std::move(msg));
    done_ = true;
  }

  // True at a closing delimiter; `trim` tells whether a trim marker precedes it.
  bool atRightDelim(bool& trim) const {
    std::string_view r = rest();
    if (hasRightTrimMarker(r) && r.substr(kTrimMarkerLen).starts_with(kRightDelim)) {
      trim = true;
      return true;
    }
    trim = false;
    return r.starts_with(kRightDelim);
  }

  // Whether the word just read ends here: at a blank, punctuation that
  // separates operands, the closing delimiter or the end.
  bool atTerminator() const {
    // The end of the input also ends a word, so the word is emitted first and the next pass
    // reports the unclosed action.
    char32_t c = peek();
    if (c == kEof || isSpace(c)) return true;
    switch (c) {
      case '.':
      case ',':
      case '|':
      case ':':
      case ')':
      case '(':
        return true;
    }
    // Both braces are needed here: a single "}" right after a word is a bad character.
    return rest().starts_with(kRightDelim);
  }

  void lexText() {
    size_t x = rest().find(kLeftDelim);
    if (x == std::string_view::npos) {
      pos_ = in_.size();
      // Empty text gives no token, so an empty template yields Eof alone.
      if (pos_ > start_) emit(Tok::Text);
      emit(Tok::Eof);
      done_ = true;
      return;
    }
    pos_ += x;
    size_t trim = 0;
    if (hasLeftTrimMarker(in_.substr(pos_ + kLeftDelim.size()))) {
      // Measured only within the pending text, so trimming cannot reach back into earlier tokens.
      // For "a  {{- x}}" the delimiter is at 3, two blanks are trimmed and the text is "a"; if the
      // text is all blanks, no Text token is made.
      trim = rightTrimLength(in_.substr(start_, pos_ - start_));
    }
    if (pos_ - trim > start_) push(Tok::Text, start_, in_.substr(start_, pos_ - trim - start_));
    ignore();
    lexLeftDelim();
  }

  void lexLeftDelim() {
    pos_ += kLeftDelim.size();
    size_t afterMarker = hasLeftTrimMarker(rest()) ? kTrimMarkerLen : 0;
    // A comment is recognized before LeftDelim is emitted, so it leaves no token and the lexer
    // stays outside the action.
    if (in_.substr(pos_ + afterMarker).starts_with(kLeftComment)) {
      pos_ += afterMarker;
      ignore();
      lexComment();
      return;
    }
    // Emitted before the marker is skipped, so the token is "{{" alone.
    emit(Tok::LeftDelim);
    pos_ += afterMarker;
    ignore();
    insideAction_ = true;
    parenDepth_ = 0;
  }

  void lexComment() {
    pos_ += kLeftComment.size();
    size_t x = rest().find(kRightComment);
    if (x == std::string_view::npos) return error("unclosed comment");
    pos_ += x + kRightComment.size();
    bool trim;
    if (!atRightDelim(trim)) return error("comment ends before closing delimiter");
    if (trim) pos_ += kTrimMarkerLen;
    pos_ += kRightDelim.size();
    if (trim) pos_ += leftTrimLength(rest());
    ignore();
  }

  void lexRightDelim() {
    bool trim;
    // Callers have already found the delimiter; this call only learns whether a marker comes
    // first.
    atRightDelim(trim);
    if (trim) pos_ += kTrimMarkerLen, ignore();
    pos_ += kRightDelim.size();
    emit(Tok::RightDelim);
    // Drops the blanks that begin the following text, line feeds included. Line numbers stay right
    // because lineAt() counts over the skipped part.
    if (trim) pos_ += leftTrimLength(rest()), ignore();
    insideAction_ = false;
  }

  void lexInsideAction() {
    bool trim;
    // Tested before anything else, since the blank of " -}}" would otherwise start a Space token
    // and "}" would pass as a Char.
    if (atRightDelim(trim)) {
      if (parenDepth_ == 0) return lexRightDelim();
      return error("unclosed left paren");
    }
    char32_t c = next();
    if (c == kEof) return error("unclosed action");
    if (isSpace(c)) {
      backup();
      return lexSpace();
    }
    switch (c) {
      case '=':
        return emit(Tok::Assign);
      case ':':
        if (next() != '=') return error("expected :=");
        return emit(Tok::Declare);
      case '|':
        return emit(Tok::Pipe);
      case '"':
        return lexQuote();
      case '`':
        return lexRawQuote();
      case '$':
        return lexVariable();
      case '\'':
        return lexChar();
      case '(':
        emit(Tok::LeftParen);
        ++parenDepth_;
        return;
      case ')':
        emit(Tok::RightParen);
        if (--parenDepth_ < 0) error("unexpected right paren " + describeRune(c));
        return;
    }
    // A dot before a digit, or at the very end, starts a number; otherwise a
    // field.
    if (c == '.' && !atEnd() && !(in_[pos_] >= '0' && in_[pos_] <= '9')) {
      // So ".5" is a number and ".Name" a field.
      return lexFieldOrVariable(Tok::Field);
    }
    if (c == '.' || c == '+' || c == '-' || (c >= '0' && c <= '9')) {
      backup();
      return lexNumber();
    }
    if (alphaNumeric(c)) {
      backup();
      return lexIdentifier();
    }
    if (c > 0x20 && c < 0x7f) return emit(Tok::Char);
    error("unrecognized character in action: " + describeRune(c));
  }

  void lexSpace() {
    size_t n = 0;
    while (isSpace(peek())) next(), ++n;
    // A blank before " -}}" belongs to the trim marker.
    std::string_view back = in_.substr(pos_ - 1);
    if (hasRightTrimMarker(back) && back.substr(kTrimMarkerLen).starts_with(kRightDelim)) {
      // Gives the last blank back so that the next pass sees the whole marker. In "x  -}}" the
      // Space token holds the first blank and " -}}" remains.
      --pos_;
      if (n == 1) return lexRightDelim();
    }
    emit(Tok::Space);
  }

  void lexIdentifier() {
    char32_t c;
    while (alphaNumeric(c = next())) {
    }
    // Puts back the character that ended the word; `c` still holds it for the error message.
    backup();
    std::string_view word = in_.substr(start_, pos_ - start_);
    if (!atTerminator()) return error("bad character " + describeRune(c));
    for (const auto& [name, kind] : kKeywords) {
      // The whole word is compared, so "iffy" stays an identifier.
      if (word == name) return emit(kind);
    }
    if (word == "true" || word == "false") return emit(Tok::Bool);
    emit(Tok::Identifier);
  }

  // The leading "." or "$" is already read and stays in the token. Since "." also ends a name,
  // ".a.b" gives the two fields ".a" and ".b".
  void lexFieldOrVariable(Tok kind) {
    if (atTerminator()) return emit(kind == Tok::Variable ? Tok::Variable : Tok::Dot);
    char32_t c;
    while (alphaNumeric(c = next())) {
    }
    backup();
    if (!atTerminator()) return error("bad character " + describeRune(c));
    emit(kind);
  }

  void lexVariable() {
    if (atTerminator()) return emit(Tok::Variable);
    lexFieldOrVariable(Tok::Variable);
  }

  // Scans a delimited literal whose body may hold backslash escapes.
  void lexEscaped(char close, const char* unterminated, Tok kind) {
    for (;;) {
      char32_t c = next();
      if (c == '\\') {
        c = next();
        // An escaped character is skipped unseen, so \" does not close the literal. A backslash
        // before a line feed or the end falls through to the error. Whether the escape is valid is
        // not checked here.
        if (c != kEof && c != '\n') continue;
      }
      if (c == kEof || c == '\n') return error(unterminated);
      if (c == static_cast<char32_t>(close)) return emit(kind);
    }
  }
  void lexQuote() { lexEscaped('"', "unterminated quoted string", Tok::String); }
  void lexChar() { lexEscaped('\'', "unterminated character constant", Tok::CharConst); }

  // Has no escapes and may span lines, so a plain search for the closing quote is enough.
  void lexRawQuote() {
    size_t x = rest().find('`');
    if (x == std::string_view::npos) return error("unterminated raw quoted string");
    pos_ += x + 1;
    emit(Tok::RawString);
  }

  // Compares single bytes, which suffices because the sets passed in are ASCII.
  bool accept(std::string_view set) {
    if (!atEnd() && set.find(in_[pos_]) != std::string_view::npos) {
      ++pos_;
      return true;
    }
    return false;
  }
  void acceptRun(std::string_view set) {
    while (accept(set)) {
    }
  }

  // One number: a sign, digits in a base, a fraction, an exponent and an
  // "i" for an imaginary part. False when a letter or digit follows; the
  // literal is checked further when it is parsed.
  bool scanNumber() {
    accept("+-");
    std::string_view digits = "0123456789_";
    if (accept("0")) {
      if (accept("xX")) {
        digits = "0123456789abcdefABCDEF_";
      } else if (accept("oO")) {
        digits = "01234567_";
      } else if (accept("bB")) {
        digits = "01_";
      }
    }
    acceptRun(digits);
    if (accept(".")) acceptRun(digits);
    // The size of the digit set tells the base: 11 is decimal, 23 hexadecimal. Changing a set
    // means changing these numbers too. Hexadecimal takes "p" for its exponent because "e" is one
    // of its digits; octal and binary take none.
    if (digits.size() == 11 && accept("eE")) {
      accept("+-");
      acceptRun("0123456789_");
    }
    if (digits.size() == 23 && accept("pP")) {
      accept("+-");
      acceptRun("0123456789_");
    }
    accept("i");
    if (alphaNumeric(peek())) {
      // Takes the offending character into the literal so that the message shows it: "12ab" is
      // reported as "12a".
      next();
      return false;
    }
    return true;
  }

  void lexNumber() {
    if (!scanNumber()) return badNumber();
    // In "1+2i" the first scan stops after "1" and the second takes "+2i". Without the final "i",
    // as in "1+2", it is an error, since there is no arithmetic.
    if (char32_t sign = peek(); sign == '+' || sign == '-') {
      // A complex number: "1+2i", no blanks, ending in "i".
      if (!scanNumber() || in_[pos_ - 1] != 'i') return badNumber();
      return emit(Tok::Complex);
    }
    emit(Tok::Number);
  }
  void badNumber() {
    error("bad number syntax: " + base::quoted(in_.substr(start_, pos_ - start_)));
  }

  std::string_view in_;
  size_t pos_ = 0;
  size_t start_ = 0;
  size_t lastWidth_ = 0;
  // `line_` is the line number of this offset; lineAt() moves the two together.
  size_t linePos_ = 0;
  int line_ = 1;
  int parenDepth_ = 0;
  bool insideAction_ = false;
  bool done_ = false;
  std::vector<Token> out_;
};

}  // namespace

std::vector<Token> lex(std::string_view input) { return Lexer(input).run(); }

std::string describe(const Token& t) {
  switch (t.kind) {
    case Tok::Eof:
      return "EOF";
    case Tok::Error:
      return t.message;
    case Tok::Dot:
    case Tok::Nil:
    case Tok::Block:
    case Tok::Break:
    case Tok::Continue:
    case Tok::Define:
    case Tok::Else:
    case Tok::End:
    case Tok::If:
    case Tok::Range:
    case Tok::Template:
    case Tok::With:
      return fmt::format("<{}>", t.text);
    default:
      break;
  }
  // Past ten bytes, the first ten characters and an ellipsis.
  std::string_view text = t.text;
  if (text.size() <= 10) return base::quoted(text);
  size_t cut = 0;
  for (int runes = 0; cut < text.size() && runes < 10; ++runes) {
    char32_t r;
    size_t n = base::decodeUtf8(text.substr(cut), r);
    // A byte that does not decode counts as one character, so the loop advances and the cut does
    // not split a valid character.
    cut += n == 0 ? 1 : n;
  }
  return base::quoted(text.substr(0, cut)) + "...";
}

}  // namespace tmpl::internal
