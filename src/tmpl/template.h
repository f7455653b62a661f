#pragma once

// tmpl: the template language of the map scripts, the Go text-template
// language: text with actions, evaluated against an object. Template (this
// header), Value, Object and Type (value.h); the lexer, parser and
// evaluator in internal/. It knows nothing of maps or X12: the object it
// runs against (tscript's) brings the methods.

#include <memory>
#include <stop_token>
#include <string>

#include "base/error.h"
#include "tmpl/value.h"

namespace tmpl {

namespace internal {
struct TreeSet;
struct Scratch;
}  // namespace internal

/// A text template in the Go text-template language: text with actions in
/// "{{" and "}}" (pipelines, variables, if, range, with, define, template,
/// block, break, continue and the predefined functions), evaluated against
/// an Object. Parse once, execute many times; one execution at a time.
class Template {
 public:
  /// Evaluation stops with an error past this many bytes of output.
  static constexpr size_t kMaxOutput = size_t{16} * 1024 * 1024;
  /// Evaluation stops with an error past this many steps (nodes walked and
  /// loop turns), so that a runaway loop ends.
  static constexpr uint64_t kMaxSteps = 10'000'000;
  /// Calls of `template` nested deeper than this end the evaluation.
  static constexpr int kMaxDepth = 1000;

  Template();
  Template(Template&&) noexcept;
  Template& operator=(Template&&) noexcept;
  ~Template();

  /// Parses `text` as a template called `name`; errors read
  /// "template: name:line:col: message".
  [[nodiscard]] static base::Result<Template> Parse(const std::string& name, std::string text);

  /// Evaluates the template with `data` as its dot and puts what it writes
  /// into `out` (replacing its text; the storage is reused). A stop
  /// requested through `stop` ends the evaluation with base::ContextCanceled.
  [[nodiscard]] base::Error Execute(Object& data, std::string& out,
                                    const std::stop_token& stop = {});

  const std::string& name() const;
  /// The text the template was parsed from.
  const std::string& text() const;

 private:
  std::unique_ptr<internal::TreeSet> set_;
  std::unique_ptr<internal::Scratch> scratch_;
};

}  // namespace tmpl
