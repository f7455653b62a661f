// The parser: tokens into trees, one tree for the template and one for each
// template it defines. Each tree is read by a parser of its own with its own
// look-ahead over the one token stream, so that an error names the line of
// the last token that parser read.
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

// Thrown by fail() and caught in parse(), which puts the template's name and this line in front of
// the message.
struct ParseFailure {
  std::string message;
  int line;
};

using NodePtr = std::unique_ptr<Node>;

// What the trees of one text share: the tokens, the set the trees go into
// and the nesting depth.
struct Input {
  // Parsers hold pointers into this vector, so it must stay unchanged while any of them runs, and
  // it needs at least one token.
  std::vector<Token> toks;
  size_t at = 0;
  TreeSet& set;
  // Nested parsers count on from here, so a block inside a control starts at the depth of that
  // control.
  int depth = 0;

  // The next token; the last one (end or error) repeats.
  const Token* nextItem() {
    const Token* t = &toks[at];
    // With three tokens the index goes 0, 1, 2 and then stays at 2, so looking ahead past the end
    // is allowed.
    if (at + 1 < toks.size()) ++at;
    return t;
  }
};

// Whether a tree writes nothing but blanks: such a tree may be defined again.
bool isEmptyTree(const Node& list) {
  // A list without kids counts as empty too. Any action makes the tree non-empty, even one that
  // would write nothing.
  return std::all_of(list.kids.begin(), list.kids.end(), [](const NodePtr& n) {
    return n->type == NodeType::Text && std::all_of(n->text.begin(), n->text.end(), [](char c) {
             return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
           });
  });
}

// Builds the one tree called name_. A definition or a block gets a new parser, so variables of the
// outer text are unknown in its body and a {{break}} there cannot refer to an outer range. The
// outer parser must have an empty look-ahead when it hands over, as the new one continues from the
// shared stream and would miss tokens held back.
class TreeParser {
 public:
  TreeParser(Input& in, std::string name) : in_(in), name_(std::move(name)) {}

  // The whole text: its actions and text, and the definitions among them.
  void parseTemplate() {
    auto root = newNode(NodeType::List, peek().pos);
    while (peek().kind != Tok::Eof) {
      if (peek().kind == Tok::LeftDelim) {
        const Token* delim = &next();
        // Definitions are recognised here alone. Inside a list, "define" ends up in pipeline(),
        // which refuses it as unexpected. At this point the keyword is consumed and nothing is
        // held back, so the new parser starts at the name.
        if (nextNonSpace().kind == Tok::Define) {
          TreeParser(in_, "definition").parseDefinition();
          continue;
        }
        // The token after the delimiter is still in token_[0], so textOrAction() reads the
        // delimiter and then that token again.
        backup2(delim);
      }
      NodeOrEnd n = textOrAction();
      // At the top level no control is open that an end or an else could belong to.
      if (n.end != Mark::None) fail("unexpected " + markText(n.end));
      root->kids.push_back(std::move(n.node));
    }
    // The root goes in last, after the definitions. A text "t" that holds just a definition of "t"
    // has an empty root, so the defined body stays as the tree of that name.
    add(std::move(root));
  }

 private:
  enum class Mark { None, End, Else };
  // Either a node, with Mark::None, or a null node and the mark that closes the list. The position
  // serves as that of an else list made for "else if".
  struct NodeOrEnd {
    NodePtr node;
    Mark end = Mark::None;
    size_t pos = 0;
  };
  static std::string markText(Mark m) { return m == Mark::End ? "{{end}}" : "{{else}}"; }

  // Token look-ahead of up to three tokens.
  const Token& next() {
    // Held tokens are read from the highest slot down: with a count of 3 the order is token_[2],
    // token_[1], token_[0].
    if (peekCount_ > 0) {
      --peekCount_;
    } else {
      token_[0] = in_.nextItem();
    }
    // The reference is to the token in Input and not to the slot, so callers may keep it while
    // later reads overwrite the slots.
    return *token_[peekCount_];
  }
  // Takes back the token that next() returned last, which is still in its slot. It relies on no
  // other read having come between.
  void backup() { ++peekCount_; }
  void backup2(const Token* t1) {
    token_[1] = t1;
    peekCount_ = 2;
  }
  // The arguments are in reading order: t2 comes out first, then t1, then whatever token_[0]
  // holds.
  void backup3(const Token* t2, const Token* t1) {
    token_[1] = t1;
    token_[2] = t2;
    peekCount_ = 3;
  }
  const Token& peek() {
    if (peekCount_ > 0) return *token_[peekCount_ - 1];
    peekCount_ = 1;
    token_[0] = in_.nextItem();
    return *token_[0];
  }
  const Token& nextNonSpace() {
    const Token* t;
    // Blanks skipped here are gone, even if the token after them is put back. Code to which a
    // blank matters has to look with peek() or next() first.
    do {
      t = &next();
    } while (t->kind == Tok::Space);
    return *t;
  }
  const Token& peekNonSpace() {
    const Token& t = nextNonSpace();
    backup();
    return t;
  }

  [[noreturn, gnu::noinline, gnu::cold]] void fail(std::string msg) {
    // token_[0] is the token last taken from the stream, which can be ahead of the one being
    // handled. Before the first read the line is 1.
    throw ParseFailure{std::move(msg), token_[0] ? token_[0]->line : 1};
  }
  // Formats out of line: the recursive parsing functions keep small frames.
  template <class... A>
  [[noreturn, gnu::noinline, gnu::cold]] void failf(fmt::format_string<A...> format, A&&... args) {
    fail(fmt::format(format, std::forward<A>(args)...));
  }

  [[noreturn]] void unexpected(const Token& t, std::string_view context) {
    // The lexer reports its errors as a token, whose own message says more than "unexpected".
    if (t.kind == Tok::Error) {
      std::string extra;
      // The start of the action is added only if the error is on another line.
      if (actionLine_ != 0 && actionLine_ != t.line) {
        extra = fmt::format(" in action started at {}:{}", in_.set.name, actionLine_);
        // Avoids saying "action" twice: a message ending in " action" goes on with " started at
        // t:3" and not with " in action started at t:3".
        if (t.message.ends_with(" action")) extra.erase(0, std::string_view(" in action").size());
      }
      fail(t.message + extra);
    }
    failf("unexpected {} in {}", describe(t), context);
  }

  const Token& expect(Tok kind, std::string_view context) {
    const Token& t = nextNonSpace();
    if (t.kind != kind) unexpected(t, context);
    return t;
  }

  NodePtr newNode(NodeType t, size_t pos) { return std::make_unique<Node>(t, pos); }

  void enter() {
    // Level 1000 is still accepted and level 1001 fails. A failure skips the matching leave(),
    // which does not matter because the Input ends with the parse.
    if (++in_.depth > kMaxDepth) fail("max expression depth exceeded");
  }
  void leave() { --in_.depth; }

  // Puts the tree into the set, where a tree of that name may only replace
  // one that writes nothing.
  void add(NodePtr root) {
    auto it = in_.set.trees.find(name_);
    if (it == in_.set.trees.end() || isEmptyTree(*it->second)) {
      in_.set.trees[name_] = std::move(root);
      return;
    }
    // An empty tree that comes after a full one is dropped without an error: if "a" is defined as
    // "x" and then as a blank, it stays "x".
    if (!isEmptyTree(*root)) {
      fail("template: multiple definition of template " + base::quoted(name_));
    }
  }

  std::string templateName(const Token& t, std::string_view context) {
    if (t.kind != Tok::String && t.kind != Tok::RawString) unexpected(t, context);
    std::string s;
    if (!unquote(t.text, s)) fail("invalid syntax");
    return s;
  }

  void parseDefinition() {
    constexpr std::string_view context = "define clause";
    // Replaces the name given by parseTemplate() before add() uses it as the key.
    name_ = templateName(nextNonSpace(), context);
    expect(Tok::RightDelim, context);
    NodeOrEnd end;
    NodePtr body = itemList(end);
    // A definition has no else list, so only an end may close it.
    if (end.end != Mark::End) failf("unexpected {} in {}", markText(end.end), context);
    add(std::move(body));
  }

  // Reads up to the end or else that closes the list and hands that mark to the caller, who
  // decides whether it fits. On return `end` is set, since running out of tokens fails instead.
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
    fail("unexpected EOF");
  }

  NodeOrEnd textOrAction() {
    const Token& t = nextNonSpace();
    if (t.kind == Tok::Text) {
      auto n = newNode(NodeType::Text, t.pos);
      n->text = t.text;
      return {std::move(n)};
    }
    if (t.kind != Tok::LeftDelim) unexpected(t, "input");
    // A control reads its whole body within action(), so the actions in it overwrite this line and
    // leave it at 0.
    actionLine_ = t.line;
    NodeOrEnd n = action();
    actionLine_ = 0;
    return n;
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
      case Tok::End:
        return {nullptr, Mark::End, expect(Tok::RightDelim, "end").pos};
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
    // No keyword, so the token is the start of the pipeline and has to be read again there.
    backup();
    auto n = newNode(NodeType::Action, peek().pos);
    // Variables declared here stay until the enclosing control ends.
    n->pipe = pipeline("command", Tok::RightDelim);
    return {std::move(n)};
  }

  // "{{else}}", or "{{else if ...": the "if" is left for the control to read.
  NodeOrEnd elseControl() {
    const Token& p = peekNonSpace();
    // The "if" stays in the look-ahead. After range or with, the else list then starts with it and
    // textOrAction() refuses it.
    if (p.kind == Tok::If) return {nullptr, Mark::Else, p.pos};
    return {nullptr, Mark::Else, expect(Tok::RightDelim, "else").pos};
  }

  NodePtr loopControl(const Token& t) {
    bool isBreak = t.kind == Tok::Break;
    const Token& after = nextNonSpace();
    if (after.kind != Tok::RightDelim) unexpected(after, isBreak ? "{{break}}" : "{{continue}}");
    // The count is that of this parser, so a block's body inside a range starts again at 0.
    if (rangeDepth_ == 0) {
      fail(isBreak ? "{{break}} outside {{range}}" : "{{continue}} outside {{range}}");
    }
    return newNode(isBreak ? NodeType::Break : NodeType::Continue, t.pos);
  }

  // if, range and with: a pipeline, a list, and an optional else list. Only
  // "if" takes "{{else if ...}}", read as an if inside the else list that
  // shares the one "{{end}}".
  NodePtr control(NodeType type, std::string_view context) {
    // Variables of the pipeline and of both lists are dropped together at the end: $x from "{{if
    // $x := .A}}" is known in the body and in the else list, but not after the {{end}}.
    size_t varCount = vars_.size();
    enter();
    auto n = newNode(type, 0);
    n->pipe = pipeline(context, Tok::RightDelim);
    n->pos = n->pipe->pos;
    if (type == NodeType::Range) ++rangeDepth_;
    NodeOrEnd end;
    n->list = itemList(end);
    // Lowered before the else list is read, so a {{break}} there needs another range around this
    // one.
    if (type == NodeType::Range) --rangeDepth_;
    if (end.end == Mark::Else) {
      if (type == NodeType::If && peek().kind == Tok::If) {
        next();
        n->elseList = newNode(NodeType::List, end.pos);
        // The inner control reads the shared {{end}}, so none is looked for here. Each "else if"
        // nests one level deeper and counts towards kMaxDepth.
        n->elseList->kids.push_back(control(NodeType::If, "if"));
      } else {
        NodeOrEnd end2;
        n->elseList = itemList(end2);
        // Reached with a second {{else}}, as the first one was already used up.
        if (end2.end != Mark::End) fail("expected end; found " + markText(end2.end));
      }
    }
    vars_.resize(varCount);
    leave();
    return n;
  }

  NodePtr blockControl() {
    constexpr std::string_view context = "block clause";
    const Token& t = nextNonSpace();
    auto n = newNode(NodeType::Template, t.pos);
    n->text = templateName(t, context);
    // A block needs a value, as an empty pipeline fails, whereas a template clause may go without.
    // It is read by the outer parser, so the outer variables can be used in it.
    n->pipe = pipeline(context, Tok::RightDelim);
    // The closing delimiter has been consumed and nothing is held back, so the new parser starts
    // with the body.
    TreeParser block(in_, n->text);
    NodeOrEnd end;
    NodePtr body = block.itemList(end);
    if (end.end != Mark::End) failf("unexpected {} in {}", markText(end.end), context);
    block.add(std::move(body));
    return n;
  }

  NodePtr templateControl() {
    constexpr std::string_view context = "template clause";
    const Token& t = nextNonSpace();
    auto n = newNode(NodeType::Template, t.pos);
    n->text = templateName(t, context);
    // Without a value the pipe stays null.
    if (nextNonSpace().kind != Tok::RightDelim) {
      backup();
      n->pipe = pipeline(context, Tok::RightDelim);
    }
    return n;
  }

  // Declarations ("$x :=", "$x =", and in range "$i, $e :=") and then the
  // commands up to `end`.
  NodePtr pipeline(std::string_view context, Tok end) {
    auto pipe = newNode(NodeType::Pipe, peekNonSpace().pos);
    while (peekNonSpace().kind == Tok::Variable) {
      const Token* v = &next();
      // Looked at before peekNonSpace() drops a blank, so that the blank can be put back if this
      // is no declaration.
      const Token* afterVariable = &peek();
      const Token& after = peekNonSpace();
      if (after.kind == Tok::Assign || after.kind == Tok::Declare) {
        pipe->isAssign = after.kind == Tok::Assign;
        nextNonSpace();
        // The name is known from here on, so the commands that follow may already mention it.
        declare(*pipe, *v);
        break;
      }
      if (after.kind == Tok::Char && after.text == ",") {
        nextNonSpace();
        declare(*pipe, *v);
        // For "$i, $e :=" the comma declares $i, which makes one declaration, and the next turn
        // declares $e at the ":=". A second comma would find two and fail.
        if (context == "range" && pipe->decl.size() < 2) {
          Tok k = peekNonSpace().kind;
          if (k == Tok::Variable || k == Tok::RightDelim || k == Tok::RightParen) continue;
          fail("range can only initialize variables");
        }
        failf("too many declarations in {}", context);
      }
      if (afterVariable->kind == Tok::Space) {
        // The blank separates operands: without it "$x .A" would be read as "$x.A".
        backup3(v, afterVariable);
      } else {
        backup2(v);
      }
      break;
    }
    for (;;) {
      const Token& t = nextNonSpace();
      // A closing parenthesis ends only a pipeline that was opened by one. Anywhere else it falls
      // through to the default case and is refused.
      if (t.kind == end) {
        checkPipeline(*pipe, context);
        return pipe;
      }
      switch (t.kind) {
        case Tok::Bool:
        case Tok::CharConst:
        case Tok::Complex:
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
          // command() consumes the "|" after it, so the next turn starts with the next stage.
          pipe->kids.push_back(command());
          break;
        default:
          unexpected(t, context);
      }
    }
  }

  void declare(Node& pipe, const Token& v) {
    pipe.decl.push_back(variable(v.pos, v.text));
    // Added for an assignment as well as for a declaration. The enclosing control() takes it off
    // again.
    vars_.push_back(v.text);
  }

  void checkPipeline(const Node& pipe, std::string_view context) {
    if (pipe.kids.empty()) failf("missing value for {}", context);
    // Later stages receive the result of the one before, which a constant cannot take: "{{1 | 2}}"
    // fails at stage 2, counted from 1. Looking at the first kid relies on command() refusing
    // empty commands.
    for (size_t i = 1; i < pipe.kids.size(); ++i) {
      switch (pipe.kids[i]->kids[0]->type) {
        case NodeType::Bool:
        case NodeType::Dot:
        case NodeType::Nil:
        case NodeType::Number:
        case NodeType::String:
          failf("non executable command in pipeline stage {}", i + 1);
        default:
          break;
      }
    }
  }

  NodePtr command() {
    auto cmd = newNode(NodeType::Command, peekNonSpace().pos);
    for (;;) {
      peekNonSpace();
      // Null after a trailing blank, as in "{{f }}": the closing token was put back and is read
      // just below.
      if (NodePtr op = operand()) cmd->kids.push_back(std::move(op));
      // Read without skipping blanks, because two operands must have one between them.
      const Token& t = next();
      if (t.kind == Tok::Space) continue;
      if (t.kind == Tok::RightDelim || t.kind == Tok::RightParen) {
        // Put back for pipeline(), which checks whether this token is the one it waits for.
        backup();
      } else if (t.kind != Tok::Pipe) {
        unexpected(t, "operand");
      }
      break;
    }
    if (cmd->kids.empty()) fail("empty command");
    return cmd;
  }

  // A term and the fields read from it: ".A.B", "$x.A", "(pipeline).A".
  NodePtr operand() {
    NodePtr node = term();
    // The field must follow directly. After a blank, it is the next operand.
    if (!node || peek().kind != Tok::Field) return node;
    size_t chainPos = peek().pos;
    std::vector<std::string> fields;
    while (peek().kind == Tok::Field) fields.emplace_back(next().text.substr(1));
    switch (node->type) {
      case NodeType::Field:
      case NodeType::Variable:
        node->pos = chainPos;
        // Fields extend the node in place: ".A.B.C" becomes one node with A, B and C, and "$x.A"
        // one with "$x" and "A".
        node->idents.insert(node->idents.end(), fields.begin(), fields.end());
        return node;
      case NodeType::Bool:
      case NodeType::String:
      case NodeType::Number:
      case NodeType::Nil:
      case NodeType::Dot:
        failf("unexpected . after term {}", base::quoted(node->String()));
      default: {
        // Parenthesised pipelines and function names cannot hold fields themselves, so they are
        // wrapped.
        auto chain = newNode(NodeType::Chain, chainPos);
        chain->operand = std::move(node);
        chain->idents = std::move(fields);
        return chain;
      }
    }
  }

  NodePtr variable(size_t pos, std::string_view name) {
    auto n = newNode(NodeType::Variable, pos);
    n->idents.emplace_back(name);
    return n;
  }

  // One operand; null (and nothing read) when the next token starts none.
  // Parentheses recurse; the other terms are read out of line so that the
  // recursion keeps small frames.
  NodePtr term() {
    const Token& t = nextNonSpace();
    if (t.kind != Tok::LeftParen) return leaf(t);
    // The other place besides control() that counts a level. Both parts of the pair must enclose
    // the recursive call.
    enter();
    NodePtr p = pipeline("parenthesized pipeline", Tok::RightParen);
    leave();
    return p;
  }

  [[gnu::noinline]] NodePtr leaf(const Token& t) {
    switch (t.kind) {
      case Tok::Identifier: {
        // Functions are looked up while parsing, so an unknown name is refused even in a branch
        // that would not run.
        const Builtin* fn = findBuiltin(t.text);
        if (!fn) failf("function {} not defined", base::quoted(t.text));
        auto n = newNode(NodeType::Identifier, t.pos);
        n->text = t.text;
        n->fn = fn;
        return n;
      }
      case Tok::Dot:
        return newNode(NodeType::Dot, t.pos);
      case Tok::Nil:
        return newNode(NodeType::Nil, t.pos);
      case Tok::Variable:
        if (std::find(vars_.begin(), vars_.end(), t.text) == vars_.end()) {
          failf("undefined variable {}", base::quoted(t.text));
        }
        return variable(t.pos, t.text);
      case Tok::Field: {
        auto n = newNode(NodeType::Field, t.pos);
        n->idents.emplace_back(t.text.substr(1));
        return n;
      }
      case Tok::Bool: {
        auto n = newNode(NodeType::Bool, t.pos);
        n->boolean = t.text == "true";
        return n;
      }
      case Tok::CharConst:
      case Tok::Complex:
      case Tok::Number: {
        auto n = newNode(NodeType::Number, t.pos);
        NumberForm form = t.kind == Tok::CharConst ? NumberForm::Char
                          : t.kind == Tok::Complex ? NumberForm::Complex
                                                   : NumberForm::Plain;
        if (std::string err = parseNumber(*n, t.text, form); !err.empty()) fail(err);
        return n;
      }
      case Tok::String:
      case Tok::RawString: {
        auto n = newNode(NodeType::String, t.pos);
        // The spelling in the source is kept beside the unquoted value.
        n->quoted = t.text;
        if (!unquote(t.text, n->text)) fail("invalid syntax");
        return n;
      }
      default:
        // Put back so that command() sees the token that ended the operands.
        backup();
        return nullptr;
    }
  }

  Input& in_;
  std::string name_;
  const Token* token_[3] = {nullptr, nullptr, nullptr};
  int peekCount_ = 0;
  // "$" is known from the start. The entries are views of token text, not copies.
  std::vector<std::string_view> vars_{"$"};
  int rangeDepth_ = 0;
  int actionLine_ = 0;
};

}  // namespace

// Turns a byte offset into "name:line:column", with lines counted from 1 and columns in bytes from
// 0. In "ab\ncd", offset 4 has its last newline at 2, so the column is 4 - 2 - 1 = 1 and the
// result ends in ":2:1". An offset past the end is taken as the end.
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
  // Moved before lexing, so the tokens are made from the text that the set keeps.
  set.source = std::move(source);
  set.trees.clear();
  set.main = nullptr;
  try {
    Input in{lex(set.source), 0, set};
    TreeParser(in, name).parseTemplate();
  } catch (const ParseFailure& f) {
    // Definitions read before the error are dropped too, so a failed parse leaves no trees and a
    // null main.
    set.trees.clear();
    return base::Error(fmt::format("template: {}:{}: {}", name, f.line, f.message));
  }
  auto it = set.trees.find(name);
  // A plain pointer into the set, which keeps the ownership.
  set.main = it == set.trees.end() ? nullptr : it->second.get();
  return {};
}

}  // namespace tmpl::internal
