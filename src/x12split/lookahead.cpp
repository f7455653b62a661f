#include "x12split/internal/lookahead.h"

namespace x12split {

base::Result<const std::string*> Lookahead::after(int index) {
  if (foundAt_ > index) return &raw_;
  while (reader_.Scan()) {
    const parser::Segment& seg = reader_.Segment();
    if (seg.Index > index && seg.Name == tag_) {
      foundAt_ = seg.Index;
      raw_ = seg.Raw;
      return &raw_;
    }
  }
  if (reader_.Err()) return base::fail(reader_.Err());
  return nullptr;
}

}  // namespace x12split
