// Reads the input as a MIME entity the way the receiver opens a message:
// its header block, the parameters of its fields, the parts of a multipart
// body (one level down, as the receiver never descends further) and the
// transfer encoding of each part.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "as2/encoding.h"
#include "as2/mime.h"

namespace {

void lookAt(const as2::Entity& e) {
  for (const auto& [name, value] : e.headers.fields()) (void)as2::parseHeaderValue(value);
  (void)as2::as2ID(e.headers.get("AS2-From"));
  auto text = as2::decodedText(e, 1 << 20);
  if (text && text->size() > e.body.size()) std::abort();  // decoding never grows
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto entity = as2::readEntity(
      as2::Blob::fromString(std::string(reinterpret_cast<const char*>(data), size)));
  if (!entity) return 0;
  if (entity->body.size() > size) std::abort();
  lookAt(*entity);
  as2::HeaderValue ct = as2::contentType(entity->headers);
  auto parts = as2::splitMultipart(entity->body, ct.param("boundary"));
  if (!parts) return 0;
  for (const as2::Blob& part : *parts) {
    if (part.size() > entity->body.size()) std::abort();
    if (auto inner = as2::readEntity(part)) lookAt(*inner);
  }
  return 0;
}
