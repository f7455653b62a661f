/*
 * Posts one request through libcurl and collects the reply in memory. post sets up a handle whose
 * callbacks share one Exchange on its stack: readBody feeds the body pieces, writeReply and
 * headerLine gather the reply, and progress ends the transfer when the context is canceled. A
 * callback can only tell libcurl to stop, so readBody and writeReply leave the cause in the
 * Exchange, where post looks before it turns to libcurl's own result code.
 */
#include "as2/http.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace as2 {
namespace {

struct Exchange {
  const base::Context* ctx;
  const Pieces* body;
  std::size_t piece = 0;
  std::uint64_t offset = 0;
  base::Error readError;
  std::size_t maxReply;
  bool tooLarge = false;
  std::string reply;
  Headers headers;
};

// Returning 0 tells libcurl that the body is complete, so the end of a piece, or an empty one,
// moves on to the next instead. Pieces of 5 and 3 bytes give 5, 3, then 0.
std::size_t readBody(char* out, std::size_t size, std::size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  std::size_t want = size * count;
  while (ex->piece < ex->body->size()) {
    auto n = (*ex->body)[ex->piece].readAt(ex->offset, out, want);
    if (!n) {
      ex->readError = n.error();
      return CURL_READFUNC_ABORT;
    }
    if (*n > 0) {
      ex->offset += *n;
      return *n;
    }
    ++ex->piece;
    ex->offset = 0;
  }
  return 0;
}

std::size_t writeReply(char* data, std::size_t size, std::size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  std::size_t n = size * count;
  // Returning less than n makes libcurl fail the transfer; the flag tells post why. A reply of
  // exactly maxReply bytes still fits.
  if (ex->reply.size() + n > ex->maxReply) {
    ex->tooLarge = true;
    return 0;
  }
  ex->reply.append(data, n);
  return n;
}

// Header lines of the final reply: an interim "100 Continue" or a redirect
// starts the list afresh.
std::size_t headerLine(char* data, std::size_t size, std::size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  // libcurl passes one whole line per call, not closed by a NUL. The blank line after the headers
  // has no colon and adds nothing.
  std::string_view line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    ex->headers = Headers();
  } else if (std::size_t colon = line.find(':'); colon != std::string_view::npos) {
    auto value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() &&
           (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) {
      value.remove_suffix(1);
    }
    ex->headers.add(std::string(line.substr(0, colon)), std::string(value));
  }
  return size * count;
}

// libcurl calls this also while no bytes move, and a nonzero result aborts the transfer.
int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Exchange*>(user)->ctx->canceled() ? 1 : 0;
}

struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct EasyFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

}  // namespace

base::Result<HttpResponse> post(const base::Context& ctx, const HttpRequest& request,
                                const HttpLimits& limits) {
  static std::once_flag init;
  // Global setup runs once, before the first handle, even with several threads posting.
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (ctx.canceled()) return base::fail(ctx.err());
  std::unique_ptr<CURL, EasyFree> curl(curl_easy_init());
  if (!curl) return base::fail("as2: cannot start an HTTP exchange");
  Exchange ex{&ctx, &request.body, 0, 0, {}, limits.maxReply, false, {}, {}};
  std::unique_ptr<curl_slist, SlistFree> list;
  for (const auto& [name, value] : request.headers.fields()) {
    Headers one;
    one.add(name, value);
    std::string line = one.serialize();  // without line ends inside
    // Drops the closing CR LF, since libcurl ends each header line itself.
    line.resize(line.size() - 2);
    list.reset(curl_slist_append(list.release(), line.c_str()));
  }
  // No "Expect: 100-continue": the body follows the request at once.
  list.reset(curl_slist_append(list.release(), "Expect:"));
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  // Other schemes that libcurl knows, such as file, are refused.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  // The size is announced up front, so readBody has to deliver exactly this many bytes.
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                   static_cast<curl_off_t>(totalSize(request.body)));
  curl_easy_setopt(c, CURLOPT_READFUNCTION, readBody);
  curl_easy_setopt(c, CURLOPT_READDATA, &ex);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writeReply);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &ex);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, headerLine);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
  // Without this libcurl would not call progress, and a cancellation would go unnoticed during the
  // transfer.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &ex);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
  // Less than 1 byte per second throughout the idle time ends the exchange. libcurl counts whole
  // seconds here and takes 0 as no check: 60,000 ms become 60, 500 ms become 1.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME,
                   static_cast<long>(std::max<std::int64_t>(1, limits.idle.count() / 1000)));
  if (const char* ca = std::getenv("SSL_CERT_FILE"); ca && *ca)
    curl_easy_setopt(c, CURLOPT_CAINFO, ca);
  CURLcode rc = curl_easy_perform(c);
  // Cancellation, a failed read and an oversized reply can all surface as a libcurl error, so they
  // are checked before rc to report the real cause.
  if (ctx.canceled()) return base::fail(ctx.err());
  if (ex.readError) return base::fail(ex.readError);
  if (ex.tooLarge) {
    return base::fail(
        fmt::format("as2: post {}: reply larger than {} bytes", request.url, limits.maxReply));
  }
  if (rc != CURLE_OK) {
    return base::fail(fmt::format("as2: post {}: {}", request.url, curl_easy_strerror(rc)));
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  HttpResponse out;
  out.status = static_cast<int>(status);
  out.headers = std::move(ex.headers);
  out.body = Blob::fromString(std::move(ex.reply));
  return out;
}

}  // namespace as2
