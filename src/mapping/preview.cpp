#include "mapping/preview.h"

#include "mapping/edimatcher.h"
#include "mapping/edioutput.h"
#include "mapping/flatmatcher.h"
#include "mapping/flatoutput.h"
#include "mapping/prepare.h"

namespace mapping {
namespace {

// Ends the matcher's run once the preview has its records.
const base::Error kPreviewFull("mapping: preview complete");

// Passes everything to the output it wraps and stops the run once `full`
// says so after a Write.
template <class Full>
class StopAfter : public Output {
 public:
  StopAfter(Output& out, Full full) : out_(out), full_(std::move(full)) {}

  base::Error AddData(Item* item, std::string_view value) override {
    return out_.AddData(item, value);
  }
  base::Error Write() override {
    if (base::Error e = out_.Write()) return e;
    return full_() ? kPreviewFull : base::Error();
  }
  base::Error WriteLast() override { return out_.WriteLast(); }

 private:
  Output& out_;
  Full full_;
};

// Runs the matcher into `out` until `full`; the output is closed either way.
template <class Matcher, class Full>
base::Error runPreview(const base::Context& ctx, Map& m, parser::Source& in, Output& out, Full full,
                       PreviewResult& result) {
  Matcher matcher;
  StopAfter<Full> limited(out, std::move(full));
  base::Error e = matcher.Run(ctx, m, in, limited);
  result.Warnings = std::move(matcher.Warnings);
  result.Complete = !e.is(kPreviewFull);
  if (result.Complete) return e;
  return out.WriteLast();
}

}  // namespace

PreviewResult preview(const base::Context& ctx, Map& m, parser::Source& in, size_t maxRecords) {
  // Without a file name the map's control numbers are read as they start
  // and never saved.
  std::string fileName = m.fileName();
  m.setFileName("");
  StringSink sink;
  PreviewResult result;
  if (isEDIOutput(m)) {
    EDIOutput output(m, sink);
    // The matcher calls Write as each record begins and once after the
    // last: the call after a record writes it out.
    size_t writes = 0;
    result.Err = runPreview<FlatMatcher>(
        ctx, m, in, output, [&] { return ++writes > maxRecords; }, result);
    result.Records = writes > 0 ? writes - 1 : 0;
  } else {
    FlatOutput output(m, sink);
    result.Err = runPreview<EDIMatcher>(
        ctx, m, in, output, [&] { return output.recordsWritten >= maxRecords; }, result);
    result.Records = output.recordsWritten;
  }
  m.setFileName(fileName);
  result.Output = sink.text();
  return result;
}

}  // namespace mapping
