// The evaluator: walks the tree of a template with a dot, writes text and
// the values of actions, and stops at the first error with the node it was
// at as the context of the message.
#include <fmt/format.h>

#include <array>
#include <span>
#include <vector>

#include "base/context.h"
#include "base/quote.h"
#include "tmpl/internal/builtins.h"
#include "tmpl/internal/format.h"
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
  // Slots from State's top_ on are leftovers of earlier scopes or runs. They are overwritten when
  // the next variable is pushed, so the vector grows only to the deepest nesting met.
  std::vector<Var> vars;
};

}  // namespace internal

namespace {

using internal::ArgType;
using internal::Node;
using internal::NodeType;

// The words of a command, its first (the function, method or operand) included;
// empty where there is no command.
using Words = std::span<const std::unique_ptr<Node>>;

// Thrown by fail from any depth of the recursion and turned into an error value in
// Template::Execute, so the evaluating functions need no error checks between their steps.
struct ExecFailure {
  std::string message;
};
// A stop requested while the evaluation was running.
struct ExecStopped {};

// Steps between two looks at the stop token: a looping template stops within
// a few milliseconds without an atomic load per step.
constexpr uint64_t kStopCheckSteps = 1 << 14;

// How a walked node ended. Break and Continue travel up as return values through lists and if or
// with blocks until walkRange consumes them, so scopes on the way can still restore the variable
// stack.
enum class Flow { Normal, Break, Continue };

// What a parameter takes: the predefined functions' kinds, and the
// parameter types of methods.
enum class ParamType { Value, Any, String, Int };

ParamType paramType(ArgType t) {
  switch (t) {
    case ArgType::Value:
      return ParamType::Value;
    case ArgType::Any:
      return ParamType::Any;
    case ArgType::String:
      return ParamType::String;
  }
  // Reached only for a value outside the enumerators; it is then treated as a parameter that takes
  // anything.
  return ParamType::Value;
}
ParamType paramType(Param p) { return p == Param::Int ? ParamType::Int : ParamType::String; }
// Meant for String and Int only: callers deal with Value and Any before they ask for a name, as
// everything other than Int reads "string" here.
std::string_view paramName(ParamType p) { return p == ParamType::Int ? "int" : "string"; }

// Arguments of one call: a few in place, more on the heap.
class ArgBuf {
 public:
  explicit ArgBuf(size_t n) : n_(n) {
    // The heap vector is sized only when n exceeds the four places. Both accessors make the same
    // comparison, so n_ must not change after construction: with 4 arguments all sit in inline_,
    // with 5 all sit in heap_.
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

// One evaluation of a parsed template. walk recurses over the statement nodes and calls
// evalPipeline for their values; evalPipeline runs evalCommand for each command, which leads to
// fields, methods, functions or literals, and these come back to evalArg for their arguments. The
// variable stack, the output and the current node are shared by all of them. An instance is used
// for a single run: after a throw its counters and scopes are not restored.
class State {
 public:
  State(const internal::TreeSet& set, internal::Scratch& scratch, std::string& out,
        const std::stop_token& stop)
      : set_(set), vars_(scratch.vars), out_(out), stop_(stop) {}

  void run(Object& data) {
    // Set before the check for a missing tree, because the message of fail includes it.
    tmplName_ = set_.name;
    if (!set_.main) fail(base::quoted(set_.name) + " is an incomplete or empty template");
    Value dot;
    dot.setObject(&data);
    // The "$" at the bottom of the stack keeps the top-level data reachable where with or range
    // has changed the dot.
    push("$", dot);
    walk(dot, *set_.main);
  }

 private:
  // Errors name the node the evaluation was at.
  void at(const Node& n) { node_ = &n; }

  [[noreturn, gnu::noinline, gnu::cold]] void fail(std::string_view msg) {
    // No node is known until the first walk or pipeline has called at, so a failure that early,
    // such as the missing main tree, is reported without a position.
    if (!node_) throw ExecFailure{fmt::format("template: {}: {}", tmplName_, msg)};
    throw ExecFailure{fmt::format("template: {}: executing {} at <{}>: {}",
                                  internal::location(set_.name, set_.source, node_->pos),
                                  base::quoted(tmplName_), node_->String(), msg)};
  }
  // Formats out of line: the recursive evaluating functions keep small frames.
  template <class... A>
  [[noreturn, gnu::noinline, gnu::cold]] void failf(fmt::format_string<A...> format, A&&... args) {
    fail(fmt::format(format, std::forward<A>(args)...));
  }

  // Counts one step per walked node and one more per range iteration. Evaluating a pipeline adds
  // none by itself, so the limit bounds statements rather than function calls.
  void step() {
    if (++steps_ > Template::kMaxSteps) {
      failf("evaluation exceeds {} steps", Template::kMaxSteps);
    }
    if (steps_ % kStopCheckSteps == 0 && stop_.stop_requested()) throw ExecStopped{};
  }

  // Called after text has been appended, so the output may pass the limit by one piece before the
  // evaluation fails. Results of calls are checked too, which bounds strings that are built up in
  // variables and never printed.
  void checkSize(size_t n) {
    if (n > Template::kMaxOutput) failf("output exceeds {} bytes", Template::kMaxOutput);
  }

  // Variables.
  void push(std::string_view name, const Value& v) {
    // Reuses a leftover slot if there is one. Otherwise push_back may move the storage, which
    // invalidates pointers and references obtained from findVar or varValue.
    if (top_ < vars_.size()) {
      vars_[top_].name = name;
      vars_[top_].value = v;
    } else {
      vars_.push_back({name, v});
    }
    ++top_;
  }
  internal::Var* findVar(std::string_view name) {
    // Searches from the newest variable down, so an inner declaration hides an outer one of the
    // same name. Stopping at base_ keeps the variables of a calling template out of reach.
    for (size_t i = top_; i > base_; --i) {
      if (vars_[i - 1].name == name) return &vars_[i - 1];
    }
    return nullptr;
  }
  const Value& varValue(std::string_view name) {
    if (auto* v = findVar(name)) return v->value;
    failf("undefined variable: {}", name);
  }
  void setVar(std::string_view name, const Value& v) {
    if (auto* var = findVar(name)) {
      var->value = v;
      return;
    }
    failf("undefined variable: {}", name);
  }

  // Walking the tree.
  Flow walk(const Value& dot, const Node& n) {
    step();
    at(n);
    switch (n.type) {
      case NodeType::Action: {
        Value v = evalPipeline(dot, n.pipe.get());
        // An action that declares or assigns, such as {{$x := 1}}, writes nothing.
        if (n.pipe->decl.empty()) {
          // Evaluating the pipeline has moved the current node to some inner part; an output that
          // grows too large should name the whole action.
          at(n);
          internal::printAction(out_, v);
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
          // A break or continue skips the rest of the list and is handed to the enclosing node.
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
        fail("unknown node: " + n.String());
    }
  }

  Flow walkIfOrWith(const Value& dot, const Node& n) {
    // Taken before the pipeline runs, so a variable declared in the condition is visible in both
    // branches and dropped after the block.
    size_t mark = top_;
    Value v = evalPipeline(dot, n.pipe.get());
    Flow f = Flow::Normal;
    if (truth(v)) {
      // Only with makes the value the new dot, and only for its main list; the else list keeps the
      // outer dot.
      f = walk(n.type == NodeType::With ? v : dot, *n.list);
    } else if (n.elseList) {
      f = walk(dot, *n.elseList);
    }
    top_ = mark;
    return f;
  }

  // A range runs its list once per element; no value runs the else list.
  // Integers count from 0.
  Flow walkRange(const Value& dot, const Node& n) {
    size_t mark = top_;
    Value v = evalPipeline(dot, n.pipe.get());
    // Marks the stack just above the variables the pipeline declared. Resetting to it after each
    // iteration drops what the body declared but keeps the loop variable, which sits at inner - 1.
    size_t inner = top_;
    bool ran = false;
    if (v.kind() == Kind::Int || v.kind() == Kind::Uint) {
      if (n.pipe->decl.size() > 1) {
        std::string text;
        internal::printAction(text, v);
        failf("can't use {} to iterate over more than one variable", text);
      }
      int64_t count = v.kind() == Kind::Int ? v.integer() : static_cast<int64_t>(v.uinteger());
      Value elem;
      for (int64_t i = 0; i < count; ++i) {
        // Counted in addition to the steps of the body.
        step();
        ran = true;
        elem.setInt(i);
        if (!n.pipe->decl.empty()) {
          // evalPipeline has already stored the count itself in the variable; each iteration now
          // replaces it with the index. For a count of 3 an assigned variable holds 3, then 0, 1
          // and 2, and keeps 2 after the loop unless the body changes it.
          if (n.pipe->isAssign) {
            setVar(n.pipe->decl[0]->idents[0], elem);
          } else {
            vars_[inner - 1].value = elem;
          }
        }
        Flow f = walk(elem, *n.list);
        top_ = inner;
        // Continue needs no case of its own, as the walk of the body has already ended early.
        // Neither result leaves the loop, so an outer range is not affected.
        if (f == Flow::Break) break;
      }
    } else if (v.kind() != Kind::Nil) {
      std::string text;
      internal::printAction(text, v);
      failf("range can't iterate over {}", text);
    }
    // A count of zero or less never sets ran, so it takes the else list just as nil does.
    if (!ran && n.elseList) walk(dot, *n.elseList);
    top_ = mark;
    return Flow::Normal;
  }

  Flow walkTemplate(const Value& dot, const Node& n) {
    auto it = set_.trees.find(n.text);
    if (it == set_.trees.end()) failf("template {} not defined", base::quoted(n.text));
    // Checked before the pipeline is evaluated. Templates may call themselves, and each call nests
    // walk on the native stack, so the depth needs a bound apart from the step count.
    if (depth_ == Template::kMaxDepth) {
      failf("exceeded maximum template depth ({})", Template::kMaxDepth);
    }
    // Variables the pipeline declares stay; the template sees only its dot.
    Value newDot = evalPipeline(dot, n.pipe.get());
    // The top is saved after the pipeline has run, which is what lets its variables outlive the
    // call.
    size_t savedBase = base_, savedTop = top_;
    std::string_view savedName = tmplName_;
    // Hides the caller's variables: findVar stops here, and the "$" pushed next is the called
    // template's own dot.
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

  // Evaluating pipelines and commands. The value of each command is the
  // last argument (`final`) of the next; nil of any type is handed on as no
  // value.
  Value evalPipeline(const Value& dot, const Node* pipe) {
    Value v;
    if (!pipe) return v;
    at(*pipe);
    bool have = false;
    for (const auto& cmd : pipe->kids) {
      // evalCommand returns by value, so the old v stays readable through the pointer until the
      // new result is assigned over it. The first command gets a null pointer, which differs from
      // being handed a nil value.
      v = evalCommand(dot, *cmd, have ? &v : nullptr);
      if (v.kind() == Kind::NilInterface) v.setNil();
      have = true;
    }
    // Variables are set only after the last command, so a pipeline that redeclares a name still
    // reads the outer variable: in {{$x := f $x}} the argument is the old $x. The pushed names
    // stay until the enclosing block resets top_.
    for (const auto& d : pipe->decl) {
      if (pipe->isAssign) {
        setVar(d->idents[0], v);
      } else {
        push(d->idents[0], v);
      }
    }
    return v;
  }

  void notAFunction(Words words, const Value* final) {
    // The command's own first word is in words, so a size above 1 means explicit arguments; final
    // is the value piped in.
    if (words.size() > 1 || final) {
      fail("can't give argument to non-function " + words[0]->String());
    }
  }

  Value evalCommand(const Value& dot, const Node& cmd, const Value* final) {
    const Node& first = *cmd.kids[0];
    Words words(cmd.kids);
    // These node types set the current node themselves and, apart from a parenthesized pipe, can
    // accept arguments. The second switch is for plain operands, which take none.
    switch (first.type) {
      case NodeType::Field:
        return evalFieldNode(dot, first, words, final);
      case NodeType::Chain:
        return evalChainNode(dot, first, words, final);
      case NodeType::Identifier:
        return evalFunction(dot, first, cmd, words, final);
      case NodeType::Pipe:
        notAFunction(words, final);
        return evalPipeline(dot, &first);
      case NodeType::Variable:
        return evalVariableNode(dot, first, words, final);
      default:
        break;
    }
    at(first);
    notAFunction(words, final);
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

  // A number literal where any type would do: its syntax picks the type.
  Value idealConstant(const Node& n) {
    at(n);
    Value v;
    std::string_view text = n.text;
    // Hexadecimal digits may include e, so 0x1E must not be taken for a float with an exponent. A
    // p marks a hexadecimal float such as 0x1p4, which is therefore excluded here.
    bool hexInt = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
                  text.find_first_of("pP") == std::string_view::npos;
    // A character constant such as 'e' or '.' contains a character the float test looks for, yet
    // stays an integer.
    bool runeInt = !text.empty() && text[0] == '\'';
    if (n.isComplex) {
      v.setComplex(n.f, n.im);
    } else if (n.isFloat && !hexInt && !runeInt &&
               text.find_first_of(".eEpP") != std::string_view::npos) {
      v.setFloat(n.f);
    } else if (n.isInt) {
      // Tested before isUint, so the overflow error is left for literals that fit only the
      // unsigned type.
      v.setInt(n.i);
    } else if (n.isUint) {
      fail(n.text + " overflows int");
    }
    return v;
  }

  Value evalFieldNode(const Value& dot, const Node& n, Words words, const Value* final) {
    at(n);
    return evalFieldChain(dot, dot, n, n.idents, words, final);
  }

  Value evalChainNode(const Value& dot, const Node& n, Words words, const Value* final) {
    at(n);
    Value receiver;
    // The operand is evaluated without the command's arguments; those go to the last name of the
    // chain.
    evalArg(dot, ParamType::Value, *n.operand, receiver);
    return evalFieldChain(dot, receiver, n, n.idents, words, final);
  }

  Value evalVariableNode(const Value& dot, const Node& n, Words words, const Value* final) {
    at(n);
    // A copy: evaluating the arguments may declare variables.
    Value v = varValue(n.idents[0]);
    if (n.idents.size() == 1) {
      notAFunction(words, final);
      return v;
    }
    return evalFieldChain(dot, v, n, std::span(n.idents).subspan(1), words, final);
  }

  // .X.Y.Z: each name read from the value before it; the last one gets the
  // command's arguments.
  Value evalFieldChain(const Value& dot, const Value& receiver, const Node& n,
                       std::span<const std::string> idents, Words words, const Value* final) {
    // A node has room for one cached lookup, so only a chain of a single name may use it; in a
    // longer chain the names would overwrite each other's entry.
    if (idents.size() == 1) return evalField(dot, idents[0], n, words, final, receiver, true);
    Value r = evalField(dot, idents[0], n, {}, nullptr, receiver, false);
    // Handles the names between first and last. For .A.B.C, A is read above, B here and C below
    // with the arguments; for .A.B the loop does not run.
    for (size_t i = 1; i + 1 < idents.size(); ++i) {
      r = evalField(dot, idents[i], n, {}, nullptr, r, false);
    }
    return evalField(dot, idents.back(), n, words, final, r, false);
  }

  Value evalField(const Value& dot, std::string_view name, const Node& n, Words words,
                  const Value* final, const Value& receiver, bool cacheable) {
    // No value stays no value along the rest of the chain. The arguments of the command are not
    // evaluated in that case.
    if (receiver.kind() == Kind::Nil) return Value();
    if (receiver.kind() == Kind::NilInterface) {
      failf("nil pointer evaluating {}.{}", typeName(receiver), name);
    }
    if (receiver.kind() != Kind::Object) {
      failf("can't evaluate field {} in type {}", name, typeName(receiver));
    }
    Object& obj = *receiver.object();
    const Type& type = obj.type();
    const Method* method = nullptr;
    const Field* field = nullptr;
    // The name at a cacheable node is fixed, so the type's address alone identifies the entry. An
    // object of another type at the same node looks the name up again and replaces it.
    if (cacheable && n.cachedType == &type) {
      method = n.cachedMethod, field = n.cachedField;
    } else {
      for (const Method& m : type.methods) {
        if (m.name == name) method = &m;
      }
      // Methods win over fields of the same name.
      if (!method) {
        for (const Field& f : type.fields) {
          if (f.name == name) field = &f;
        }
      }
      if (cacheable) n.cachedType = &type, n.cachedMethod = method, n.cachedField = field;
    }
    if (method) return callMethod(dot, obj, *method, n, words, final);
    if (!field) failf("can't evaluate field {} in type {}", name, type.name);
    if (words.size() > 1 || final) {
      failf("{} has arguments but cannot be invoked as function", name);
    }
    Value v;
    field->get(obj, v);
    return v;
  }

  Value callMethod(const Value& dot, Object& obj, const Method& m, const Node& n, Words words,
                   const Value* final) {
    // words is empty when the method is read as an argument or in the middle of a chain; otherwise
    // its first element is the method's own node and is skipped.
    Words args = words.empty() ? words : words.subspan(1);
    size_t numIn = args.size() + (final ? 1 : 0);
    // Checked before any argument is evaluated. It also guarantees that params is not empty when
    // final is given, which the call to back() below relies on.
    if (numIn != m.params.size()) {
      failf("wrong number of args for {}: want {} got {}", m.name, m.params.size(), numIn);
    }
    ArgBuf argv(numIn);
    for (size_t i = 0; i < args.size(); ++i) {
      evalArg(dot, paramType(m.params[i]), *args[i], argv[i]);
    }
    if (final) validateType(*final, paramType(m.params.back()), argv[numIn - 1]);
    Value result;
    if (base::Error e = m.call(obj, argv.span(), result)) {
      // Evaluating the arguments moved the current node; the error should name the method's node.
      at(n);
      failf("error calling {}: {}", m.name, e.text());
    }
    if (result.kind() == Kind::String) checkSize(result.str().size());
    return result;
  }

  // A predefined function; `cmd` is the node that errors of the call name.
  Value evalFunction(const Value& dot, const Node& n, const Node& cmd, Words words,
                     const Value* final) {
    at(n);
    const internal::Builtin& fn = *n.fn;
    Words args = words.empty() ? words : words.subspan(1);
    size_t numIn = args.size() + (final ? 1 : 0);
    size_t numFixed = args.size();
    if (fn.variadic) {
      // For a variadic function numFixed is its count of fixed parameters, which can exceed the
      // written arguments when the piped value fills the last one. That is why the loop below
      // tests both bounds.
      numFixed = static_cast<size_t>(fn.fixed);
      if (numIn < numFixed) {
        failf("wrong number of args for {}: want at least {} got {}", fn.name, fn.fixed,
              args.size());
      }
    } else if (numIn != static_cast<size_t>(fn.fixed)) {
      failf("wrong number of args for {}: want {} got {}", fn.name, fn.fixed, numIn);
    }
    // No call pointer marks and and or, which must branch off before their arguments are
    // evaluated.
    if (!fn.call) return andOr(dot, fn.name == "or", args, final);
    ArgBuf argv(numIn);
    size_t i = 0;
    for (; i < numFixed && i < args.size(); ++i) {
      evalArg(dot, paramType(fn.fixedType), *args[i], argv[i]);
    }
    for (; i < args.size(); ++i) evalArg(dot, paramType(fn.restType), *args[i], argv[i]);
    if (final) {
      // The piped value comes last and may land on a fixed or a variadic parameter. With one fixed
      // parameter and no written argument numIn is 1, and 0 < 1 selects fixedType; with one
      // written argument numIn is 2 and restType applies. After the loops i is the index of its
      // slot.
      bool fixedParam = !fn.variadic || numIn - 1 < numFixed;
      validateType(*final, paramType(fixedParam ? fn.fixedType : fn.restType), argv[i]);
    }
    Value result;
    if (base::Error e = fn.call(argv.span(), result)) {
      at(cmd);
      failf("error calling {}: {}", fn.name, e.text());
    }
    if (result.kind() == Kind::String) checkSize(result.str().size());
    return result;
  }

  // and, or: the first argument that decides, evaluating no further.
  Value andOr(const Value& dot, bool isOr, Words args, const Value* final) {
    Value v;
    for (const auto& arg : args) {
      evalArg(dot, ParamType::Value, *arg, v);
      // or stops at the first true value, and at the first false one. If none decides, the result
      // is the last argument: and 1 2 gives 2.
      if (truth(v) == isOr) return v;
    }
    // The piped value was computed before this call, so it cannot be skipped, only ignored when an
    // earlier argument decides.
    if (final) v = *final;
    return v;
  }

  // An argument for a parameter of type `type`.
  void evalArg(const Value& dot, ParamType type, const Node& n, Value& out) {
    at(n);
    switch (n.type) {
      case NodeType::Dot:
        return validateType(dot, type, out);
      case NodeType::Nil:
        if (type == ParamType::Value) return out.setNil();
        if (type == ParamType::Any) return out.setNilInterface();
        failf("cannot assign nil to {}", paramName(type));
      case NodeType::Field:
        return validateType(evalFieldNode(dot, n, {}, nullptr), type, out);
      case NodeType::Variable:
        return validateType(evalVariableNode(dot, n, {}, nullptr), type, out);
      case NodeType::Pipe:
        return validateType(evalPipeline(dot, &n), type, out);
      case NodeType::Identifier:
        return validateType(evalFunction(dot, n, n, {}, nullptr), type, out);
      case NodeType::Chain:
        return validateType(evalChainNode(dot, n, {}, nullptr), type, out);
      default:
        break;
    }
    switch (type) {
      case ParamType::Int:
        // Goes by the integer flag and not by the spelling, unlike idealConstant.
        if (n.type != NodeType::Number || !n.isInt) fail("expected integer; found " + n.String());
        return out.setInt(n.i);
      case ParamType::String:
        if (n.type != NodeType::String) fail("expected string; found " + n.String());
        return out.setRef(n.text);
      default:
        return evalLiteral(n, out);
    }
  }

  // A literal where any type would do.
  void evalLiteral(const Node& n, Value& out) {
    at(n);
    switch (n.type) {
      case NodeType::Bool:
        return out.setBool(n.boolean);
      case NodeType::Number:
        out = idealConstant(n);
        return;
      case NodeType::String:
        return out.setRef(n.text);
      default:
        fail("can't handle assignment of " + n.String() + " to empty interface argument");
    }
  }

  // A value for a parameter of type `type`: any value fits Value and Any;
  // String and Int take their own kind only.
  template <class V>
  void validateType(V&& v, ParamType type, Value& out) {
    // Nothing is converted: an unsigned value does not fit Int, for instance. Nil gets its own
    // message because it has no type to name.
    if (type == ParamType::String || type == ParamType::Int) {
      std::string_view want = paramName(type);
      if (v.kind() == Kind::Nil) failf("invalid value; expected {}", want);
      Kind kind = type == ParamType::Int ? Kind::Int : Kind::String;
      if (v.kind() != kind) {
        failf("wrong type for value; expected {}; got {}", want, typeName(v));
      }
    }
    // Moves a temporary result and copies a value that is still in use, such as the dot or the
    // piped value.
    out = std::forward<V>(v);
  }

  const internal::TreeSet& set_;
  std::vector<internal::Var>& vars_;
  std::string& out_;
  const std::stop_token& stop_;
  // Number of variables in scope; blocks end their scope by setting it back, without shrinking
  // vars_.
  size_t top_ = 0;
  size_t base_ = 0;
  int depth_ = 0;
  uint64_t steps_ = 0;
  const Node* node_ = nullptr;
  // The template being executed, which walkTemplate switches and restores. Messages show it beside
  // the position, which is given in terms of the whole set's name and source.
  std::string_view tmplName_;
};

}  // namespace

Template::Template() = default;
Template::Template(Template&&) noexcept = default;
Template& Template::operator=(Template&&) noexcept = default;
// Defined here, where Scratch is a complete type, as destroying it through its owning pointer
// requires.
Template::~Template() = default;

base::Result<Template> Template::Parse(const std::string& name, std::string text) {
  Template t;
  t.set_ = std::make_unique<internal::TreeSet>();
  t.scratch_ = std::make_unique<internal::Scratch>();
  // On a parse error the half-filled template is dropped and only the error is returned.
  if (base::Error e = internal::parse(name, std::move(text), *t.set_)) return base::fail(e);
  return t;
}

// Variables live in the template's own scratch storage and lookups are cached in its nodes, so one
// Template can run only one evaluation at a time. It must come from a successful Parse. After an
// error or a stop, out still holds the text written up to that point.
base::Error Template::Execute(Object& data, std::string& out, const std::stop_token& stop) {
  out.clear();
  try {
    State(*set_, *scratch_, out, stop).run(data);
  } catch (const ExecFailure& f) {
    return base::Error(f.message);
  } catch (const ExecStopped&) {
    return base::ContextCanceled;
  }
  return {};
}

const std::string& Template::name() const { return set_->name; }
const std::string& Template::text() const { return set_->source; }

}  // namespace tmpl
