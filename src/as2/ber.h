#pragma once

// A reader of the BER encoding of CMS structures, element by element over a
// blob, so that the encrypted or compressed content of a message of
// gigabytes is found as file ranges rather than read into memory.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "as2/blob.h"
#include "base/error.h"

namespace as2::ber {

/// The identifier octets of the elements the readers look for.
inline constexpr unsigned char kSequence = 0x30;
inline constexpr unsigned char kSet = 0x31;
inline constexpr unsigned char kOid = 0x06;
inline constexpr unsigned char kInteger = 0x02;
inline constexpr unsigned char kOctetString = 0x04;
inline constexpr unsigned char kContext0 = 0xa0;  // [0], constructed
inline constexpr unsigned char kConstructed = 0x20;

/// One element's header: where it starts, its identifier, where its content
/// starts and how long it is (none for the indefinite form).
struct Element {
  std::uint64_t start = 0;
  unsigned char tag = 0;
  std::uint64_t content = 0;
  std::optional<std::uint64_t> length;

  bool constructed() const { return (tag & kConstructed) != 0; }
};

/// Reads elements of one encoded structure.
class Reader {
 public:
  explicit Reader(Blob blob) : blob_(std::move(blob)) {}

  const Blob& blob() const { return blob_; }

  /// The element whose header starts at `offset`.
  [[nodiscard]] base::Result<Element> at(std::uint64_t offset) const;
  /// The element at `offset`, which must have the identifier `tag`.
  [[nodiscard]] base::Result<Element> expect(std::uint64_t offset, unsigned char tag,
                                             std::string_view what) const;
  /// Where the element ends (after its end-of-contents octets for the
  /// indefinite form).
  [[nodiscard]] base::Result<std::uint64_t> end(const Element& e) const;
  /// True when the bytes at `offset` are the end-of-contents octets of an
  /// indefinite-length element, or `offset` is past a definite one's end.
  [[nodiscard]] base::Result<bool> atContentEnd(const Element& parent, std::uint64_t offset) const;
  /// The content octets of a string element, primitive or made of segments
  /// (each of them read as ranges of the blob), and where the element ends.
  [[nodiscard]] base::Result<Pieces> octets(const Element& e, std::uint64_t* endOffset) const;
  /// The bytes of the element, header included (for small elements).
  [[nodiscard]] base::Result<std::string> raw(const Element& e, std::size_t limit) const;

 private:
  base::Result<std::uint64_t> endAt(const Element& e, int depth) const;
  base::Error collect(const Element& e, Pieces& out, std::uint64_t* endOffset, int depth) const;

  Blob blob_;
};

/// A DER header for an element of `tag` with `length` content octets.
std::string header(unsigned char tag, std::uint64_t length);
/// `content` wrapped in a DER element of `tag`.
std::string wrap(unsigned char tag, std::string_view content);

}  // namespace as2::ber
