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

/// One token with its byte offset in the template text.
struct Token {
  Tok kind;
  size_t pos;
  std::string_view text;
  std::string message;  // for Error tokens
};

/// Splits a template into tokens; the list ends with Eof or Error. Comments
/// are dropped and trim markers ("{{- ", " -}}") applied to the text around.
std::vector<Token> lex(std::string_view input);

/// The name of a token kind as parse errors word it.
std::string describe(const Token& t);

}  // namespace tmpl::internal
