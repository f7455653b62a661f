#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace valid {

class Validation;

/// One output writer of a validated file: a report or an acknowledgment.
class ReportProducer {
 public:
  virtual ~ReportProducer() = default;
  /// The output's file extension, e.g. "html".
  virtual const std::string& Ext() const = 0;
  /// Writes the output of the current file of `v` to `out`, which was
  /// opened at path `name`.
  virtual void Output(std::ostream& out, const std::string& name, Validation& v, bool trace) = 0;
  /// Whether the current file of `v` gets this output at all; an output
  /// that would be empty is left out rather than written as an empty file.
  virtual bool HasOutput(const Validation& /*v*/) const { return true; }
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
  void Output(std::ostream& out, const std::string& name, Validation& v, bool trace) override;
};

/// The CSV report.
class OutputCsv : public OutputBase {
 public:
  OutputCsv() : OutputBase("csv") {}
  void Output(std::ostream& out, const std::string& name, Validation& v, bool trace) override;
};

/// The plain-text report.
class OutputTxt : public OutputBase {
 public:
  OutputTxt() : OutputBase("txt") {}
  void Output(std::ostream& out, const std::string& name, Validation& v, bool trace) override;
};

/// The plain-text report for the standard output.
class OutputConsole : public OutputBase {
 public:
  OutputConsole() : OutputBase("cli") {}
  void Output(std::ostream& out, const std::string& name, Validation& v, bool trace) override;
};

/// The 997 functional acknowledgment.
class Output997 : public OutputBase {
 public:
  Output997() : OutputBase("997") {}
  void Output(std::ostream& out, const std::string& name, Validation& v, bool trace) override;
  /// None for an interchange with envelope errors.
  bool HasOutput(const Validation& v) const override;
};

/// The 999 implementation acknowledgment.
class Output999 : public OutputBase {
 public:
  Output999() : OutputBase("999") {}
  void Output(std::ostream& out, const std::string& name, Validation& v, bool trace) override;
  /// None for an interchange with envelope errors.
  bool HasOutput(const Validation& v) const override;
};

/// The TA1 interchange acknowledgment.
class OutputTa1 : public OutputBase {
 public:
  OutputTa1() : OutputBase("ta1") {}
  void Output(std::ostream& out, const std::string& name, Validation& v, bool trace) override;
};

/// The writers `v`'s output flags ask for, in production order: HTML, CSV,
/// text, 997, 999, TA1, console.
std::vector<std::unique_ptr<ReportProducer>> RequestedProducers(const Validation& v);

}  // namespace valid
