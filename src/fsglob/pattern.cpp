#include "fsglob/internal/pattern.h"

#include "base/utf8.h"
#include "fsglob/glob.h"

namespace fsglob {

const base::Error ErrBadPattern("syntax error in pattern");

namespace internal {
namespace {

constexpr char32_t kInvalidChar = 0xFFFD;

// Reads one class bound at `pos`, honouring "\" escapes; "-", "]" and the
// end of the pattern are not bounds.
base::Result<char32_t> readBound(std::string_view text, size_t& pos) {
  if (pos >= text.size() || text[pos] == '-' || text[pos] == ']') return base::fail(ErrBadPattern);
  if (text[pos] == '\\') {
    ++pos;
    if (pos >= text.size()) return base::fail(ErrBadPattern);
  }
  auto [len, ch] = decodeChar(text, pos);
  pos += len;
  return ch;
}

}  // namespace

std::pair<size_t, char32_t> decodeChar(std::string_view s, size_t pos) {
  char32_t ch;
  size_t len = base::decodeUtf8(s.substr(pos), ch);
  // A length of 1 rather than 0 keeps the loops that step by it moving over invalid bytes.
  if (len == 0) return {1, kInvalidChar};
  return {len, ch};
}

base::Result<Pattern> Pattern::compile(std::string_view text) {
  Pattern p;
  size_t pos = 0;
  while (pos < text.size()) {
    Chunk chunk;
    while (pos < text.size() && text[pos] == '*') {
      chunk.star = true;
      ++pos;
    }
    while (pos < text.size() && text[pos] != '*') {
      Token t;
      char c = text[pos];
      if (c == '?') {
        t.kind = Kind::AnyChar;
        ++pos;
      } else if (c == '[') {
        t.kind = Kind::Class;
        ++pos;
        if (pos < text.size() && text[pos] == '^') {
          t.negated = true;
          ++pos;
        }
        while (true) {
          // A "]" closes the class only after at least one range, so "[]" reaches readBound, which
          // refuses it; a class without its "]" fails there too.
          if (pos < text.size() && text[pos] == ']' && !t.ranges.empty()) {
            ++pos;
            break;
          }
          auto lo = readBound(text, pos);
          if (!lo) return base::fail(lo.error());
          // A single character becomes a range of one, "a" to "a". An inverted range such as
          // "[z-a]" compiles but contains nothing.
          char32_t hi = *lo;
          if (pos < text.size() && text[pos] == '-') {
            ++pos;
            auto h = readBound(text, pos);
            if (!h) return base::fail(h.error());
            hi = *h;
          }
          t.ranges.emplace_back(*lo, hi);
        }
      } else {
        if (c == '\\') {
          ++pos;
          if (pos >= text.size()) return base::fail(ErrBadPattern);
        }
        auto [len, ch] = decodeChar(text, pos);
        t.literal.assign(text.substr(pos, len));
        pos += len;
      }
      chunk.tokens.push_back(std::move(t));
    }
    // Token runs stop only at "*" or the end, so only the first chunk can lack a star: "a*b?"
    // gives "a" and then a starred "b?".
    p.chunks_.push_back(std::move(chunk));
  }
  return p;
}

bool Pattern::tokenMatches(const Token& t, std::string_view name, size_t pos, size_t len) {
  switch (t.kind) {
    case Kind::Literal:
      return name.substr(pos, len) == t.literal;
    case Kind::AnyChar:
      return name[pos] != '/';
    case Kind::Class: {
      // Tested before the negation, or "[^a]" would match "/".
      if (name[pos] == '/') return false;
      char32_t ch = decodeChar(name, pos).second;
      bool in = false;
      for (auto [lo, hi] : t.ranges) in = in || (lo <= ch && ch <= hi);
      return in != t.negated;
    }
  }
  return false;
}

size_t Pattern::matchChunk(const Chunk& chunk, std::string_view name, size_t pos) {
  for (const Token& t : chunk.tokens) {
    if (pos >= name.size()) return std::string_view::npos;
    size_t len = decodeChar(name, pos).first;
    if (!tokenMatches(t, name, pos, len)) return std::string_view::npos;
    pos += len;
  }
  return pos;
}

// Each "*" takes the shortest run that lets its chunk match, never crossing
// "/"; only the last chunk must also reach the end of the name. Taking the
// leftmost match for every chunk is enough: only a literal "/" in a pattern
// matches "/", so a later start can only leave less of the name for the
// chunks that follow.
bool Pattern::matches(std::string_view name) const {
  size_t pos = 0;
  for (size_t i = 0; i < chunks_.size(); ++i) {
    const Chunk& chunk = chunks_[i];
    bool last = i + 1 == chunks_.size();
    if (!chunk.star) {
      pos = matchChunk(chunk, name, pos);
      if (pos == std::string_view::npos) return false;
      continue;
    }
    size_t start = pos;
    while (true) {
      size_t end = matchChunk(chunk, name, start);
      // With "a*b" on "abcb", the "b" at 1 ends at 2, short of the name's end, so the start moves
      // on to 3 and the match ends at 4. A final "*" has no tokens and moves on until the name
      // ends.
      if (end != std::string_view::npos && (!last || end == name.size())) {
        pos = end;
        break;
      }
      if (start >= name.size() || name[start] == '/') return false;
      start += decodeChar(name, start).first;
    }
  }
  return pos == name.size();
}

}  // namespace internal

base::Result<bool> match(std::string_view pattern, std::string_view name) {
  auto p = internal::Pattern::compile(pattern);
  if (!p) return base::fail(p.error());
  return p->matches(name);
}

}  // namespace fsglob
