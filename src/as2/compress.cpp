// Compressed data (RFC 3274) with zlib: written with definite lengths after
// the content is compressed into a temporary file, read in either form.
#include <fmt/format.h>
#include <zlib.h>

#include "as2/ber.h"
#include "as2/cms.h"
#include "as2/tempfile.h"

namespace as2 {
namespace {

// 1.2.840.113549.1.9.16.1.9, 1.2.840.113549.1.9.16.3.8 and 1.2.840.113549.1.7.1.
constexpr std::string_view kCompressedDataOid =
    "\x06\x0b\x2a\x86\x48\x86\xf7\x0d\x01\x09\x10\x01\x09";
constexpr std::string_view kZlibOid = "\x06\x0b\x2a\x86\x48\x86\xf7\x0d\x01\x09\x10\x03\x08";
constexpr std::string_view kDataOid = "\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x07\x01";
// The length is given because the literal ends in a zero byte: measured as a C string it would be
// two bytes long, not three.
constexpr std::string_view kVersion0("\x02\x01\x00", 3);

constexpr std::size_t kBlock = std::size_t{256} * 1024;

// One zlib stream that lives across calls of run(), so that all blocks form a single compressed
// stream. Call run() without `finish` for the blocks and once with it at the end. Copies are ruled
// out because two objects would free the same zlib state.
class Deflater {
 public:
  Deflater() { deflateInit(&z_, Z_DEFAULT_COMPRESSION); }
  ~Deflater() { deflateEnd(&z_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Compresses `in` (all of it, with `finish` for the last block) into `out`.
  base::Error run(std::string_view in, bool finish, TempFile& out) {
    // zlib may declare its input pointer non-const, but deflate does not write through it.
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z_.avail_in = static_cast<uInt>(in.size());
    std::string buf(kBlock, '\0');
    int rc = Z_OK;
    // A full output buffer means that zlib may hold more, so it is called again until it leaves
    // room. With `finish` the loop also waits for Z_STREAM_END, which comes after the trailer.
    // Z_BUF_ERROR is no failure here: it says that there was nothing left to do.
    do {
      z_.next_out = reinterpret_cast<Bytef*>(buf.data());
      z_.avail_out = static_cast<uInt>(buf.size());
      rc = deflate(&z_, finish ? Z_FINISH : Z_NO_FLUSH);
      if (rc == Z_STREAM_ERROR) return base::Error("cms: compression failed");
      if (auto e = out.write(std::string_view(buf.data(), buf.size() - z_.avail_out))) return e;
    } while (z_.avail_out == 0 || (finish && rc != Z_STREAM_END));
    return {};
  }

 private:
  z_stream z_{};
};

base::Error corrupt(const z_stream& z) {
  return base::Error(
      fmt::format("cms: compressed data is corrupt: {}", z.msg ? z.msg : "bad data"));
}

// Reads the compressed-data structure down to its content, which goes to
// `content` as ranges of the blob.
base::Error findContent(const ber::Reader& r, Pieces& content) {
  auto ci = r.expect(0, ber::kSequence, "content info");
  if (!ci) return ci.error();
  auto oid = r.expect(ci->content, ber::kOid, "content type");
  if (!oid) return oid.error();
  auto oidRaw = r.raw(*oid, 64);
  if (!oidRaw) return oidRaw.error();
  if (*oidRaw != kCompressedDataOid) return base::Error("cms: not compressed data");
  auto explicit0 = r.expect(ci->content + oidRaw->size(), ber::kContext0, "content");
  if (!explicit0) return explicit0.error();
  auto cd = r.expect(explicit0->content, ber::kSequence, "compressed data");
  if (!cd) return cd.error();
  auto version = r.expect(cd->content, ber::kInteger, "version");
  if (!version) return version.error();
  auto alg = r.expect(*version->length + version->content, ber::kSequence, "algorithm");
  if (!alg) return alg.error();
  auto algOid = r.expect(alg->content, ber::kOid, "algorithm");
  if (!algOid) return algOid.error();
  auto algRaw = r.raw(*algOid, 64);
  if (!algRaw) return algRaw.error();
  if (*algRaw != kZlibOid) return base::Error("cms: compression other than zlib");
  // Parameters may follow the algorithm's OID, so the next element is found from the end of the
  // whole sequence and not from the end of the OID.
  auto algEnd = r.end(*alg);
  if (!algEnd) return algEnd.error();
  auto encap = r.expect(*algEnd, ber::kSequence, "encapsulated content");
  if (!encap) return encap.error();
  auto type = r.expect(encap->content, ber::kOid, "content type");
  if (!type) return type.error();
  auto explicitContent = r.expect(*type->length + type->content, ber::kContext0, "content");
  if (!explicitContent) return explicitContent.error();
  auto octets = r.at(explicitContent->content);
  if (!octets) return octets.error();
  // Accepts 0x04 and the segmented form 0x24, which gives 0x04 once the constructed bit is
  // cleared.
  if ((octets->tag & ~ber::kConstructed) != ber::kOctetString) {
    return base::Error("cms: compressed content is not an octet string");
  }
  std::uint64_t end = 0;
  auto pieces = r.octets(*octets, &end);
  if (!pieces) return pieces.error();
  content = std::move(*pieces);
  return {};
}

}  // namespace

base::Result<Pieces> compress(const base::Context& ctx, const Pieces& content,
                              const std::string& tempDir) {
  auto temp = TempFile::create(tempDir);
  if (!temp) return base::fail(temp.error());
  Deflater deflater;
  if (auto e = readPieces(ctx, content, [&](std::string_view block) {
        return deflater.run(block, false, *temp);
      })) {
    return base::fail(e);
  }
  // Writes what zlib still holds and the stream's trailer. It is needed for empty content too,
  // which otherwise would leave no valid stream.
  if (auto e = deflater.run({}, true, *temp)) return base::fail(e);

  // Lengths from the inside out: octet string, [0], encapsulated content,
  // compressed data, [0], content info.
  const std::uint64_t size = temp->size();
  // Each header's length counts all that lies inside it, so the compressed size must be known
  // first. For 1000 compressed bytes each of the six headers takes 4 bytes: encapLen is 11 + 4 + 4
  // + 1000 = 1019, cdLen is 3 + 15 + 4 + 1019 = 1041 and ciLen is 13 + 4 + 4 + 1041 = 1062. The
  // prefix is then 66 bytes long.
  std::string octetHdr = ber::header(ber::kOctetString, size);
  std::string explicitHdr = ber::header(ber::kContext0, octetHdr.size() + size);
  std::uint64_t encapLen = kDataOid.size() + explicitHdr.size() + octetHdr.size() + size;
  std::string encapHdr = ber::header(ber::kSequence, encapLen);
  std::string alg = ber::wrap(ber::kSequence, kZlibOid);
  std::uint64_t cdLen = kVersion0.size() + alg.size() + encapHdr.size() + encapLen;
  std::string cdHdr = ber::header(ber::kSequence, cdLen);
  std::string ciExplicitHdr = ber::header(ber::kContext0, cdHdr.size() + cdLen);
  std::uint64_t ciLen = kCompressedDataOid.size() + ciExplicitHdr.size() + cdHdr.size() + cdLen;
  // Joined from the outside in, the reverse of the order in which the lengths were worked out. A
  // part added here must be counted in each enclosing length above.
  std::string prefix = ber::header(ber::kSequence, ciLen);
  prefix += kCompressedDataOid;
  prefix += ciExplicitHdr + cdHdr;
  prefix += kVersion0;
  prefix += alg + encapHdr;
  prefix += kDataOid;
  prefix += explicitHdr + octetHdr;
  // Definite lengths need no closing octets, so the structure ends with the last byte of the file.
  return Pieces{Blob::fromString(std::move(prefix)), temp->blob()};
}

base::Result<Blob> decompress(const base::Context& ctx, const Blob& der, std::uint64_t limit,
                              const std::string& tempDir) {
  Pieces content;
  if (auto e = findContent(ber::Reader(der), content)) return base::fail(e);
  auto temp = TempFile::create(tempDir);
  if (!temp) return base::fail(temp.error());
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return base::fail("cms: cannot decompress");
  // Frees the zlib state on every return below. It is declared after `z`, so it runs while `z`
  // still exists.
  std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&z, inflateEnd);
  std::string in(kBlock, '\0'), out(kBlock, '\0');
  int rc = Z_OK;
  for (const Blob& piece : content) {
    // The zlib state carries over from piece to piece, so the stream may be split anywhere between
    // segments. Bytes after the end of the stream are not read.
    for (std::uint64_t off = 0; off < piece.size() && rc != Z_STREAM_END;) {
      if (ctx.canceled()) return base::fail(ctx.err());
      auto n = piece.readAt(off, in.data(), in.size());
      if (!n) return base::fail(n.error());
      if (*n == 0) break;
      off += *n;
      z.next_in = reinterpret_cast<Bytef*>(in.data());
      z.avail_in = static_cast<uInt>(*n);
      do {
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        rc = inflate(&z, Z_NO_FLUSH);
        // Z_BUF_ERROR is let through: it comes up when the last round filled the output exactly
        // and no input is left, and the next block goes on from there.
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return base::fail(corrupt(z));
        std::size_t produced = out.size() - z.avail_out;
        // Checked before the write, so the file does not grow past the limit. With a limit of
        // 1,000,000, three full blocks make 786,432 bytes; a fourth would make 1,048,576 and fails
        // with the file still at 786,432.
        if (temp->size() + produced > limit) {
          return base::fail(fmt::format("cms: decompressed data larger than {} bytes", limit));
        }
        if (auto e = temp->write(std::string_view(out.data(), produced))) return base::fail(e);
      } while (z.avail_out == 0 && rc != Z_STREAM_END);
    }
  }
  // zlib reports the end only after the stream's checksum has matched. Empty content leaves `rc`
  // at Z_OK and fails here as well.
  if (rc != Z_STREAM_END) return base::fail("cms: compressed data is cut short");
  return temp->blob();
}

}  // namespace as2
