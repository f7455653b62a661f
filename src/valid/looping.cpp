// The position walk and the segment and loop repeat checks.
#include <fmt/format.h>

#include "valid/errors.h"
#include "valid/runner.h"

namespace valid {
namespace {

bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// True when `candidate` is `path` or one of its ancestors (a prefix of it
// that ends just before one of its "/", the leading one excepted).
bool isSelfOrAncestor(std::string_view candidate, std::string_view path) {
  if (candidate == path) return true;
  return candidate.size() > 1 && candidate.size() < path.size() &&
         path.substr(0, candidate.size()) == candidate && path[candidate.size()] == '/';
}

struct OrderRule {
  const char* segment;  // null: every segment but ST and GE
  std::vector<std::string> allowedPrev;
  const base::Error* err;
};

}  // namespace

std::vector<std::string> GetXPathParts(const std::string& path) {
  std::vector<std::string> parts{path};
  for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    parts.push_back(path.substr(0, at));
  }
  return parts;
}

void Runner::takeMetadata(TransactionMeta meta, std::string key) {
  meta_ = std::move(meta);
  loopsOverLimit_.clear();
  if (!meta_.defs) key.clear();
  if (key == metaKey_) return;
  // A position of another transaction set's path list means nothing here:
  // start the walk from this one's first position.
  pathIndex_ = 0;
  currPath_.clear();
  prevPath_.clear();
  metaKey_ = std::move(key);
  loopStarts_.clear();
  walks_.clear();
  codeSets_.clear();
  if (!meta_.defs) return;
  walks_.resize(meta_.defs->XPaths.size());
  for (const std::string& path : meta_.defs->XPaths) {
    auto c = meta_.repeats.find(path);
    if (c != meta_.repeats.end() && c->second.LoopStart == 1) loopStarts_.push_back(path);
  }
}

void Runner::WorkWithSegment() {
  if (ValidateLooping()) return;
  ValidateRepeats();
}

base::Error Runner::checkOrder() {
  const base::Error* failed = nullptr;
  if (segmId_ == "ISA") {
    if (!prevId_.empty() && prevId_ != "IEA") failed = &ErrISAOrderMsg;
  } else if (segmId_ == "IEA") {
    if (prevId_ != "GE") failed = &ErrIEAOrderMsg;
  } else if (segmId_ == "GS") {
    if (prevId_ != "GE" && prevId_ != "ISA") failed = &ErrGSOrderMsg;
  } else if (segmId_ == "GE") {
    if (prevId_ != "SE") failed = &ErrGEOrderMsg;
  } else if (segmId_ == "ST") {
    if (prevId_ != "SE" && prevId_ != "GS") failed = &ErrSTOrderMsg;
  }
  if (failed == nullptr && segmId_ != "ST" && segmId_ != "GE" && prevId_ == "SE") {
    failed = &ErrSEOrderMsg;
  }
  if (failed == nullptr) return {};
  ReportError(CodeLooping, failed->text());
  return *failed;
}

base::Error Runner::ValidateLooping() {
  if (base::Error err = checkOrder()) return err;
  if (IsEnvelope() || !meta_.defs) return {};
  const validstd::Metadata& md = *meta_.defs;
  if (pathIndex_ < 0 || size_t(pathIndex_) >= md.XPaths.size()) return {};

  prevPath_ = md.XPaths[pathIndex_];
  std::string tag = "/" + segmId_;
  if (const std::vector<std::string>* list = candidates()) {
    for (const std::string& candidate : *list) {
      if (endsWith(candidate, tag)) {
        currPath_ = candidate;
        pathIndex_ = md.FindXPathIndex(candidate);
        return {};
      }
      if (md.XPathMandatory(candidate) && !isSelfOrAncestor(candidate, prevPath_)) {
        ReportError(CodeSegmentMissing, fmt::format("Mandatory segment missing at {}.", candidate));
      }
    }
  }
  ReportError(CodeLooping,
              "Unexpected segment is not in the transaction schema or in the wrong loop.");
  return ErrUnexpected;
}

const std::vector<std::string>* Runner::candidates() {
  std::optional<std::vector<std::string>>& walk = walks_[size_t(pathIndex_)];
  if (!walk) {
    auto list = meta_.defs->Walk(pathIndex_);
    if (!list) return nullptr;
    walk = std::move(*list);
  }
  return &*walk;
}

void Runner::ValidateRepeats() {
  if (IsEnvelope() || !meta_.defs) return;
  auto& repeats = meta_.repeats;
  auto current = repeats.find(currPath_);
  if (currPath_ == prevPath_) {
    if (current == repeats.end()) return;
    validstd::RepeatCount& c = current->second;
    ++c.SegmRpt;
    int limit = c.LoopStart == 1 ? c.LoopMaxRpt : c.SegmMaxRpt;
    if (limit != -1 && limit < c.SegmRpt) {
      ReportError(CodeSegmentRepeats,
                  fmt::format("Segment repeat too many times. Max allowed: {}, repeated: {}",
                              limit, c.SegmRpt));
    }
  } else if (auto prev = repeats.find(prevPath_); prev != repeats.end()) {
    prev->second.SegmRpt = 0;
  }
  if (current != repeats.end() && current->second.LoopStart == 1) {
    validstd::RepeatCount& c = current->second;
    ++c.LoopRpt;
    if (c.LoopMaxRpt != -1 && c.LoopMaxRpt < c.LoopRpt) loopsOverLimit_.insert(currPath_);
  }
  // Only loops whose count went past their limit can fail; they stay failed
  // until they are left.
  for (const std::string& path : loopsOverLimit_) {
    const validstd::RepeatCount& c = repeats.at(path);
    ReportError(CodeSegmentRepeats,
                fmt::format("Loop repeated too many times. Max allowed: {}, repeated: {}",
                            c.LoopMaxRpt, c.LoopRpt));
  }
  for (const std::string& path : GetExitLoops()) {
    repeats.at(path).LoopRpt = 0;
    loopsOverLimit_.erase(path);
  }
}

std::vector<std::string> Runner::GetExitLoops() const {
  std::vector<std::string> exits;
  std::vector<std::string> entered = GetXPathParts(currPath_);
  for (size_t at = prevPath_.rfind('/'); at != std::string::npos && at > 0;
       at = prevPath_.rfind('/', at - 1)) {
    std::string_view prefix(prevPath_.data(), at);
    for (const std::string& loop : loopStarts_) {
      if (loop.compare(0, prefix.size(), prefix) == 0 && !in(loop, entered)) {
        exits.push_back(loop);
      }
    }
  }
  return exits;
}

}  // namespace valid
