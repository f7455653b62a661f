#include <fmt/format.h>

#include <algorithm>

#include "base/quote.h"
#include "tmpl/internal/builtins.h"
#include "tmpl/internal/lex.h"
#include "tmpl/internal/tree.h"
#include "tmpl/internal/unquote.h"

namespace tmpl::internal {
namespace {

// Nesting beyond this (controls inside controls, parentheses inside
// parentheses) is refused, so that a hostile script cannot exhaust the
// stack of the recursive parser and evaluator.
constexpr int kMaxDepth = 1000;

struct ParseFailure {
  std::string message;
  size_t pos;
};

using NodePtr = std::unique_ptr<Node>;

class Parser {
 public:
  Parser(const std::string& name, std::string_view src, TreeSet& set)
      : name_(name), toks_(lex(src)), set_(set) {}

  void run() {
    auto root = newNode(NodeType::List, peek().pos);
    while (peek().kind != Tok::Eof) {
      if (peek().kind == Tok::LeftDelim) {
        size_t save = at_;
        next();
        if (nextNonSpace().kind == Tok::Define) {
          parseDefinition();
          continue;
        }
        at_ = save;
      }
      NodeOrEnd n = textOrAction();
      if (n.end != Mark::None) fail("unexpected " + markText(n.end), n.pos);
      root->kids.push_back(std::move(n.node));
    }
    add(name_, std::move(root));
  }

 private:
  enum class Mark { None, End, Else };
  struct NodeOrEnd {
    NodePtr node;
    Mark end = Mark::None;
    size_t pos = 0;
  };
  static std::string markText(Mark m) { return m == Mark::End ? "{{end}}" : "{{else}}"; }

  [[noreturn]] void fail(std::string msg, size_t pos) { throw ParseFailure{std::move(msg), pos}; }
  [[noreturn]] void fail(std::string msg) { fail(std::move(msg), toks_[last_].pos); }

  const Token& peek() const { return toks_[at_]; }
  const Token& next() {
    last_ = at_;
    const Token& t = toks_[at_];
    if (t.kind == Tok::Error) fail(t.message, t.pos);
    if (at_ + 1 < toks_.size()) ++at_;
    return t;
  }
  const Token& nextNonSpace() {
    while (peek().kind == Tok::Space) next();
    return next();
  }
  const Token& peekNonSpace() {
    while (peek().kind == Tok::Space) next();
    if (peek().kind == Tok::Error) next();
    return peek();
  }
  void backup() { at_ = last_; }

  NodePtr newNode(NodeType t, size_t pos) { return std::make_unique<Node>(t, pos); }

  void enter(size_t pos) {
    if (++depth_ > kMaxDepth) fail("max expression depth exceeded", pos);
  }

  [[noreturn]] void unexpected(const Token& t, std::string_view context) {
    if (t.kind == Tok::Error) fail(t.message, t.pos);
    fail(fmt::format("unexpected {} in {}", describe(t), context), t.pos);
  }

  const Token& expect(Tok kind, std::string_view context) {
    const Token& t = nextNonSpace();
    if (t.kind != kind) unexpected(t, context);
    return t;
  }

  void add(const std::string& name, NodePtr root) {
    auto it = set_.trees.find(name);
    if (it == set_.trees.end() || it->second->kids.empty()) {
      set_.trees[name] = std::move(root);
      return;
    }
    if (!root->kids.empty()) {
      fail("template: multiple definition of template " + base::quoted(name), root->pos);
    }
  }

  std::string templateName(const Token& t, std::string_view context) {
    if (t.kind != Tok::String && t.kind != Tok::RawString) unexpected(t, context);
    std::string s;
    if (!unquote(t.text, s)) fail("invalid syntax", t.pos);
    return s;
  }

  // A body parsed like a template of its own: only "$" is known in it.
  template <class F>
  auto withFreshScope(F body) {
    auto vars = std::move(vars_);
    vars_ = {"$"};
    int rangeDepth = std::exchange(rangeDepth_, 0);
    auto result = body();
    vars_ = std::move(vars);
    rangeDepth_ = rangeDepth;
    return result;
  }

  void parseDefinition() {
    constexpr std::string_view context = "define clause";
    const Token& t = nextNonSpace();
    std::string name = templateName(t, context);
    expect(Tok::RightDelim, context);
    NodeOrEnd end;
    NodePtr body = withFreshScope([&] { return itemList(end); });
    if (end.end != Mark::End)
      fail(fmt::format("unexpected {} in {}", markText(end.end), context), end.pos);
    add(name, std::move(body));
  }

  NodePtr itemList(NodeOrEnd& end) {
    auto list = newNode(NodeType::List, peekNonSpace().pos);
    while (peekNonSpace().kind != Tok::Eof) {
      NodeOrEnd n = textOrAction();
      if (n.end != Mark::None) {
        end = std::move(n);
        return list;
      }
      list->kids.push_back(std::move(n.node));
    }
    fail("unexpected EOF", peek().pos);
  }

  NodeOrEnd textOrAction() {
    const Token& t = nextNonSpace();
    if (t.kind == Tok::Text) {
      auto n = newNode(NodeType::Text, t.pos);
      n->text = t.text;
      return {std::move(n)};
    }
    if (t.kind == Tok::LeftDelim) return action();
    unexpected(t, "input");
  }

  NodeOrEnd action() {
    const Token& t = nextNonSpace();
    switch (t.kind) {
      case Tok::Block:
        return {blockControl()};
      case Tok::Break:
      case Tok::Continue:
        return {loopControl(t)};
      case Tok::Else:
        return elseControl();
      case Tok::End: {
        size_t pos = expect(Tok::RightDelim, "end").pos;
        return {nullptr, Mark::End, pos};
      }
      case Tok::If:
        return {control(NodeType::If, "if")};
      case Tok::Range:
        return {control(NodeType::Range, "range")};
      case Tok::With:
        return {control(NodeType::With, "with")};
      case Tok::Template:
        return {templateControl()};
      default:
        break;
    }
    backup();
    auto n = newNode(NodeType::Action, peek().pos);
    n->pipe = pipeline("command", Tok::RightDelim);
    return {std::move(n)};
  }

  NodeOrEnd elseControl() {
    const Token& p = peekNonSpace();
    if (p.kind == Tok::If || p.kind == Tok::With) return {nullptr, Mark::Else, p.pos};
    size_t pos = expect(Tok::RightDelim, "else").pos;
    return {nullptr, Mark::Else, pos};
  }

  NodePtr loopControl(const Token& t) {
    bool isBreak = t.kind == Tok::Break;
    size_t pos = t.pos;
    const Token& after = nextNonSpace();
    if (after.kind != Tok::RightDelim) unexpected(after, isBreak ? "{{break}}" : "{{continue}}");
    if (rangeDepth_ == 0) {
      fail(isBreak ? "{{break}} outside {{range}}" : "{{continue}} outside {{range}}", pos);
    }
    return newNode(isBreak ? NodeType::Break : NodeType::Continue, pos);
  }

  NodePtr control(NodeType type, std::string_view context) {
    size_t varCount = vars_.size();
    enter(toks_[last_].pos);
    auto n = newNode(type, toks_[last_].pos);
    n->pipe = pipeline(context, Tok::RightDelim);
    n->pos = n->pipe->pos;
    if (type == NodeType::Range) ++rangeDepth_;
    NodeOrEnd end;
    n->list = itemList(end);
    if (type == NodeType::Range) --rangeDepth_;
    if (end.end == Mark::Else) {
      if (type == NodeType::If && peek().kind == Tok::If) {
        next();
        n->elseList = newNode(NodeType::List, end.pos);
        n->elseList->kids.push_back(control(NodeType::If, "if"));
      } else if (type == NodeType::With && peek().kind == Tok::With) {
        next();
        n->elseList = newNode(NodeType::List, end.pos);
        n->elseList->kids.push_back(control(NodeType::With, "with"));
      } else {
        NodeOrEnd end2;
        n->elseList = itemList(end2);
        if (end2.end != Mark::End) fail("expected end; found " + markText(end2.end), end2.pos);
      }
    }
    vars_.resize(varCount);
    --depth_;
    return n;
  }

  NodePtr blockControl() {
    constexpr std::string_view context = "block clause";
    const Token& t = nextNonSpace();
    size_t pos = t.pos;
    std::string name = templateName(t, context);
    auto n = newNode(NodeType::Template, pos);
    n->text = name;
    n->pipe = pipeline(context, Tok::RightDelim);
    NodeOrEnd end;
    NodePtr body = withFreshScope([&] { return itemList(end); });
    if (end.end != Mark::End)
      fail(fmt::format("unexpected {} in {}", markText(end.end), context), end.pos);
    add(name, std::move(body));
    return n;
  }

  NodePtr templateControl() {
    constexpr std::string_view context = "template clause";
    const Token& t = nextNonSpace();
    auto n = newNode(NodeType::Template, t.pos);
    n->text = templateName(t, context);
    if (nextNonSpace().kind != Tok::RightDelim) {
      backup();
      n->pipe = pipeline(context, Tok::RightDelim);
    }
    return n;
  }

  NodePtr pipeline(std::string_view context, Tok end) {
    auto pipe = newNode(NodeType::Pipe, peekNonSpace().pos);
    for (;;) {  // declarations: $x :=, $x =, and in range $i, $e :=
      if (peekNonSpace().kind != Tok::Variable) break;
      size_t save = at_;
      const Token& v = next();
      const Token& after = peekNonSpace();
      if (after.kind == Tok::Assign || after.kind == Tok::Declare) {
        pipe->isAssign = after.kind == Tok::Assign;
        next();
        pipe->decl.push_back(variable(v));
        vars_.push_back(std::string(v.text));
        break;
      }
      if (after.kind == Tok::Char && after.text == ",") {
        next();
        pipe->decl.push_back(variable(v));
        vars_.push_back(std::string(v.text));
        if (context == "range" && pipe->decl.size() < 2) {
          Tok k = peekNonSpace().kind;
          if (k == Tok::Variable || k == Tok::RightDelim || k == Tok::RightParen) continue;
          fail("range can only initialize variables");
        }
        fail(fmt::format("too many declarations in {}", context));
      }
      at_ = save;
      break;
    }
    for (;;) {
      const Token& t = nextNonSpace();
      if (t.kind == end) {
        checkPipeline(*pipe, context);
        return pipe;
      }
      switch (t.kind) {
        case Tok::Bool:
        case Tok::CharConst:
        case Tok::Dot:
        case Tok::Field:
        case Tok::Identifier:
        case Tok::Number:
        case Tok::Nil:
        case Tok::RawString:
        case Tok::String:
        case Tok::Variable:
        case Tok::LeftParen:
          backup();
          pipe->kids.push_back(command());
          break;
        default:
          unexpected(t, context);
      }
    }
  }

  void checkPipeline(const Node& pipe, std::string_view context) {
    if (pipe.kids.empty()) fail(fmt::format("missing value for {}", context));
    for (size_t i = 1; i < pipe.kids.size(); ++i) {
      switch (pipe.kids[i]->kids[0]->type) {
        case NodeType::Bool:
        case NodeType::Dot:
        case NodeType::Nil:
        case NodeType::Number:
        case NodeType::String:
          fail(fmt::format("non executable command in pipeline stage {}", i + 1),
               pipe.kids[i]->pos);
        default:
          break;
      }
    }
  }

  NodePtr command() {
    auto cmd = newNode(NodeType::Command, peekNonSpace().pos);
    for (;;) {
      peekNonSpace();
      if (NodePtr op = operand()) cmd->kids.push_back(std::move(op));
      const Token& t = next();
      if (t.kind == Tok::Space) continue;
      if (t.kind == Tok::RightDelim || t.kind == Tok::RightParen) {
        backup();
      } else if (t.kind != Tok::Pipe) {
        unexpected(t, "operand");
      }
      break;
    }
    if (cmd->kids.empty()) fail("empty command");
    return cmd;
  }

  NodePtr operand() {
    NodePtr node = term();
    if (!node || peek().kind != Tok::Field) return node;
    std::vector<std::string> fields;
    while (peek().kind == Tok::Field) fields.push_back(std::string(next().text.substr(1)));
    switch (node->type) {
      case NodeType::Field:
      case NodeType::Variable:
        node->idents.insert(node->idents.end(), fields.begin(), fields.end());
        return node;
      case NodeType::Bool:
      case NodeType::String:
      case NodeType::Number:
      case NodeType::Nil:
      case NodeType::Dot:
        fail("unexpected . after term " + base::quoted(node->String()));
      default: {
        auto chain = newNode(NodeType::Chain, node->pos);
        chain->operand = std::move(node);
        chain->idents = std::move(fields);
        return chain;
      }
    }
  }

  NodePtr variable(const Token& t) {
    auto n = newNode(NodeType::Variable, t.pos);
    n->idents.push_back(std::string(t.text));
    return n;
  }

  NodePtr term() {
    const Token& t = nextNonSpace();
    switch (t.kind) {
      case Tok::Identifier: {
        const Builtin* fn = findBuiltin(t.text);
        if (!fn) fail("function " + base::quoted(t.text) + " not defined", t.pos);
        auto n = newNode(NodeType::Identifier, t.pos);
        n->text = t.text;
        n->fn = fn;
        return n;
      }
      case Tok::Dot:
        return newNode(NodeType::Dot, t.pos);
      case Tok::Nil:
        return newNode(NodeType::Nil, t.pos);
      case Tok::Variable: {
        if (std::find(vars_.begin(), vars_.end(), t.text) == vars_.end()) {
          fail("undefined variable " + base::quoted(t.text), t.pos);
        }
        return variable(t);
      }
      case Tok::Field: {
        auto n = newNode(NodeType::Field, t.pos);
        n->idents.push_back(std::string(t.text.substr(1)));
        return n;
      }
      case Tok::Bool: {
        auto n = newNode(NodeType::Bool, t.pos);
        n->boolean = t.text == "true";
        return n;
      }
      case Tok::CharConst:
      case Tok::Number:
        return number(t);
      case Tok::LeftParen: {
        enter(t.pos);
        NodePtr p = pipeline("parenthesized pipeline", Tok::RightParen);
        --depth_;
        return p;
      }
      case Tok::String:
      case Tok::RawString: {
        auto n = newNode(NodeType::String, t.pos);
        n->quoted = t.text;
        if (!unquote(t.text, n->text)) fail("invalid syntax", t.pos);
        return n;
      }
      default:
        backup();
        return nullptr;
    }
  }

  NodePtr number(const Token& t) {
    auto n = newNode(NodeType::Number, t.pos);
    std::string err = parseNumber(*n, t.text, t.kind == Tok::CharConst);
    if (!err.empty()) fail(err, t.pos);
    return n;
  }

  std::string name_;
  std::vector<Token> toks_;
  TreeSet& set_;
  size_t at_ = 0;
  size_t last_ = 0;
  std::vector<std::string> vars_{"$"};
  int rangeDepth_ = 0;
  int depth_ = 0;
};

}  // namespace

std::string location(const std::string& name, const std::string& source, size_t pos) {
  pos = std::min(pos, source.size());
  std::string_view text(source.data(), pos);
  size_t nl = text.rfind('\n');
  size_t col = nl == std::string_view::npos ? pos : pos - nl - 1;
  size_t line = 1 + static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  return fmt::format("{}:{}:{}", name, line, col);
}

base::Error parse(const std::string& name, std::string source, TreeSet& set) {
  set.name = name;
  set.source = std::move(source);
  set.trees.clear();
  set.main = nullptr;
  try {
    Parser(name, set.source, set).run();
  } catch (const ParseFailure& f) {
    set.trees.clear();
    return base::Error("template: " + location(name, set.source, f.pos) + ": " + f.message);
  }
  auto it = set.trees.find(name);
  set.main = it == set.trees.end() ? nullptr : it->second.get();
  return {};
}

}  // namespace tmpl::internal
