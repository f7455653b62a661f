/*
 * Turns a parsed tree back into template text by recursion: a node asks its children for their
 * text and adds the delimiters or separators of its own kind. `branch` serves the three block
 * kinds that share one shape, and `joined` the kinds that hold dotted names. Spacing inside
 * actions is built anew from the nodes, with one space between operands and " | " between
 * commands.
 */
#include "tmpl/internal/tree.h"

#include "base/quote.h"

namespace tmpl::internal {
namespace {

// The names "a" and "b" give ".a.b" with the leading dot and "a.b" without it; an empty list gives
// "" either way.
std::string joined(const std::vector<std::string>& idents, bool leadingDot) {
  std::string out;
  for (size_t i = 0; i < idents.size(); ++i) {
    if (i > 0 || leadingDot) out += '.';
    out += idents[i];
  }
  return out;
}

// Needs `pipe` and `list` to be set; only `elseList` may be null. An If node inside `elseList`
// prints as a nested block with its own {{end}}, not as "else if".
std::string branch(const Node& n, std::string_view keyword) {
  std::string out = "{{" + std::string(keyword) + " " + n.pipe->String() + "}}" + n.list->String();
  if (n.elseList) out += "{{else}}" + n.elseList->String();
  return out + "{{end}}";
}

}  // namespace

std::string Node::String() const {
  switch (type) {
    case NodeType::List: {
      std::string out;
      for (const auto& k : kids) out += k->String();
      return out;
    }
    case NodeType::Text:
      return text;
    case NodeType::Action:
      return "{{" + pipe->String() + "}}";
    case NodeType::If:
      return branch(*this, "if");
    case NodeType::Range:
      return branch(*this, "range");
    case NodeType::With:
      return branch(*this, "with");
    case NodeType::Template: {
      std::string out = "{{template " + base::quoted(text);
      if (pipe) out += " " + pipe->String();
      return out + "}}";
    }
    case NodeType::Break:
      return "{{break}}";
    case NodeType::Continue:
      return "{{continue}}";
    case NodeType::Pipe: {
      std::string out;
      for (size_t d = 0; d < decl.size(); ++d) {
        if (d > 0) out += ", ";
        out += decl[d]->String();
      }
      if (!decl.empty()) out += " := ";  // assignments too, as messages show them
      for (size_t c = 0; c < kids.size(); ++c) {
        if (c > 0) out += " | ";
        out += kids[c]->String();
      }
      return out;
    }
    case NodeType::Command: {
      std::string out;
      for (size_t a = 0; a < kids.size(); ++a) {
        if (a > 0) out += ' ';
        // A pipeline used as an operand needs its parentheses: without them `f (a | b)` would
        // print as `f a | b`, which is a different pipeline.
        if (kids[a]->type == NodeType::Pipe) {
          out += "(" + kids[a]->String() + ")";
        } else {
          out += kids[a]->String();
        }
      }
      return out;
    }
    case NodeType::Field:
      return joined(idents, true);
    case NodeType::Variable:
      return joined(idents, false);
    case NodeType::Chain: {
      // Parentheses keep the field names applied to the whole pipeline, as in `(a | b).c`, rather
      // than to its last operand.
      std::string out =
          operand->type == NodeType::Pipe ? "(" + operand->String() + ")" : operand->String();
      return out + joined(idents, true);
    }
    case NodeType::Identifier:
      return text;
    case NodeType::Dot:
      return ".";
    case NodeType::Nil:
      return "nil";
    case NodeType::Bool:
      return boolean ? "true" : "false";
    case NodeType::Number:
      return text;
    case NodeType::String:
      return quoted;
  }
  return {};
}

}  // namespace tmpl::internal
