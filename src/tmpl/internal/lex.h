#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tmpl::internal {

/// Token kinds of the template lexer.
enum class Tok {
  Error,  // text is the message
  Eof,
  Text,        // plain text outside actions
  LeftDelim,   // "{{"
  RightDelim,  // "}}"
  Space,       // run of blanks inside an action
  Identifier,  // function name
  Field,       // ".Name"
  Variable,    // "$name" or "$"
  Dot,         // "."
  String,      // quoted string, with its quotes
  RawString,   // back-quoted string, with its quotes
  CharConst,   // 'c', with its quotes
  Number,
  Complex,  // a number with an imaginary part after a sign: "1+2i"
  Bool,
  Nil,
  Pipe,  // "|"
  LeftParen,
  RightParen,
  Declare,  // ":="
  Assign,   // "="
  Char,     // other printable ASCII, such as ","
  // keywords
  Block,
  Break,
  Continue,
  Define,
  Else,
  End,
  If,
  Range,
  Template,
  With,
};

/// One token with its byte offset in the template text and the line (from
/// 1) it starts on.
struct Token {
  Tok kind;
  size_t pos;
  int line;
  std::string_view text;
  std::string message;  // for Error tokens
};

/// Splits a template into tokens; the list ends with Eof or Error. Comments
/// are dropped and trim markers ("{{- ", " -}}") applied to the text around.
std::vector<Token> lex(std::string_view input);

/// The token as parse errors name it: "EOF", "<if>" for a keyword, the text
/// quoted (cut after ten characters) for others.
std::string describe(const Token& t);

}  // namespace tmpl::internal
