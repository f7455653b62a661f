#pragma once

// Transfer encodings of MIME bodies (binary and base64) and the base64 texts
// of signatures and message digests.

#include <functional>
#include <string>
#include <string_view>

#include "as2/blob.h"
#include "as2/mime.h"
#include "base/error.h"

namespace as2 {

/// Receives decoded bytes in order; an error stops the decoding.
using ByteSink = std::function<base::Error(std::string_view)>;

/// Decodes the base64 text of `in` into `out`, block by block; blanks and
/// line ends are passed over, anything else outside the alphabet fails.
[[nodiscard]] base::Error decodeBase64(const Blob& in, const ByteSink& out);

/// The body of `entity` with its Content-Transfer-Encoding undone: binary,
/// 8bit and 7bit bodies as they are, a base64 body decoded into a temporary
/// file in `tempDir`. Other encodings fail.
[[nodiscard]] base::Result<Blob> decodedBody(const Entity& entity, const std::string& tempDir);

/// The decoded body of a small part (a signature, a receipt), at most `limit` bytes.
[[nodiscard]] base::Result<std::string> decodedText(const Entity& entity, std::size_t limit);

/// `data` in base64 without line ends.
std::string base64(std::string_view data);
/// `data` in base64, in lines of 76 characters each ending in CR LF.
std::string base64Lines(std::string_view data);

}  // namespace as2
