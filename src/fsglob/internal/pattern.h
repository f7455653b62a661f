#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace fsglob::internal {

/// A pattern parsed once so that many names can be matched against it.
class Pattern {
 public:
  /// Parses `text`; a malformed pattern gives ErrBadPattern.
  [[nodiscard]] static base::Result<Pattern> compile(std::string_view text);

  /// True when all of `name` matches the pattern.
  bool matches(std::string_view name) const;

 private:
  enum class Kind { Literal, AnyChar, Class };
  /// One pattern element that consumes exactly one character of a name.
  struct Token {
    Kind kind = Kind::Literal;
    std::string literal;                                // Literal: the character's bytes
    bool negated = false;                               // Class: "[^...]"
    std::vector<std::pair<char32_t, char32_t>> ranges;  // Class: inclusive ranges
  };
  /// A run of tokens, optionally preceded by "*".
  struct Chunk {
    bool star = false;
    std::vector<Token> tokens;
  };

  static bool tokenMatches(const Token& t, std::string_view name, size_t pos, size_t len);
  /// Where `chunk` ends when matched at `pos`, or npos when it does not match there.
  static size_t matchChunk(const Chunk& chunk, std::string_view name, size_t pos);

  std::vector<Chunk> chunks_;
};

/// The length of the character at `pos` (a UTF-8 sequence, or one byte when
/// the bytes there are not valid UTF-8) and its code point (U+FFFD if invalid).
std::pair<size_t, char32_t> decodeChar(std::string_view s, size_t pos);

}  // namespace fsglob::internal
