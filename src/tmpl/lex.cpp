#include "tmpl/internal/lex.h"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "base/quote.h"

namespace tmpl::internal {
namespace {

constexpr std::string_view kLeftDelim = "{{";
constexpr std::string_view kRightDelim = "}}";
constexpr std::string_view kLeftComment = "/*";
constexpr std::string_view kRightComment = "*/";
constexpr size_t kTrimMarkerLen = 2;  // the marker and the blank beside it

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Letters beyond ASCII count as letters, as in names of other scripts.
bool isAlphaNumeric(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         u >= 0x80;
}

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

// "U+0041 'A'" as messages name a character.
std::string describeChar(std::string_view at) {
  if (at.empty()) return "U+FFFFFFFF";  // end of input, as the message names it
  unsigned char c = static_cast<unsigned char>(at[0]);
  if (c < 0x20 || c == 0x7f) return fmt::format("U+{:04X}", c);
  if (c >= 0x80) return fmt::format("U+{:04X}", c);
  return fmt::format("U+{:04X} '{}'", c, static_cast<char>(c));
}

class Lexer {
 public:
  explicit Lexer(std::string_view in) : in_(in) {}

  std::vector<Token> run() {
    while (!done_) insideAction_ ? lexInsideAction() : lexText();
    return std::move(out_);
  }

 private:
  char peek() const { return pos_ < in_.size() ? in_[pos_] : '\0'; }
  bool atEnd() const { return pos_ >= in_.size(); }
  std::string_view rest() const { return in_.substr(pos_); }

  void emit(Tok k) {
    out_.push_back(Token{k, start_, in_.substr(start_, pos_ - start_), {}});
    start_ = pos_;
  }
  void error(std::string msg) {
    out_.push_back(Token{Tok::Error, start_, {}, std::move(msg)});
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

  bool atTerminator() const {
    if (atEnd()) return true;
    char c = peek();
    if (isSpace(c)) return true;
    switch (c) {
      case '.':
      case ',':
      case '|':
      case ':':
      case ')':
      case '(':
        return true;
    }
    return rest().starts_with(kRightDelim);
  }

  void lexText() {
    size_t x = rest().find(kLeftDelim);
    if (x == std::string_view::npos) {
      pos_ = in_.size();
      if (pos_ > start_) emit(Tok::Text);
      emit(Tok::Eof);
      done_ = true;
      return;
    }
    pos_ += x;
    size_t trim = 0;
    if (hasLeftTrimMarker(in_.substr(pos_ + kLeftDelim.size()))) {
      trim = rightTrimLength(in_.substr(start_, pos_ - start_));
    }
    if (pos_ - trim > start_) {
      out_.push_back(Token{Tok::Text, start_, in_.substr(start_, pos_ - trim - start_), {}});
    }
    start_ = pos_;
    lexLeftDelim();
  }

  void lexLeftDelim() {
    pos_ += kLeftDelim.size();
    size_t afterMarker = hasLeftTrimMarker(rest()) ? kTrimMarkerLen : 0;
    if (in_.substr(pos_ + afterMarker).starts_with(kLeftComment)) {
      pos_ += afterMarker;
      start_ = pos_;
      lexComment();
      return;
    }
    emit(Tok::LeftDelim);
    pos_ += afterMarker;
    start_ = pos_;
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
    start_ = pos_;
  }

  void lexRightDelim() {
    bool trim;
    atRightDelim(trim);
    if (trim) pos_ += kTrimMarkerLen, start_ = pos_;
    pos_ += kRightDelim.size();
    emit(Tok::RightDelim);
    if (trim) pos_ += leftTrimLength(rest()), start_ = pos_;
    insideAction_ = false;
  }

  void lexInsideAction() {
    bool trim;
    if (atRightDelim(trim)) {
      if (parenDepth_ == 0) return lexRightDelim();
      return error("unclosed left paren");
    }
    if (atEnd()) return error("unclosed action");
    char c = in_[pos_++];
    if (isSpace(c)) {
      --pos_;
      return lexSpace();
    }
    switch (c) {
      case '=':
        return emit(Tok::Assign);
      case ':':
        if (peek() != '=') return error("expected :=");
        ++pos_;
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
        ++parenDepth_;
        return emit(Tok::LeftParen);
      case ')':
        emit(Tok::RightParen);
        if (--parenDepth_ < 0) error("unexpected right paren");
        return;
    }
    if (c == '.' && !(peek() >= '0' && peek() <= '9')) return lexFieldOrVariable(Tok::Field);
    if (c == '.' || c == '+' || c == '-' || (c >= '0' && c <= '9')) {
      --pos_;
      return lexNumber();
    }
    if (isAlphaNumeric(c)) {
      --pos_;
      return lexIdentifier();
    }
    if (c > 0x20 && c < 0x7f) return emit(Tok::Char);
    --pos_;
    error("unrecognized character in action: " + describeChar(rest()));
  }

  void lexSpace() {
    size_t n = 0;
    while (!atEnd() && isSpace(peek())) ++pos_, ++n;
    std::string_view back = in_.substr(pos_ - 1);
    if (hasRightTrimMarker(back) && back.substr(kTrimMarkerLen).starts_with(kRightDelim)) {
      --pos_;
      if (n == 1) return lexRightDelim();
    }
    emit(Tok::Space);
  }

  void lexIdentifier() {
    while (!atEnd() && isAlphaNumeric(peek())) ++pos_;
    std::string_view word = in_.substr(start_, pos_ - start_);
    if (!atTerminator()) return error("bad character " + describeChar(rest()));
    for (const auto& [name, kind] : kKeywords) {
      if (word == name) return emit(kind);
    }
    if (word == "true" || word == "false") return emit(Tok::Bool);
    emit(Tok::Identifier);
  }

  void lexFieldOrVariable(Tok kind) {
    if (atTerminator()) return emit(kind == Tok::Variable ? Tok::Variable : Tok::Dot);
    while (!atEnd() && isAlphaNumeric(peek())) ++pos_;
    if (!atTerminator()) return error("bad character " + describeChar(rest()));
    emit(kind);
  }

  void lexVariable() {
    if (atTerminator()) return emit(Tok::Variable);
    lexFieldOrVariable(Tok::Variable);
  }

  // Scans a delimited literal whose body may hold backslash escapes.
  void lexEscaped(char close, const char* unterminated, Tok kind) {
    for (;;) {
      if (atEnd()) return error(unterminated);
      char c = in_[pos_++];
      if (c == '\\') {
        if (atEnd() || peek() == '\n') return error(unterminated);
        ++pos_;
      } else if (c == '\n') {
        return error(unterminated);
      } else if (c == close) {
        return emit(kind);
      }
    }
  }
  void lexQuote() { lexEscaped('"', "unterminated quoted string", Tok::String); }
  void lexChar() { lexEscaped('\'', "unterminated character constant", Tok::CharConst); }

  void lexRawQuote() {
    size_t x = rest().find('`');
    if (x == std::string_view::npos) return error("unterminated raw quoted string");
    pos_ += x + 1;
    emit(Tok::RawString);
  }

  bool accept(std::string_view set) {
    if (!atEnd() && set.find(peek()) != std::string_view::npos) {
      ++pos_;
      return true;
    }
    return false;
  }
  void acceptRun(std::string_view set) {
    while (accept(set)) {
    }
  }

  void lexNumber() {
    accept("+-");
    std::string_view digits = "0123456789_";
    bool hex = false;
    if (accept("0")) {
      if (accept("xX")) {
        digits = "0123456789abcdefABCDEF_", hex = true;
      } else if (accept("oO")) {
        digits = "01234567_";
      } else if (accept("bB")) {
        digits = "01_";
      }
    }
    acceptRun(digits);
    if (accept(".")) acceptRun(digits);
    if (digits.size() == 11 && accept("eE")) {
      accept("+-");
      acceptRun("0123456789_");
    }
    if (hex && accept("pP")) {
      accept("+-");
      acceptRun("0123456789_");
    }
    if (!atEnd() && isAlphaNumeric(peek())) {
      ++pos_;
      return error("bad number syntax: " + base::quoted(in_.substr(start_, pos_ - start_)));
    }
    if (peek() == '+' || peek() == '-') {
      return error("bad number syntax: " + base::quoted(in_.substr(start_, pos_ + 1 - start_)));
    }
    emit(Tok::Number);
  }

  std::string_view in_;
  size_t pos_ = 0;
  size_t start_ = 0;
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
  if (t.text.size() > 10) return base::quoted(t.text.substr(0, 10)) + "...";
  return base::quoted(t.text);
}

}  // namespace tmpl::internal
