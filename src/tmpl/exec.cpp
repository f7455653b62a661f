#include <fmt/format.h>

#include <array>
#include <span>
#include <vector>

#include "base/quote.h"
#include "tmpl/internal/builtins.h"
#include "tmpl/internal/tree.h"
#include "tmpl/template.h"

namespace tmpl {
namespace internal {

/// A variable in scope: its name refers into the template's tree.
struct Var {
  std::string_view name;
  Value value;
};

/// Storage kept between executions so that evaluating again reuses it.
struct Scratch {
  std::vector<Var> vars;
};

}  // namespace internal

namespace {

using internal::Node;
using internal::NodeType;

struct ExecFailure {
  std::string message;
};

enum class Flow { Normal, Break, Continue };

// Arguments of one call: a few in place, more on the heap.
class ArgBuf {
 public:
  explicit ArgBuf(size_t n) : n_(n) {
    if (n > inline_.size()) heap_.resize(n);
  }
  Value& operator[](size_t i) { return n_ > inline_.size() ? heap_[i] : inline_[i]; }
  std::span<const Value> span() const {
    return n_ > inline_.size() ? std::span<const Value>(heap_)
                               : std::span<const Value>(inline_.data(), n_);
  }

 private:
  size_t n_;
  std::array<Value, 4> inline_;
  std::vector<Value> heap_;
};

std::string_view paramName(Param p) { return p == Param::Int ? "int" : "string"; }

class State {
 public:
  State(const internal::TreeSet& set, internal::Scratch& scratch, std::string& out)
      : set_(set), vars_(scratch.vars), out_(out) {}

  void run(Object& data) {
    tmplName_ = set_.name;
    if (!set_.main) fail("incomplete or empty template");
    Value dot;
    dot.setObject(&data);
    push("$", dot);
    walk(dot, *set_.main);
  }

 private:
  [[noreturn]] void fail(std::string_view msg) {
    if (!node_) throw ExecFailure{fmt::format("template: {}: {}", tmplName_, msg)};
    std::string ctx = node_->String();
    if (ctx.size() > 20) {
      size_t cut = 20;
      while (cut > 0 && (static_cast<unsigned char>(ctx[cut]) & 0xC0) == 0x80) --cut;
      ctx = ctx.substr(0, cut) + "...";
    }
    throw ExecFailure{fmt::format("template: {}: executing {} at <{}>: {}",
                                  internal::location(set_.name, set_.source, node_->pos),
                                  base::quoted(tmplName_), ctx, msg)};
  }

  void step() {
    if (++steps_ > Template::kMaxSteps) {
      fail(fmt::format("evaluation exceeds {} steps", Template::kMaxSteps));
    }
  }

  void checkSize(size_t n) {
    if (n > Template::kMaxOutput)
      fail(fmt::format("output exceeds {} bytes", Template::kMaxOutput));
  }

  // Variables.
  void push(std::string_view name, const Value& v) {
    if (top_ < vars_.size()) {
      vars_[top_].name = name;
      vars_[top_].value = v;
    } else {
      vars_.push_back({name, v});
    }
    ++top_;
  }
  internal::Var* findVar(std::string_view name) {
    for (size_t i = top_; i > base_; --i) {
      if (vars_[i - 1].name == name) return &vars_[i - 1];
    }
    return nullptr;
  }
  Value varValue(std::string_view name) {
    if (auto* v = findVar(name)) return v->value;
    fail(fmt::format("undefined variable: {}", name));
  }
  void setVar(std::string_view name, const Value& v) {
    if (auto* var = findVar(name)) {
      var->value = v;
      return;
    }
    fail(fmt::format("undefined variable: {}", name));
  }

  // Walking the tree.
  Flow walk(const Value& dot, const Node& n) {
    step();
    switch (n.type) {
      case NodeType::Action: {
        node_ = &n;
        Value v = evalPipeline(dot, n.pipe.get());
        if (n.pipe->decl.empty()) {
          if (v.kind() == Kind::Nil) {
            out_ += "<no value>";
          } else {
            appendValue(out_, v);
          }
          checkSize(out_.size());
        }
        return Flow::Normal;
      }
      case NodeType::Break:
        return Flow::Break;
      case NodeType::Continue:
        return Flow::Continue;
      case NodeType::If:
      case NodeType::With:
        return walkIfOrWith(dot, n);
      case NodeType::List:
        for (const auto& k : n.kids) {
          Flow f = walk(dot, *k);
          if (f != Flow::Normal) return f;
        }
        return Flow::Normal;
      case NodeType::Range:
        return walkRange(dot, n);
      case NodeType::Template:
        return walkTemplate(dot, n);
      case NodeType::Text:
        out_ += n.text;
        checkSize(out_.size());
        return Flow::Normal;
      default:
        node_ = &n;
        fail("unknown node: " + n.String());
    }
  }

  Flow walkIfOrWith(const Value& dot, const Node& n) {
    size_t mark = top_;
    node_ = &n;
    Value v = evalPipeline(dot, n.pipe.get());
    Flow f = Flow::Normal;
    if (truth(v)) {
      f = walk(n.type == NodeType::With ? v : dot, *n.list);
    } else if (n.elseList) {
      f = walk(dot, *n.elseList);
    }
    top_ = mark;
    return f;
  }

  Flow walkRange(const Value& dot, const Node& n) {
    size_t mark = top_;
    node_ = &n;
    Value v = evalPipeline(dot, n.pipe.get());
    size_t inner = top_;
    bool ran = false;
    if (v.kind() == Kind::Int || v.kind() == Kind::Uint) {
      if (n.pipe->decl.size() > 1) {
        std::string text;
        appendValue(text, v);
        fail(fmt::format("can't use {} to iterate over more than one variable", text));
      }
      int64_t count = v.kind() == Kind::Int ? v.integer() : static_cast<int64_t>(v.uinteger());
      Value elem;
      for (int64_t i = 0; i < count; ++i) {
        step();
        ran = true;
        elem.setInt(i);
        if (!n.pipe->decl.empty()) {
          if (n.pipe->isAssign) {
            setVar(n.pipe->decl[0]->idents[0], elem);
          } else {
            vars_[inner - 1].value = elem;
          }
        }
        Flow f = walk(elem, *n.list);
        top_ = inner;
        if (f == Flow::Break) break;
      }
    } else if (v.kind() != Kind::Nil) {
      std::string text;
      appendValue(text, v);
      fail(fmt::format("range can't iterate over {}", text));
    }
    if (!ran && n.elseList) walk(dot, *n.elseList);
    top_ = mark;
    return Flow::Normal;
  }

  Flow walkTemplate(const Value& dot, const Node& n) {
    node_ = &n;
    auto it = set_.trees.find(n.text);
    if (it == set_.trees.end()) fail(fmt::format("template {} not defined", base::quoted(n.text)));
    if (depth_ == Template::kMaxDepth) {
      fail(fmt::format("exceeded maximum template depth ({})", Template::kMaxDepth));
    }
    Value newDot = evalPipeline(dot, n.pipe.get());
    size_t savedBase = base_, savedTop = top_;
    std::string_view savedName = tmplName_;
    base_ = top_;
    push("$", newDot);
    ++depth_;
    tmplName_ = it->first;
    walk(newDot, *it->second);
    --depth_;
    tmplName_ = savedName;
    base_ = savedBase, top_ = savedTop;
    return Flow::Normal;
  }

  // Evaluating pipelines and commands.
  Value evalPipeline(const Value& dot, const Node* pipe) {
    Value v;
    if (!pipe) return v;
    bool have = false;
    for (const auto& cmd : pipe->kids) {
      v = evalCommand(dot, *cmd, have ? &v : nullptr);
      have = true;
    }
    for (const auto& d : pipe->decl) {
      if (pipe->isAssign) {
        setVar(d->idents[0], v);
      } else {
        push(d->idents[0], v);
      }
    }
    return v;
  }

  void notAFunction(const Node* cmd, const Value* final) {
    if ((cmd && cmd->kids.size() > 1) || final) {
      fail("can't give argument to non-function " + cmd->kids[0]->String());
    }
  }

  Value evalCommand(const Value& dot, const Node& cmd, const Value* final) {
    const Node& first = *cmd.kids[0];
    node_ = &first;
    switch (first.type) {
      case NodeType::Field:
        return evalFieldChain(dot, dot, first, first.idents, &cmd, final);
      case NodeType::Chain:
        return evalChain(dot, first, &cmd, final);
      case NodeType::Identifier:
        return evalFunction(dot, first, &cmd, final);
      case NodeType::Pipe:
        notAFunction(&cmd, final);
        return evalPipeline(dot, &first);
      case NodeType::Variable:
        return evalVariable(dot, first, &cmd, final);
      default:
        break;
    }
    notAFunction(&cmd, final);
    Value v;
    switch (first.type) {
      case NodeType::Bool:
        v.setBool(first.boolean);
        return v;
      case NodeType::Dot:
        return dot;
      case NodeType::Nil:
        fail("nil is not a command");
      case NodeType::Number:
        return idealConstant(first);
      case NodeType::String:
        v.setRef(first.text);
        return v;
      default:
        fail("can't evaluate command " + base::quoted(first.String()));
    }
  }

  Value idealConstant(const Node& n) {
    Value v;
    if (n.isFloat && n.floatForm && n.text[0] != '\'') {
      v.setFloat(n.f);
    } else if (n.isInt) {
      v.setInt(n.i);
    } else if (n.isUint) {
      fail(n.text + " overflows int");
    } else {
      v.setFloat(n.f);
    }
    return v;
  }

  Value evalVariable(const Value& dot, const Node& n, const Node* cmd, const Value* final) {
    Value v = varValue(n.idents[0]);
    if (n.idents.size() == 1) {
      notAFunction(cmd, final);
      return v;
    }
    return evalFieldChain(dot, v, n, std::span(n.idents).subspan(1), cmd, final);
  }

  Value evalChain(const Value& dot, const Node& n, const Node* cmd, const Value* final) {
    if (n.operand->type == NodeType::Nil) fail("indirection through explicit nil in " + n.String());
    Value receiver;
    evalAny(dot, *n.operand, receiver);
    return evalFieldChain(dot, receiver, n, n.idents, cmd, final);
  }

  Value evalFieldChain(const Value& dot, const Value& receiver, const Node& n,
                       std::span<const std::string> idents, const Node* cmd, const Value* final) {
    if (idents.size() == 1) return evalField(dot, idents[0], n, cmd, final, receiver, true);
    Value r = evalField(dot, idents[0], n, nullptr, nullptr, receiver, false);
    for (size_t i = 1; i + 1 < idents.size(); ++i) {
      r = evalField(dot, idents[i], n, nullptr, nullptr, r, false);
    }
    return evalField(dot, idents.back(), n, cmd, final, r, false);
  }

  Value evalField(const Value& dot, std::string_view name, const Node& n, const Node* cmd,
                  const Value* final, const Value& receiver, bool cacheable) {
    if (receiver.kind() == Kind::Nil) return Value();
    if (receiver.kind() != Kind::Object) {
      node_ = &n;
      fail(fmt::format("can't evaluate field {} in type {}", name, typeName(receiver)));
    }
    Object& obj = *receiver.object();
    const Type& type = obj.type();
    const Method* method = nullptr;
    const Field* field = nullptr;
    if (cacheable && n.cachedType == &type) {
      method = n.cachedMethod, field = n.cachedField;
    } else {
      for (const Method& m : type.methods) {
        if (m.name == name) method = &m;
      }
      if (!method) {
        for (const Field& f : type.fields) {
          if (f.name == name) field = &f;
        }
      }
      if (cacheable) n.cachedType = &type, n.cachedMethod = method, n.cachedField = field;
    }
    if (method) return callMethod(dot, obj, *method, n, cmd, final);
    node_ = &n;
    if (!field) fail(fmt::format("can't evaluate field {} in type {}", name, type.name));
    if ((cmd && cmd->kids.size() > 1) || final) {
      fail(fmt::format("{} has arguments but cannot be invoked as function", name));
    }
    Value v;
    field->get(obj, v);
    return v;
  }

  Value callMethod(const Value& dot, Object& obj, const Method& m, const Node& n, const Node* cmd,
                   const Value* final) {
    size_t nargs = cmd ? cmd->kids.size() - 1 : 0;
    size_t numIn = nargs + (final ? 1 : 0);
    if (numIn != m.params.size()) {
      node_ = &n;
      fail(fmt::format("wrong number of args for {}: want {} got {}", m.name, m.params.size(),
                       numIn));
    }
    ArgBuf argv(numIn);
    for (size_t i = 0; i < nargs; ++i) evalTyped(dot, m.params[i], *cmd->kids[i + 1], argv[i]);
    if (final) {
      node_ = &n;
      validate(*final, m.params.back(), argv[numIn - 1]);
    }
    Value result;
    if (base::Error e = m.call(obj, argv.span(), result)) {
      node_ = &n;
      fail(fmt::format("error calling {}: {}", m.name, e.text()));
    }
    if (result.kind() == Kind::String) checkSize(result.str().size());
    return result;
  }

  Value evalFunction(const Value& dot, const Node& n, const Node* cmd, const Value* final) {
    const internal::Builtin& fn = *n.fn;
    size_t nargs = cmd ? cmd->kids.size() - 1 : 0;
    size_t numIn = nargs + (final ? 1 : 0);
    node_ = &n;
    if (fn.variadic && numIn < static_cast<size_t>(fn.fixed)) {
      fail(fmt::format("wrong number of args for {}: want at least {} got {}", fn.name, fn.fixed,
                       numIn));
    }
    if (!fn.variadic && numIn != static_cast<size_t>(fn.fixed)) {
      fail(fmt::format("wrong number of args for {}: want {} got {}", fn.name, fn.fixed, numIn));
    }
    if (fn.name == "and" || fn.name == "or") {
      bool isOr = fn.name == "or";
      Value v;
      for (size_t i = 0; i < nargs; ++i) {
        evalAny(dot, *cmd->kids[i + 1], v);
        if (truth(v) == isOr) return v;
      }
      if (final) v = *final;
      return v;
    }
    ArgBuf argv(numIn);
    for (size_t i = 0; i < nargs; ++i) {
      const Node& arg = *cmd->kids[i + 1];
      if (i == 0 && fn.format) {
        evalTyped(dot, Param::String, arg, argv[0]);
      } else if (arg.type == NodeType::Nil) {
        node_ = &arg;
        if (!fn.anyArgs) fail("cannot assign nil to reflect.Value");
      } else {
        evalAny(dot, arg, argv[i]);
      }
    }
    if (final) {
      if (numIn == 1 && fn.format) {
        validate(*final, Param::String, argv[0]);
      } else {
        argv[numIn - 1] = *final;
      }
    }
    Value result;
    node_ = &n;
    if (base::Error e = fn.call(argv.span(), result)) {
      fail(fmt::format("error calling {}: {}", fn.name, e.text()));
    }
    if (result.kind() == Kind::String) checkSize(result.str().size());
    return result;
  }

  // An argument of any type; literals take their natural types.
  void evalAny(const Value& dot, const Node& n, Value& out) {
    node_ = &n;
    switch (n.type) {
      case NodeType::Bool:
        out.setBool(n.boolean);
        return;
      case NodeType::Dot:
        out = dot;
        return;
      case NodeType::Nil:
        fail("evalEmptyInterface: nil (can't happen)");
      case NodeType::Number:
        out = idealConstant(n);
        return;
      case NodeType::String:
        out.setRef(n.text);
        return;
      default:
        out = evalOperand(dot, n);
        return;
    }
  }

  // The value of a field, variable, function, chain or parenthesised pipeline.
  Value evalOperand(const Value& dot, const Node& n) {
    switch (n.type) {
      case NodeType::Field:
        return evalFieldChain(dot, dot, n, n.idents, nullptr, nullptr);
      case NodeType::Variable:
        return evalVariable(dot, n, nullptr, nullptr);
      case NodeType::Pipe:
        return evalPipeline(dot, &n);
      case NodeType::Identifier:
        return evalFunction(dot, n, nullptr, nullptr);
      case NodeType::Chain:
        return evalChain(dot, n, nullptr, nullptr);
      default:
        fail("can't handle " + n.String());
    }
  }

  // An argument for a method parameter of a fixed type.
  void evalTyped(const Value& dot, Param p, const Node& n, Value& out) {
    node_ = &n;
    switch (n.type) {
      case NodeType::Dot:
        return validate(dot, p, out);
      case NodeType::Nil:
        fail(fmt::format("cannot assign nil to {}", paramName(p)));
      case NodeType::Field:
      case NodeType::Variable:
      case NodeType::Pipe:
      case NodeType::Identifier:
      case NodeType::Chain: {
        Value v = evalOperand(dot, n);
        node_ = &n;
        return validate(v, p, out);
      }
      default:
        break;
    }
    if (p == Param::String) {
      if (n.type != NodeType::String) fail("expected string; found " + n.String());
      out.setRef(n.text);
      return;
    }
    if (n.type != NodeType::Number || !n.isInt) fail("expected integer; found " + n.String());
    out.setInt(n.i);
  }

  void validate(const Value& v, Param p, Value& out) {
    if (v.kind() == Kind::Nil) fail(fmt::format("invalid value; expected {}", paramName(p)));
    Kind want = p == Param::Int ? Kind::Int : Kind::String;
    if (v.kind() != want) {
      fail(fmt::format("wrong type for value; expected {}; got {}", paramName(p), typeName(v)));
    }
    out = v;
  }

  const internal::TreeSet& set_;
  std::vector<internal::Var>& vars_;
  std::string& out_;
  size_t top_ = 0;
  size_t base_ = 0;
  int depth_ = 0;
  uint64_t steps_ = 0;
  const Node* node_ = nullptr;
  std::string_view tmplName_;
};

}  // namespace

Template::Template() = default;
Template::Template(Template&&) noexcept = default;
Template& Template::operator=(Template&&) noexcept = default;
Template::~Template() = default;

base::Result<Template> Template::Parse(std::string name, std::string text) {
  Template t;
  t.set_ = std::make_unique<internal::TreeSet>();
  t.scratch_ = std::make_unique<internal::Scratch>();
  if (base::Error e = internal::parse(name, std::move(text), *t.set_)) return base::fail(e);
  return t;
}

base::Error Template::Execute(Object& data, std::string& out) {
  out.clear();
  try {
    State(*set_, *scratch_, out).run(data);
  } catch (const ExecFailure& f) {
    return base::Error(f.message);
  }
  return {};
}

const std::string& Template::name() const { return set_->name; }
const std::string& Template::text() const { return set_->source; }

}  // namespace tmpl
