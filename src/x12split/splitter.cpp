/*
 * Copies each transaction set of an input into its own file, led by the ISA and GS in force and
 * closed by a GE and IEA fetched ahead. `Write` walks the matched entries and turns an input's
 * failure into a report, while both `WriteFile` forms go straight to `split`. `split` reads the
 * input forward and lets `Trailers` read the same file further on. Its state is `out`, which is
 * set from ST to SE, and `isaText` and `gsText`, which are empty while no such envelope is open.
 */
#include "x12split/splitter.h"

#include <fmt/format.h>

#include <optional>
#include <set>

#include "base/quote.h"
#include "base/staging.h"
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

base::Result<int> Splitter::Write(const base::Context& ctx, std::string_view pattern,
                                  std::string_view outDir, Listener& listener,
                                  base::FailedInputs* failed) {
  auto entries = fsglob::GlobFiles(pattern);
  if (!entries) return base::fail(entries.error());
  if (failed) failed->StartPass();
  // Outputs are staged in each output folder: what a killed split left there
  // goes before the first output, and the emptied staging folder at the end.
  std::set<std::string> outFolders;
  base::Error first;
  for (const fsglob::Entry& entry : *entries) {
    if (entry.kind != fsglob::Kind::File) {
      listener.passedOver(entry);
      continue;
    }
    // Taken before the file is read, so `Remember` records the state that failed and not one
    // written during the split.
    auto stamp = base::fileStamp(entry.path);
    if (failed && stamp && failed->Unchanged(entry.path, *stamp)) continue;
    std::string folder = outDir.empty() ? fsglob::Dir(entry.path) : std::string(outDir);
    // `insert` is true the first time a folder comes up, so the folder is tidied before this run
    // stages anything in it.
    if (outFolders.insert(folder).second) base::tidyStaging(folder);
    bool outputSide = false;
    parser::FileSource in;
    base::Error err = in.open(entry.path, base::Links::Refuse);
    if (!err) err = split(ctx, in, outDir, outputSide);
    // A stop is not the input's failure: it replaces an earlier error as the result and is neither
    // reported nor remembered.
    if (base::isCancelled(err)) {
      first = err;
      break;
    }
    if (!err) continue;
    // Led by the input's name, so that the job's last error says which.
    err = base::Error::wrap(fmt::format("{}: {}", fsglob::Base(entry.path), err.text()), err);
    listener.failed(entry.path, err);
    // Failures on the output side, a full disk for instance, stay out of the record so that a
    // later run tries the input again.
    if (failed && stamp && !outputSide) failed->Remember(entry.path, *stamp);
    if (!first) first = err;
  }
  for (const std::string& folder : outFolders) base::tidyStaging(folder);
  if (first) return base::fail(first);
  return fileCount_;
}

base::Error Splitter::WriteFile(const base::Context& ctx, const std::string& path,
                                std::string_view outDir) {
  parser::FileSource in;
  if (base::Error e = in.open(path)) return e;
  return WriteFile(ctx, in, outDir);
}

base::Error Splitter::WriteFile(const base::Context& ctx, const parser::FileSource& in,
                                std::string_view outDir) {
  // No record of failed inputs is kept on this path, so the flag is not looked at.
  bool outputSide = false;
  return split(ctx, in, outDir, outputSide);
}

base::Error Splitter::split(const base::Context& ctx, const parser::FileSource& input,
                            std::string_view outDir, bool& outputSide) {
  // Marks a failure as the outputs'.
  auto output = [&outputSide](base::Error e) {
    outputSide = true;
    return e;
  };
  const std::string& path = input.name();
  parser::FileSource src;
  // A source of its own gives this reading a position apart from that of `Trailers`.
  if (base::Error e = src.openSame(input)) return e;
  parser::X12 in(src);
  Trailers trailers;
  if (base::Error e = trailers.open(input)) return e;

  std::string isaText, gsText;
  std::optional<OutputFile> out;
  int handled = 0;
  while (in.ScanView()) {
    const parser::SegmentView& seg = in.View();
    std::string_view tag = seg.Name;
    if (tag.empty()) continue;
    if (handled++ % kCancelCheckEvery == 0 && ctx.cancelled()) return ErrCancel;
    // Asked for at each segment, since in X12 every ISA sets the separators of its interchange.
    auto [term, elemSep, subSep] = in.Separators();
    std::string_view crlf = in.Crlf();

    if (out) {  // inside a transaction set
      // An envelope tag or a second ST here means the set was never closed. Returning destroys
      // `out`, which removes the staged file.
      if (tag == "ST" || tag == "GE" || tag == "IEA" || tag == "ISA" || tag == "GS") {
        return unexpected(tag, "SE");
      }
      if (base::Error e = writeSegment(*out, seg.Raw, term, crlf)) return output(e);
      if (tag != "SE") continue;
      // Close with the trailers of this set's own group and interchange.
      auto found = trailers.after(seg.Index);
      if (!found) return found.error();
      // The pointers lead into strings held by `trailers`, so they are used up before its next
      // call.
      auto [geText, ieaText] = *found;
      if (!geText) return endBefore("GE");
      if (!ieaText) return endBefore("IEA");
      for (const std::string* trailer : {geText, ieaText}) {
        if (base::Error e = writeSegment(*out, withCountOne(*trailer, elemSep), term, crlf)) {
          return output(e);
        }
      }
      base::Error closed = out->Close();
      // The name is copied before `reset` destroys the file object, and is announced below only if
      // `Close` succeeded.
      std::string written = out->target();
      out.reset();
      if (closed) return output(closed);
      if (OnOutput) OnOutput(written);
      continue;
    }

    if (tag == "ISA") {
      isaText.assign(seg.Raw);
      // A GS kept from the interchange before would let an ST pass without a group of its own.
      gsText.clear();
    } else if (tag == "GS") {
      if (isaText.empty()) return unexpected(tag, "ISA");
      gsText.assign(seg.Raw);
    } else if (tag == "GE") {
      // Until the next GS, an ST is now refused.
      gsText.clear();
    } else if (tag == "IEA") {
      isaText.clear();
      gsText.clear();
    } else if (tag == "TA1") {
      // An interchange acknowledgment belongs to no transaction set.
    } else if (tag == "ST") {
      if (gsText.empty()) return unexpected(tag, "GS");
      auto created = newOutputFile(path, outDir, ++fileCount_);
      if (!created) return output(created.error());
      out.emplace(std::move(*created));
      // The copied envelope goes first, in the order ISA, GS, ST; the segments up to SE follow in
      // the loop.
      for (std::string_view text :
           {std::string_view(isaText), std::string_view(gsText), std::string_view(seg.Raw)}) {
        if (base::Error e = writeSegment(*out, text, term, crlf)) return output(e);
      }
    } else {
      return unexpected(tag, "ST");
    }
  }
  // Comes before the check for an open set, so a read error is not reported as a missing SE.
  if (in.Err()) return in.Err();
  if (out) return endBefore("SE");
  return {};
}

}  // namespace x12split
