#include "validout/producers.h"

#include "valid/validation.h"
#include "validout/ack.h"
#include "validout/reportformat.h"

namespace valid {
namespace {

// ReportInput holds a view and references instead of copies, so it is used up within the call that
// builds it, while v stays unchanged.
ReportInput reportInput(const Validation& v, bool trace) {
  return ReportInput{v.InputFileBase, v.Items(), v.runtime.errCodes, trace};
}

}  // namespace

base::Error OutputHtml::Output(std::ostream& out, const std::string&, Validation& v, bool trace) {
  writeHtmlReport(out, reportInput(v, trace));
  return {};
}

base::Error OutputCsv::Output(std::ostream& out, const std::string&, Validation& v, bool trace) {
  writeCsvReport(out, reportInput(v, trace));
  return {};
}

base::Error OutputTxt::Output(std::ostream& out, const std::string&, Validation& v, bool trace) {
  writeTextReport(out, reportInput(v, trace));
  return {};
}

base::Error OutputConsole::Output(std::ostream& out, const std::string&, Validation& v,
                                  bool trace) {
  writeTextReport(out, reportInput(v, trace));
  return {};
}

base::Error Output997::Output(std::ostream& out, const std::string&, Validation& v, bool) {
  return Output99X(out, v, 997);
}

bool Output997::hasOutput(const Validation& v) const { return !v.runtime.hasEnvelopeErr; }

base::Error Output999::Output(std::ostream& out, const std::string&, Validation& v, bool) {
  return Output99X(out, v, 999);
}

bool Output999::hasOutput(const Validation& v) const { return !v.runtime.hasEnvelopeErr; }

base::Error OutputTa1::Output(std::ostream& out, const std::string&, Validation& v, bool) {
  return outputTa1Interchanges(out, v);
}

std::vector<std::unique_ptr<ReportProducer>> requestedProducers(const Validation& v) {
  std::vector<std::unique_ptr<ReportProducer>> out;
  if (v.OutHTML) out.push_back(std::make_unique<OutputHtml>());
  if (v.OutCSV) out.push_back(std::make_unique<OutputCsv>());
  if (v.OutTxt) out.push_back(std::make_unique<OutputTxt>());
  if (v.Out997) out.push_back(std::make_unique<Output997>());
  if (v.Out999) out.push_back(std::make_unique<Output999>());
  if (v.OutTA1) out.push_back(std::make_unique<OutputTa1>());
  if (v.OutCLI) out.push_back(std::make_unique<OutputConsole>());
  return out;
}

}  // namespace valid
