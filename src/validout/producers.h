#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/error.h"

namespace valid {

class Validation;

/// One output writer of a validated file: a report or an acknowledgment.
class ReportProducer {
 public:
  virtual ~ReportProducer() = default;
  /// The output's file extension, e.g. "html".
  virtual const std::string& Ext() const = 0;
  /// Writes the output of the current file of `v` to `out`, which was
  /// opened at path `name`; an error means the output must not be kept (an
  /// acknowledgment without its control numbers).
  [[nodiscard]] virtual base::Error Output(std::ostream& out, const std::string& name,
                                           Validation& v, bool trace) = 0;
  /// Whether the current file of `v` gets this output at all; an output
  /// that would be empty is left out rather than written as an empty file.
  virtual bool hasOutput(const Validation& /*v*/) const { return true; }
};

/// Holds the extension every writer reports.
class OutputBase : public ReportProducer {
 public:
  explicit OutputBase(std::string ext) : ext_(std::move(ext)) {}
  const std::string& Ext() const override { return ext_; }

 private:
  std::string ext_;
};

/// The HTML report.
class OutputHtml : public OutputBase {
 public:
  OutputHtml() : OutputBase("html") {}
  [[nodiscard]] base::Error Output(std::ostream& out, const std::string& name, Validation& v,
                                   bool trace) override;
};

/// The CSV report.
class OutputCsv : public OutputBase {
 public:
  OutputCsv() : OutputBase("csv") {}
  [[nodiscard]] base::Error Output(std::ostream& out, const std::string& name, Validation& v,
                                   bool trace) override;
};

/// The plain-text report.
class OutputTxt : public OutputBase {
 public:
  OutputTxt() : OutputBase("txt") {}
  [[nodiscard]] base::Error Output(std::ostream& out, const std::string& name, Validation& v,
                                   bool trace) override;
};

/// The plain-text report for the standard output.
class OutputConsole : public OutputBase {
 public:
  OutputConsole() : OutputBase("cli") {}
  [[nodiscard]] base::Error Output(std::ostream& out, const std::string& name, Validation& v,
                                   bool trace) override;
};

/// The 997 functional acknowledgment.
class Output997 : public OutputBase {
 public:
  Output997() : OutputBase("997") {}
  [[nodiscard]] base::Error Output(std::ostream& out, const std::string& name, Validation& v,
                                   bool trace) override;
  /// None for an interchange with envelope errors.
  bool hasOutput(const Validation& v) const override;
};

/// The 999 implementation acknowledgment.
class Output999 : public OutputBase {
 public:
  Output999() : OutputBase("999") {}
  [[nodiscard]] base::Error Output(std::ostream& out, const std::string& name, Validation& v,
                                   bool trace) override;
  /// None for an interchange with envelope errors.
  bool hasOutput(const Validation& v) const override;
};

/// The TA1 interchange acknowledgment.
class OutputTa1 : public OutputBase {
 public:
  OutputTa1() : OutputBase("ta1") {}
  [[nodiscard]] base::Error Output(std::ostream& out, const std::string& name, Validation& v,
                                   bool trace) override;
};

/// The writers `v`'s output flags ask for, in production order: HTML, CSV,
/// text, 997, 999, TA1, console.
std::vector<std::unique_ptr<ReportProducer>> requestedProducers(const Validation& v);

}  // namespace valid
