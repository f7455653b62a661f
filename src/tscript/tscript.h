#pragma once

// tscript: the scripts of a map run. Scripts (this header), the
// tmpl::Object every field script runs against, with the compiled scripts,
// the envelope counters, the control numbers (ControlNums), variables and
// remembered values; the predefined scripts (CommonFuncs); the date and time
// texts scripts ask for (over base::LocalTime). It knows no map file and no matcher:
// mapping drives it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "tmpl/template.h"

namespace tscript {

/// The next interchange, group and transaction-set control numbers.
struct ControlNums {
  std::int64_t ISAControl = 1;
  std::int64_t GSControl = 1;
  std::int64_t STControl = 1;
};

/// The predefined scripts: a map item's `Function` may name one of these
/// instead of holding a script text.
extern const std::map<std::string, std::string, std::less<>> CommonFuncs;

/// The scripts object of one map run: the compiled field script of every
/// item, the envelope counters and control numbers, and the variables and
/// remembered header values that scripts use. Scripts are templates whose
/// dot is this object; the methods they call are listed in the type table.
class Scripts : public tmpl::Object {
 public:
  using Clock = std::chrono::system_clock;

  /// Fresh state: no scripts, control numbers at 1, counters at 0.
  Scripts() = default;
  Scripts(const Scripts&) = delete;
  Scripts& operator=(const Scripts&) = delete;

  /// ID of the item whose script is running.
  int ID = 0;
  /// The value handed to the running script.
  std::string Input;
  ControlNums ControlNum;
  /// Set when a control-number method ran: the numbers are saved after the run.
  bool ControlNumGen = false;
  /// What the operator must hear of a translation that succeeded: a control
  /// number that passed 99,999,999 and started again at 1.
  std::vector<std::string> Notices;

  /// Compiles the script of item `id`; `script` is a name of CommonFuncs or
  /// a script text. The template is named by the ID.
  [[nodiscard]] base::Error Compile(int id, std::string_view script);

  /// Runs the script of item `id` on `input` into `out`; without a script
  /// the input is the output. `out` keeps its storage between calls.
  [[nodiscard]] base::Error Execute(int id, std::string_view input, std::string& out);
  [[nodiscard]] base::Result<std::string> Execute(int id, std::string_view input);

  /// Whether item `id` has a compiled script.
  bool hasScript(int id) const { return cache_.count(id) != 0; }

  /// Advances the envelope counters for a segment just written.
  void RegisterSegment(std::string_view tag);

  /// Parses `script` as it stands (no name look-up) and runs it on `input`.
  [[nodiscard]] base::Result<std::string> CompileAndTest(std::string_view script,
                                                         std::string_view input);

  /// Scripts that run once a stop is requested through `stop` end with
  /// base::ContextCanceled, however long they would loop.
  void stopOn(std::stop_token stop) { stop_ = std::move(stop); }

  /// The texts of all compiled scripts, sorted.
  std::vector<std::string> List() const;

  /// The clock the date and time methods read; the system clock unless a
  /// test sets another.
  void setClock(std::function<Clock::time_point()> now) { now_ = std::move(now); }

  const tmpl::Type& type() const override;

  // State the script methods work on.
  int seCount = 0;
  int geCount = 0;
  int ieaCount = 0;
  std::unordered_map<std::string, std::string> variables;
  std::unordered_map<int, std::string> prev;
  Clock::time_point now() const { return now_ ? now_() : Clock::now(); }

 private:
  struct Pair {
    std::string script;
    tmpl::Template tpl;
  };
  std::unordered_map<int, Pair> cache_;
  std::function<Clock::time_point()> now_;
  std::stop_token stop_;
};

/// The value of a substitution table for `input`: the table lists
/// key=value entries separated by ","; "*" is the value for any other input.
std::string Substitute(std::string_view table, std::string_view input);

}  // namespace tscript
