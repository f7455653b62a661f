#pragma once

// The MIME reader and writer of AS2 messages and receipts. The reader works
// on blobs: it reads header blocks and finds multipart boundaries, and hands
// out parts as slices of the message, so that a body of gigabytes is looked
// at piece by piece and never held in memory.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "as2/blob.h"
#include "base/error.h"

namespace as2 {

/// Header fields in their order; names are compared without regard to case.
class Headers {
 public:
  using Field = std::pair<std::string, std::string>;

  void add(std::string name, std::string value);
  /// Replaces every field of `name` with one of `value`.
  void set(std::string_view name, std::string value);
  /// The first value of `name`, or null.
  const std::string* find(std::string_view name) const;
  /// The first value of `name`, or an empty text.
  std::string get(std::string_view name) const;
  const std::vector<Field>& fields() const { return fields_; }

  /// The fields as "Name: value" lines ending in CR LF.
  std::string serialize() const;

 private:
  std::vector<Field> fields_;
};

/// A value of the form `word; name=value; ...` (Content-Type,
/// Content-Disposition): its first word in lower case and its parameters
/// with their names in lower case.
struct HeaderValue {
  std::string value;
  std::vector<std::pair<std::string, std::string>> params;

  /// The value of parameter `name`, or an empty text.
  std::string param(std::string_view name) const;
};

/// Reads a header value; parameters that cannot be read are left out.
HeaderValue parseHeaderValue(std::string_view text);

/// `value` followed by "; name=value" for each parameter, values quoted
/// where they are not plain tokens. Line ends in values are dropped, so that
/// no value can start a header of its own.
std::string formatHeaderValue(std::string_view value,
                              const std::vector<std::pair<std::string, std::string>>& params);

/// What the reader accepts at most.
struct MimeLimits {
  std::size_t headerBytes = std::size_t{64} * 1024;
  std::size_t headerFields = 256;
  std::size_t parts = 64;
};

/// One MIME entity: its header fields and its body, a slice of the bytes it
/// was read from; `whole` is the entity as received, headers included (empty
/// for an entity whose headers came separately).
struct Entity {
  Headers headers;
  Blob body;
  Blob whole;
};

/// Reads the header block at the start of `blob`; the body is what follows
/// the empty line that ends it.
[[nodiscard]] base::Result<Entity> readEntity(const Blob& blob, const MimeLimits& limits = {});

/// An entity whose header fields came separately (an HTTP message's), with
/// `body` as its body.
Entity entityOf(Headers headers, Blob body);

/// The parts of a multipart body delimited by `boundary`, each from after
/// its delimiter line to before the line end that precedes the next
/// delimiter. Fails when no delimiter is found or the closing one is
/// missing (a cut body).
[[nodiscard]] base::Result<std::vector<Blob>> splitMultipart(const Blob& body,
                                                             std::string_view boundary,
                                                             const MimeLimits& limits = {});

/// The Content-Type of `headers`; "text/plain" when there is none.
HeaderValue contentType(const Headers& headers);

/// An AS2 ID as a header value: quoted where it holds blanks or quotes
/// (RFC 4130, 6.2).
std::string as2Name(std::string_view id);
/// The AS2 ID of a header value, its quotes undone.
std::string as2ID(std::string_view value);

/// A boundary for a new multipart body, random and unlikely to occur in
/// any content.
std::string newBoundary();

}  // namespace as2
