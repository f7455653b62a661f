/*
 * Reads JSON by recursive descent over a text view, and writes strings back out escaped. The
 * methods of a Cursor share one position: peek moves it past white space, the parsing methods
 * consume from there, and unexpected builds its message from the character it rests on, so it must
 * stand on the offending character when a step fails. Failures travel up as error results through
 * the nested parseValue calls. The position is not put back to where the value began.
 */
#include "base/json.h"

#include <fmt/format.h>

#include "base/utf8.h"

namespace base::json {
namespace {

// Bounds the recursion of parseValue. The outermost value has depth 0, so 1001 nested arrays are
// accepted and a value inside the innermost one fails.
constexpr int kMaxDepth = 1000;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string quoteChar(char c) {
  if (c == '\'') return "'\\''";
  if (static_cast<unsigned char>(c) < 0x20) return fmt::format("'\\x{:02x}'", c);
  return fmt::format("'{}'", c);
}

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not valid.
size_t utf8Length(std::string_view s, size_t i) {
  char32_t rune = 0;
  return decodeUtf8(s.substr(i), rune);
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string_view Value::kindName() const {
  switch (kind) {
    case Null:
      return "null";
    case Bool:
      return "bool";
    case Number:
      return "number";
    case String:
      return "string";
    case Array:
      return "array";
    case Object:
      return "object";
  }
  return "value";
}

// Skips white space but leaves the character itself unread. A NUL byte in the text also gives
// '\0', so code that must know the end tests pos_ instead.
char Cursor::peek() {
  while (pos_ < text_.size() && isSpace(text_[pos_])) ++pos_;
  return pos_ < text_.size() ? text_[pos_] : '\0';
}

base::Error Cursor::unexpected(std::string_view context) {
  if (pos_ >= text_.size()) return base::Error("unexpected EOF");
  return base::Error(fmt::format("invalid character {} {}", quoteChar(text_[pos_]), context));
}

base::Error Cursor::expect(char c, std::string_view context) {
  if (peek() != c) return unexpected(context);
  ++pos_;
  return {};
}

base::Error Cursor::expectEnd() {
  peek();
  if (pos_ >= text_.size()) return {};
  return unexpected("after top-level value");
}

base::Result<std::string> Cursor::memberName() {
  if (peek() != '"') return base::fail(unexpected("looking for beginning of object key string"));
  auto name = parseString();
  if (!name) return name;
  if (auto e = expect(':', "after object key")) return base::fail(e);
  return name;
}

base::Result<Value> Cursor::value() { return parseValue(0); }

// Expects pos_ on the opening quote, which the callers have checked with peek, and on success
// leaves it just past the closing one.
base::Result<std::string> Cursor::parseString() {
  ++pos_;  // opening quote
  std::string out;
  while (true) {
    if (pos_ >= text_.size()) return base::fail("unexpected EOF");
    char c = text_[pos_];
    if (c == '"') {
      ++pos_;
      return out;
    }
    if (static_cast<unsigned char>(c) < 0x20) {
      return base::fail(unexpected("in string literal"));
    }
    if (c != '\\') {
      // A valid sequence is copied whole; an invalid byte is replaced alone, and reading resumes
      // at the byte after it.
      size_t len = utf8Length(text_, pos_);
      if (len == 0) {
        out += "\xEF\xBF\xBD";  // invalid UTF-8 reads as U+FFFD
        ++pos_;
      } else {
        out.append(text_.substr(pos_, len));
        pos_ += len;
      }
      continue;
    }
    if (++pos_ >= text_.size()) return base::fail("unexpected EOF");
    char e = text_[pos_++];
    switch (e) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        // Moves pos_ only when all four digits are valid, so a failed read leaves it at the first
        // of them.
        auto read4 = [&]() -> int {
          if (pos_ + 4 > text_.size()) return -1;
          int v = 0;
          for (int k = 0; k < 4; ++k) {
            int d = hexDigit(text_[pos_ + k]);
            if (d < 0) return -1;
            v = v * 16 + d;
          }
          pos_ += 4;
          return v;
        };
        int u = read4();
        if (u < 0) return base::fail(unexpected("in \\u hexadecimal character escape"));
        char32_t r = static_cast<char32_t>(u);
        if (r >= 0xD800 && r < 0xDC00 && text_.substr(pos_, 2) == "\\u") {
          size_t save = pos_;
          pos_ += 2;
          int lo = read4();
          if (lo >= 0xDC00 && lo < 0xE000) {
            r = 0x10000 + ((r - 0xD800) << 10) + (static_cast<char32_t>(lo) - 0xDC00);
          } else {
            // No low surrogate followed, so the second escape is read again on its own in the next
            // round.
            pos_ = save;
          }
        }
        appendUtf8(out, r);  // a lone surrogate becomes U+FFFD
        break;
      }
      default:
        // Back onto the character after the backslash, which is the one the error names.
        --pos_;
        return base::fail(unexpected("in string escape code"));
    }
  }
}

base::Result<Value> Cursor::parseValue(int depth) {
  if (depth > kMaxDepth) return base::fail("exceeded max depth");
  Value v;
  char c = peek();
  if (c == '"') {
    auto s = parseString();
    if (!s) return base::fail(s.error());
    v.kind = Value::String;
    v.text = std::move(*s);
    return v;
  }
  if (c == '{') {
    ++pos_;
    v.kind = Value::Object;
    if (peek() == '}') {
      ++pos_;
      return v;
    }
    // The empty object was handled above, so a name must follow here, also after a comma: {"a":1,}
    // fails in memberName.
    while (true) {
      auto name = memberName();
      if (!name) return base::fail(name.error());
      auto member = parseValue(depth + 1);
      if (!member) return member;
      // Repeated names are not merged: each is kept, in text order.
      v.members.push_back({std::move(*name), std::move(*member)});
      char n = peek();
      if (n == ',') {
        ++pos_;
        continue;
      }
      if (n == '}') {
        ++pos_;
        return v;
      }
      return base::fail(unexpected("after object key:value pair"));
    }
  }
  if (c == '[') {
    ++pos_;
    v.kind = Value::Array;
    if (peek() == ']') {
      ++pos_;
      return v;
    }
    // After a comma a value must follow, so [1,] fails in parseValue on the bracket.
    while (true) {
      auto item = parseValue(depth + 1);
      if (!item) return item;
      v.items.push_back(std::move(*item));
      char n = peek();
      if (n == ',') {
        ++pos_;
        continue;
      }
      if (n == ']') {
        ++pos_;
        return v;
      }
      return base::fail(unexpected("after array element"));
    }
  }
  for (auto [word, kind, flag] :
       {std::tuple{"true", Value::Bool, true}, std::tuple{"false", Value::Bool, false},
        std::tuple{"null", Value::Null, false}}) {
    std::string_view w(word);
    // The first letter settles which literal is meant, as no two share one.
    if (c == w[0]) {
      if (text_.substr(pos_, w.size()) != w) {
        // Walks to the first character that differs, so that unexpected names it: trux stops at k
        // = 3 and reports 'x' where 'e' was expected.
        size_t k = 0;
        while (pos_ < text_.size() && k < w.size() && text_[pos_] == w[k]) ++pos_, ++k;
        return base::fail(unexpected(fmt::format("in literal {} (expecting '{}')", w, w[k])));
      }
      pos_ += w.size();
      v.kind = kind;
      v.boolean = flag;
      return v;
    }
  }
  if (c == '-' || (c >= '0' && c <= '9')) {
    size_t start = pos_;
    auto digits = [&] {
      size_t s = pos_;
      while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
      return pos_ > s;
    };
    if (text_[pos_] == '-') ++pos_;
    // A leading zero stands alone: 012 yields the number 0 and leaves 12 unread for the caller.
    if (pos_ < text_.size() && text_[pos_] == '0') {
      ++pos_;
    } else if (!digits()) {
      return base::fail(unexpected("in numeric literal"));
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      if (!digits()) return base::fail(unexpected("after decimal point in numeric literal"));
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (!digits()) return base::fail(unexpected("in exponent of numeric literal"));
    }
    v.kind = Value::Number;
    v.text = std::string(text_.substr(start, pos_ - start));
    return v;
  }
  return base::fail(unexpected("looking for beginning of value"));
}

// Goes byte by byte through ASCII and by whole sequences above it, and adds the surrounding quotes
// itself; what out already held stays in front.
void appendString(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '<':
        case '>':
        case '&':
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 0xF];
          break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    size_t len = utf8Length(s, i);
    if (len == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    std::string_view seq = s.substr(i, len);
    // Line and paragraph separator, which JavaScript treats as line terminators.
    if (seq == "\xE2\x80\xA8")
      out += "\\u2028";
    else if (seq == "\xE2\x80\xA9")
      out += "\\u2029";
    else
      out.append(seq);
    i += len;
  }
  out += '"';
}

}  // namespace base::json
