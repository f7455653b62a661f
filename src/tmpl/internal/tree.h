#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tmpl/value.h"

namespace tmpl::internal {

struct Builtin;

enum class NodeType {
  List,
  Text,
  Action,
  If,
  Range,
  With,
  Template,
  Break,
  Continue,
  Pipe,
  Command,
  Field,
  Variable,
  Chain,
  Identifier,
  Dot,
  Nil,
  Bool,
  Number,
  String,
};

/// One node of a parsed template. A single shape serves every node type;
/// each type uses the members its comment names.
struct Node {
  NodeType type;
  size_t pos = 0;  // byte offset in the template text

  std::string text;                 // Text, String (unquoted), Identifier, Number, Template name
  std::string quoted;               // String: as written
  std::vector<std::string> idents;  // Field, Variable, Chain: the names after the operand
  std::vector<std::unique_ptr<Node>> kids;  // List: nodes; Command: args; Pipe: commands
  std::vector<std::unique_ptr<Node>> decl;  // Pipe: declared or assigned variables
  std::unique_ptr<Node> pipe;               // Action, If, Range, With, Template
  std::unique_ptr<Node> list, elseList;     // If, Range, With
  std::unique_ptr<Node> operand;            // Chain: the term whose fields are read
  bool isAssign = false;                    // Pipe: "=" rather than ":="
  bool boolean = false;                     // Bool

  // Number: which forms the literal has.
  bool isInt = false, isUint = false, isFloat = false, isComplex = false;
  int64_t i = 0;
  uint64_t u = 0;
  double f = 0;   // also the real part of a complex number
  double im = 0;  // the imaginary part

  const Builtin* fn = nullptr;  // Identifier

  // Field and Variable: the member found at the last evaluation, by type.
  mutable const Type* cachedType = nullptr;
  mutable const Method* cachedMethod = nullptr;
  mutable const Field* cachedField = nullptr;

  explicit Node(NodeType t, size_t p) : type(t), pos(p) {}

  /// The node as it would be written in a template.
  std::string String() const;
};

/// The trees of one template text: the main one and those it defines.
struct TreeSet {
  std::string name;
  std::string source;
  std::map<std::string, std::unique_ptr<Node>, std::less<>> trees;
  /// The tree named `name`, looked up once.
  const Node* main = nullptr;
};

/// How a number literal is written.
enum class NumberForm { Plain, Char, Complex };

/// Fills a Number node from its literal; returns the error message, empty on
/// success.
std::string parseNumber(Node& n, std::string_view literal, NumberForm form);

/// "name:line:col" of a byte offset in `source`; col counts bytes from 0.
std::string location(const std::string& name, const std::string& source, size_t pos);

/// Parses `source` into a set whose main tree is named `name`; an error
/// reads "template: name:line: message".
[[nodiscard]] base::Error parse(const std::string& name, std::string source, TreeSet& set);

}  // namespace tmpl::internal
