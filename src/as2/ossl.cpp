// OpenSSL helpers of the AS2 module: error texts, the BIOs over pieces and
// file descriptors, and the digests of MIC algorithm names.
#include "as2/internal/ossl.h"

#include <fmt/format.h>
#include <openssl/err.h>
#include <strings.h>

#include <mutex>

namespace as2::internal {
namespace {

// The read position is a piece and an offset within it. The failure is shared with the
// PiecesSource that piecesBio returns, because a BIO callback can hand back only a status and the
// caller needs the real error.
struct PiecesState {
  Pieces pieces;
  std::size_t index = 0;
  std::uint64_t offset = 0;
  base::Context ctx;
  std::shared_ptr<base::Error> failure;
};

int piecesRead(BIO* bio, char* out, std::size_t len, std::size_t* got) {
  auto* st = static_cast<PiecesState*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  *got = 0;
  if (st->ctx.canceled()) {
    *st->failure = st->ctx.err();
    return -1;
  }
  while (*got < len && st->index < st->pieces.size()) {
    auto n = st->pieces[st->index].readAt(st->offset, out + *got, len - *got);
    if (!n) {
      *st->failure = n.error();
      return -1;
    }
    // Zero bytes means that this piece is used up or was empty: go on at the start of the next, so
    // that one read can span several pieces.
    if (*n == 0) {
      ++st->index;
      st->offset = 0;
      continue;
    }
    *got += *n;
    st->offset += *n;
  }
  return *got > 0 ? 1 : 0;
}

long piecesCtrl(BIO* bio, int cmd, long, void*) {
  auto* st = static_cast<PiecesState*>(BIO_get_data(bio));
  switch (cmd) {
    // The end shows only after a read has run past the last piece: once 10 bytes are read from a
    // single 10-byte piece, index is still 0 and this answers no.
    case BIO_CTRL_EOF:
      return st->index >= st->pieces.size() ? 1 : 0;
    case BIO_CTRL_FLUSH:
      return 1;
    default:
      return 0;
  }
}

int piecesDestroy(BIO* bio) {
  delete static_cast<PiecesState*>(BIO_get_data(bio));
  BIO_set_data(bio, nullptr);
  return 1;
}

BIO_METHOD* piecesMethod() {
  // Built once, on first use; a thread that arrives meanwhile waits for the static to be ready.
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "as2 pieces");
    BIO_meth_set_read_ex(m, piecesRead);
    BIO_meth_set_ctrl(m, piecesCtrl);
    BIO_meth_set_destroy(m, piecesDestroy);
    return m;
  }();
  return method;
}

}  // namespace

base::Error sslError(std::string_view what) {
  unsigned long code = ERR_peek_last_error();
  // Empties this thread's whole queue, so that an old error is not reported for a later failure.
  ERR_clear_error();
  if (code == 0) return base::Error(std::string(what));
  const char* reason = ERR_reason_error_string(code);
  return base::Error(fmt::format("{}: {}", what, reason ? reason : "unknown OpenSSL error"));
}

PiecesSource piecesBio(Pieces pieces, const base::Context& ctx) {
  PiecesSource src;
  src.failure = std::make_shared<base::Error>();
  src.bio.reset(BIO_new(piecesMethod()));
  auto* st = new PiecesState{std::move(pieces), 0, 0, ctx, src.failure};
  BIO_set_data(src.bio.get(), st);
  // OpenSSL refuses to read from a BIO that is not marked as initialised.
  BIO_set_init(src.bio.get(), 1);
  return src;
}

// BIO_NOCLOSE leaves the descriptor open when the BIO is freed, so closing it stays with the
// caller.
BioPtr fdWriteBio(int fd) { return BioPtr(BIO_new_fd(fd, BIO_NOCLOSE)); }

// Hyphens, spaces and case do not count: "SHA-256" is compared as "sha256". An unknown name gives
// nullptr.
const EVP_MD* digestOf(std::string_view micalg) {
  std::string name;
  for (char c : micalg) {
    if (c != '-' && c != ' ')
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (name == "sha256") return EVP_sha256();
  if (name == "sha1") return EVP_sha1();
  if (name == "sha384") return EVP_sha384();
  if (name == "sha512") return EVP_sha512();
  return nullptr;
}

std::string micalgName(const EVP_MD* md) {
  switch (EVP_MD_get_type(md)) {
    case NID_sha1:
      return "sha-1";
    case NID_sha384:
      return "sha-384";
    case NID_sha512:
      return "sha-512";
    default:
      return "sha-256";
  }
}

}  // namespace as2::internal
