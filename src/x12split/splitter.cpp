#include "x12split/splitter.h"

#include <fmt/format.h>

#include <optional>
#include <utility>
#include <vector>

#include "base/quote.h"
#include "fsglob/glob.h"
#include "fsglob/path.h"
#include "parser/source.h"
#include "parser/x12.h"
#include "x12split/internal/lookahead.h"
#include "x12split/outfile.h"

namespace x12split {

const base::Error ErrCancel = base::stopError("x12split: cancelled");

namespace {

// Counted in segments that have a tag, starting with the first: 0, 10, 20 and so on.
constexpr int kCancelCheckEvery = 10;

base::Error unexpected(std::string_view tag, std::string_view expected) {
  return base::Error(
      fmt::format("x12split: {} segment before expected {}", base::quoted(tag), expected));
}

base::Error endBefore(std::string_view expected) {
  return base::Error(fmt::format("x12split: end of file before expected {}", expected));
}

// A trailer with its count element (GE01, IEA01) set to 1: each output file
// holds one transaction set in one group.
std::string withCountOne(std::string_view raw, char elemSep) {
  // With '*' as separator, "GE*3*17" has its separators at 2 and 4 and becomes "GE*1*17"; "GE*3"
  // becomes "GE*1". Text without a separator comes back unchanged.
  auto first = raw.find(elemSep);
  if (first == std::string_view::npos) return std::string(raw);
  auto second = raw.find(elemSep, first + 1);
  std::string out(raw.substr(0, first + 1));
  out += '1';
  if (second != std::string_view::npos) out += raw.substr(second);
  return out;
}

}  // namespace

// One run of the splitter: the batch its outputs go through, and the inputs
// whose outputs a commit could not place.
class Splitter::Run {
 public:
  explicit Run(Splitter& s) : s_(s) { batch_.onNameTaken = s.OnNameTaken; }

  // Splits one input, handing its outputs to the batch; `outputSide` tells
  // a failure of the outputs from one of the input.
  [[nodiscard]] base::Error split(const base::Context& ctx, const parser::FileSource& input,
                                  std::string_view outDir, bool& outputSide);

  // Places every output handed over so far.
  void commit() { base::ignoreError(batch_.commit(), "each output's input hears of it"); }

  // The inputs with an output that could not be placed since the last call.
  std::vector<std::pair<std::string, base::Error>> takeUnplaced() {
    return std::exchange(unplaced_, {});
  }

 private:
  void submit(const std::string& path, base::AtomicFile file) {
    base::OutputBatch::Unit unit;
    unit.add(std::move(file), s_.OnOutput);
    unit.onDone([this, path](const base::Error& err) {
      if (err && (unplaced_.empty() || unplaced_.back().first != path)) {
        unplaced_.emplace_back(path, err);
      }
    });
    base::ignoreError(batch_.submit(std::move(unit)), "each output's input hears of it");
  }

  Splitter& s_;
  base::OutputBatch batch_;
  std::vector<std::pair<std::string, base::Error>> unplaced_;
};

base::Result<int> Splitter::Write(const base::Context& ctx, std::string_view pattern,
                                  std::string_view outDir, Listener& listener,
                                  base::FailedInputs* failed) {
  auto entries = fsglob::globFiles(pattern);
  if (!entries) return base::fail(entries.error());
  if (failed) failed->startPass();
  Run run(*this);
  base::Error first;
  auto fail = [&](const std::string& path, const base::Error& err) {
    // Led by the input's name, so that the job's last error says which.
    base::Error named =
        base::Error::wrap(fmt::format("{}: {}", fsglob::base(path), err.text()), err);
    listener.failed(path, named);
    if (!first) first = named;
  };
  for (const fsglob::Entry& entry : *entries) {
    if (entry.kind != fsglob::Kind::File) {
      listener.passedOver(entry);
      continue;
    }
    auto stamp = base::fileStamp(entry.path);
    if (failed && stamp && failed->unchanged(entry.path, *stamp)) continue;
    bool outputSide = false;
    parser::FileSource in;
    base::Error err = in.open(entry.path, base::Links::Refuse);
    if (!err) err = run.split(ctx, in, outDir, outputSide);
    if (base::isCanceled(err)) {
      first = err;
      break;
    }
    if (err) {
      fail(entry.path, err);
      if (failed && stamp && !outputSide) failed->remember(entry.path, *stamp);
    }
    // An output that could not be placed is no fault of its input's.
    for (const auto& [path, unplaced] : run.takeUnplaced()) fail(path, unplaced);
  }
  // The outputs finished before a failure or a stop stay.
  run.commit();
  for (const auto& [path, unplaced] : run.takeUnplaced()) fail(path, unplaced);
  if (first) return base::fail(first);
  return fileCount_;
}

base::Error Splitter::writeFile(const base::Context& ctx, const std::string& path,
                                std::string_view outDir) {
  parser::FileSource in;
  if (base::Error e = in.open(path)) return e;
  return writeFile(ctx, in, outDir);
}

base::Error Splitter::writeFile(const base::Context& ctx, const parser::FileSource& in,
                                std::string_view outDir) {
  Run run(*this);
  bool outputSide = false;
  base::Error err = run.split(ctx, in, outDir, outputSide);
  run.commit();
  for (const auto& [input, unplaced] : run.takeUnplaced()) {
    if (!err) err = unplaced;
  }
  return err;
}

base::Error Splitter::Run::split(const base::Context& ctx, const parser::FileSource& input,
                                 std::string_view outDir, bool& outputSide) {
  // Marks a failure as the outputs'.
  auto output = [&outputSide](base::Error e) {
    outputSide = true;
    return e;
  };
  const std::string& path = input.name();
  parser::FileSource src;
  if (base::Error e = src.openSame(input)) return e;
  parser::X12 in(src);
  Trailers trailers;
  if (base::Error e = trailers.open(input)) return e;

  std::string isaText, gsText;
  std::optional<OutputFile> out;
  int handled = 0;
  while (in.scanView()) {
    const parser::SegmentView& seg = in.view();
    std::string_view tag = seg.Name;
    if (tag.empty()) continue;
    if (handled++ % kCancelCheckEvery == 0 && ctx.canceled()) return ErrCancel;
    auto [term, elemSep, subSep] = in.Separators();
    std::string_view crlf = in.Crlf();

    if (out) {  // inside a transaction set
      if (tag == "ST" || tag == "GE" || tag == "IEA" || tag == "ISA" || tag == "GS") {
        return unexpected(tag, "SE");
      }
      if (base::Error e = writeSegment(*out, seg.Raw, term, crlf)) return output(e);
      if (tag != "SE") continue;
      // Close with the trailers of this set's own group and interchange.
      auto found = trailers.after(seg.Index);
      if (!found) return found.error();
      auto [geText, ieaText] = *found;
      if (!geText) return endBefore("GE");
      if (!ieaText) return endBefore("IEA");
      for (const std::string* trailer : {geText, ieaText}) {
        if (base::Error e = writeSegment(*out, withCountOne(*trailer, elemSep), term, crlf)) {
          return output(e);
        }
      }
      auto closed = out->Close();
      out.reset();
      if (!closed) return output(closed.error());
      submit(path, std::move(*closed));
      continue;
    }

    if (tag == "ISA") {
      isaText.assign(seg.Raw);
      gsText.clear();
    } else if (tag == "GS") {
      if (isaText.empty()) return unexpected(tag, "ISA");
      gsText.assign(seg.Raw);
    } else if (tag == "GE") {
      gsText.clear();
    } else if (tag == "IEA") {
      isaText.clear();
      gsText.clear();
    } else if (tag == "TA1") {
      // An interchange acknowledgment belongs to no transaction set.
    } else if (tag == "ST") {
      if (gsText.empty()) return unexpected(tag, "GS");
      auto created = newOutputFile(batch_, path, outDir, ++s_.fileCount_);
      if (!created) return output(created.error());
      out.emplace(std::move(*created));
      for (std::string_view text :
           {std::string_view(isaText), std::string_view(gsText), std::string_view(seg.Raw)}) {
        if (base::Error e = writeSegment(*out, text, term, crlf)) return output(e);
      }
    } else {
      return unexpected(tag, "ST");
    }
  }
  if (in.Err()) return in.Err();
  if (out) return endBefore("SE");
  return {};
}

}  // namespace x12split
