/*
 * Pairs each transaction set with its closing trailers by scanning ahead of the splitter and
 * keeping the last trailer found. Sets of one group share the stored GE, and the segment right
 * after that GE is tested once for being the IEA. Otherwise a separate IEA reader is started and
 * kept for later groups.
 */
#include "x12split/internal/lookahead.h"

namespace x12split {

base::Result<const std::string*> Lookahead::after(int index) {
  // With a GE at 9, sets ending at 5 and 7 both get the stored text without further reading.
  if (foundAt_ > index) return &raw_;
  while (reader_.scanView()) {
    const parser::SegmentView& seg = reader_.view();
    if (seg.Index > index && seg.Name == tag_) {
      foundAt_ = seg.Index;
      raw_ = seg.Raw;
      return &raw_;
    }
  }
  if (reader_.Err()) return base::fail(reader_.Err());
  return nullptr;
}

base::Result<const parser::SegmentView*> Lookahead::next() {
  if (reader_.scanView()) return &reader_.view();
  if (reader_.Err()) return base::fail(reader_.Err());
  return nullptr;
}

base::Error Trailers::open(const parser::FileSource& input) {
  input_ = &input;
  return ge_.open(input);
}

base::Result<std::pair<const std::string*, const std::string*>> Trailers::after(int seIndex) {
  using Found = std::pair<const std::string*, const std::string*>;
  auto ge = ge_.after(seIndex);
  if (!ge) return base::fail(ge.error());
  if (!*ge) return Found{nullptr, nullptr};
  int g = ge_.foundAt();
  // next() consumes a segment, so it may run only once for each GE; later sets of the group reuse
  // the answer.
  if (g != geAt_) {
    geAt_ = g;
    auto following = ge_.next();
    if (!following) return base::fail(following.error());
    if (*following && (*following)->Name == "IEA") {
      ieaAt_ = (*following)->Index;
      ieaRaw_ = (*following)->Raw;
    }
  }
  // A GE at 9 with its IEA at 10 is settled here; an IEA left from an earlier interchange fails
  // the test.
  if (ieaAt_ == g + 1) return Found{*ge, &ieaRaw_};
  if (!iea_) {
    iea_.emplace("IEA");
    if (base::Error e = iea_->open(*input_)) return base::fail(e);
  }
  auto iea = iea_->after(g);
  if (!iea) return base::fail(iea.error());
  return Found{*ge, *iea};
}

}  // namespace x12split
