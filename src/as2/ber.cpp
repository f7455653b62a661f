/*
 * Decodes BER elements in place from a blob and writes headers with definite lengths. Reading
 * keeps no position: a caller passes an offset, at() decodes the identifier and length found
 * there, and the other methods build on that element to test its tag, find where it ends or gather
 * its string segments. An element of indefinite length has no length value, and its end is found
 * only by walking its children up to two zero bytes.
 */
#include "as2/ber.h"

#include <fmt/format.h>

namespace as2::ber {
namespace {

// Nesting deeper than this is no CMS structure a partner sends.
constexpr int kMaxDepth = 32;
// Segments of one string: a gigabyte in segments of a few kilobytes fits
// well; a body cut into single bytes does not get to take the memory.
constexpr std::size_t kMaxSegments = std::size_t{4} * 1024 * 1024;

base::Error malformed(std::string_view why) {
  return base::Error(fmt::format("cms: malformed encoding: {}", why));
}

}  // namespace

// Ten bytes cover the longest header accepted: identifier, first length byte and eight more length
// bytes. Near the end of the blob fewer may arrive, which is why the count read is checked again
// below.
base::Result<Element> Reader::at(std::uint64_t offset) const {
  unsigned char h[10];
  auto n = blob_.readAt(offset, reinterpret_cast<char*>(h), sizeof h);
  if (!n) return base::fail(n.error());
  if (*n < 2) return base::fail(malformed("element cut short"));
  Element e;
  e.start = offset;
  e.tag = h[0];
  // Five set low bits mean that the tag number continues in further bytes; refusing them lets a
  // tag always fit in one byte.
  if ((e.tag & 0x1f) == 0x1f) return base::fail(malformed("long identifier"));
  std::size_t used = 2;
  if (h[1] == 0x80) {
    if (!e.constructed()) return base::fail(malformed("indefinite length of a primitive element"));
  } else if (h[1] < 0x80) {
    e.length = h[1];
  } else {
    // The low seven bits give the number of length bytes, highest first: 82 01 00 is a length of
    // 256 with a header of four bytes. More than eight would overflow the 64-bit value.
    std::size_t count = h[1] & 0x7f;
    if (count > 8 || 2 + count > *n) return base::fail(malformed("length too long"));
    std::uint64_t len = 0;
    for (std::size_t i = 0; i < count; ++i) len = (len << 8) | h[2 + i];
    e.length = len;
    used += count;
  }
  e.content = offset + used;
  // Written as a subtraction because content plus length could wrap around; the first test keeps
  // the subtraction itself from wrapping.
  if (e.length && (*e.length > blob_.size() || e.content > blob_.size() - *e.length)) {
    return base::fail(malformed("element longer than the data"));
  }
  return e;
}

// Compares the whole identifier byte, so a constructed string (0x24) does not match the primitive
// tag 0x04.
base::Result<Element> Reader::expect(std::uint64_t offset, unsigned char tag,
                                     std::string_view what) const {
  auto e = at(offset);
  if (!e) return e;
  if (e->tag != tag) {
    return base::fail(
        malformed(fmt::format("{} expected, found identifier {:#04x}", what, e->tag)));
  }
  return e;
}

// For an indefinite parent the offset must be at the start of a child or of the two zero bytes,
// and the caller steps over those itself.
base::Result<bool> Reader::atContentEnd(const Element& parent, std::uint64_t offset) const {
  if (parent.length) return offset >= parent.content + *parent.length;
  char eoc[2];
  auto n = blob_.readAt(offset, eoc, 2);
  if (!n) return base::fail(n.error());
  if (*n < 2) return base::fail(malformed("end of contents missing"));
  return eoc[0] == 0 && eoc[1] == 0;
}

base::Result<std::uint64_t> Reader::end(const Element& e) const { return endAt(e, 0); }

// A definite length answers at once, so recursion happens only through nested indefinite elements
// and the depth limit bounds the stack.
base::Result<std::uint64_t> Reader::endAt(const Element& e, int depth) const {
  if (e.length) return e.content + *e.length;
  if (depth > kMaxDepth) return base::fail(malformed("nested too deep"));
  std::uint64_t pos = e.content;
  while (true) {
    auto done = atContentEnd(e, pos);
    if (!done) return base::fail(done.error());
    if (*done) return pos + 2;
    auto child = at(pos);
    if (!child) return base::fail(child.error());
    auto childEnd = endAt(*child, depth + 1);
    if (!childEnd) return childEnd;
    pos = *childEnd;
  }
}

// Appends the primitive segments in document order as slices of the blob. In the recursive call
// endOffset is the loop's own position, which moves it on to the next segment.
base::Error Reader::collect(const Element& e, Pieces& out, std::uint64_t* endOffset,
                            int depth) const {
  if (!e.constructed()) {
    // The length is present here, as at() refuses a primitive element without one.
    out.push_back(blob_.slice(e.content, *e.length));
    *endOffset = e.content + *e.length;
    return {};
  }
  if (depth > kMaxDepth) return malformed("nested too deep");
  std::uint64_t pos = e.content;
  while (true) {
    auto done = atContentEnd(e, pos);
    if (!done) return done.error();
    if (*done) {
      *endOffset = e.length ? pos : pos + 2;
      // The loop also stops when a segment runs over the end: a string ending at 20 whose last
      // segment ends at 22 is refused here.
      if (e.length && pos != e.content + *e.length) return malformed("segment past its string");
      return {};
    }
    auto seg = at(pos);
    if (!seg) return seg.error();
    // Only the inner segments are checked; the tag of the outer element is left to the caller.
    if (seg->tag != kOctetString && seg->tag != (kOctetString | kConstructed)) {
      return malformed(fmt::format("string segment expected, found identifier {:#04x}", seg->tag));
    }
    if (out.size() == kMaxSegments) return malformed("string in too many segments");
    if (auto err = collect(*seg, out, &pos, depth + 1)) return err;
  }
}

base::Result<Pieces> Reader::octets(const Element& e, std::uint64_t* endOffset) const {
  Pieces out;
  if (auto err = collect(e, out, endOffset, 0)) return base::fail(err);
  return out;
}

// The result includes the element's header and, for an indefinite length, the closing zero bytes.
base::Result<std::string> Reader::raw(const Element& e, std::size_t limit) const {
  auto stop = end(e);
  if (!stop) return base::fail(stop.error());
  auto bytes = blob_.slice(e.start, *stop - e.start).str(limit);
  if (!bytes) return base::fail(malformed("element too large"));
  return bytes;
}

// Uses the shortest form: 5 becomes 05, 200 becomes 81 c8 and 256 becomes 82 01 00.
std::string header(unsigned char tag, std::uint64_t length) {
  std::string h(1, static_cast<char>(tag));
  if (length < 0x80) {
    h += static_cast<char>(length);
    return h;
  }
  std::string digits;
  for (std::uint64_t l = length; l > 0; l >>= 8)
    digits.insert(digits.begin(), static_cast<char>(l & 0xff));
  h += static_cast<char>(0x80 | digits.size());
  return h + digits;
}

std::string wrap(unsigned char tag, std::string_view content) {
  return header(tag, content.size()) + std::string(content);
}

}  // namespace as2::ber
