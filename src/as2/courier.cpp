/*
 * Keeps receipts as JSON files in an outbox folder and posts them until they are accepted or out
 * of retries. enqueue writes a file and sets a flag; the loop in Run goes through the folder with
 * deliverDue, which reads and posts what is due, then removes or rewrites the entry. The files
 * hold the attempt count and due time, so both survive a restart. The mutex guards only the flag,
 * not the folder.
 */
#include "as2/courier.h"

#include <fmt/format.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "as2/encoding.h"
#include "as2/jsonfile.h"
#include "as2/store.h"
#include "base/atomicfile.h"
#include "base/proclog.h"
#include "fsglob/path.h"

namespace as2 {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Wall clock, not a steady one: due times are stored in files and must still mean the same after a
// restart.
std::int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The body goes in as base64 because JSON strings must be UTF-8, and the headers as an array of
// pairs, which keeps their order and repeated names.
Json toJson(const AsyncReceipt& r, int attempts, std::int64_t due) {
  Json headers = Json::array();
  for (const auto& [name, value] : r.headers.fields()) headers.push_back({name, value});
  return Json{{"URL", r.url},
              {"Headers", headers},
              {"Body", base64(r.body)},
              {"Attempts", attempts},
              {"Due", due}};
}

base::Result<AsyncReceipt> fromJson(const Json& j) {
  try {
    AsyncReceipt r;
    r.url = j.at("URL").get<std::string>();
    for (const auto& h : j.at("Headers"))
      r.headers.add(h.at(0).get<std::string>(), h.at(1).get<std::string>());
    base::Error e =
        decodeBase64(Blob::fromString(j.at("Body").get<std::string>()), [&](std::string_view d) {
          r.body += d;
          return base::Error();
        });
    if (e) return base::fail(e);
    return r;
  } catch (const Json::exception& ex) {
    return base::fail(fmt::format("as2: unreadable queued receipt: {}", ex.what()));
  }
}

}  // namespace

Courier::Courier(const std::string& folder)
    : outbox_(fsglob::join(fsglob::join(folder, "state"), "outbox")) {}

base::Error Courier::enqueue(const AsyncReceipt& receipt) {
  std::error_code ec;
  fs::create_directories(outbox_, ec);
  if (ec) return base::Error(fmt::format("create {}: {}", outbox_, ec.message()));
  // The name depends on URL and body alone, so queueing the same receipt again targets the same
  // file, with attempts back at zero.
  std::string name = hashName(receipt.url + "\n" + receipt.body) + ".json";
  if (auto e = saveJson(fsglob::join(outbox_, name), toJson(receipt, 0, nowSeconds()))) return e;
  {
    std::lock_guard lock(mu_);
    queued_ = true;
  }
  wake_.notify_all();
  return {};
}

int Courier::deliverDue(const base::Context& ctx) {
  int left = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(outbox_, ec)) {
    if (ctx.canceled()) break;
    std::string path = entry.path().string();
    if (!path.ends_with(".json")) continue;
    auto j = loadJson(path);
    if (!j) continue;
    auto receipt = fromJson(*j);
    if (!receipt) {
      base::plogf("as2: {} removed: {}", path, receipt.error().text());
      fs::remove(path, ec);
      continue;
    }
    int attempts = j->value("Attempts", 0);
    if (j->value("Due", std::int64_t{0}) > nowSeconds()) {
      ++left;
      continue;
    }
    auto reply =
        post(ctx, HttpRequest{receipt->url, receipt->headers, {Blob::fromString(receipt->body)}},
             limits);
    // A stop is not a failed attempt: the entry keeps its count and due time for the next run.
    if (ctx.canceled()) break;
    if (reply && reply->status >= 200 && reply->status <= 299) {
      fs::remove(path, ec);
      continue;
    }
    std::string why = reply ? fmt::format("HTTP status {}", reply->status) : reply.error().text();
    // With the nine default pauses, the first failed post finds attempts at 0 and waits
    // retries[0], 10 seconds; the tenth finds 9 and gives up.
    if (static_cast<std::size_t>(attempts) >= retries.size()) {
      base::plogf("as2: receipt to {} given up after {} attempts: {}", receipt->url, attempts + 1,
                  why);
      fs::remove(path, ec);
      continue;
    }
    base::plogf("as2: receipt to {} not delivered, tried again later: {}", receipt->url, why);
    ++left;
    std::int64_t due = nowSeconds() + retries[static_cast<std::size_t>(attempts)].count();
    base::ignoreError(saveJson(path, toJson(*receipt, attempts + 1, due)),
                      "an outbox entry that cannot be rewritten is tried again at once");
  }
  return left;
}

void Courier::Run(const base::Context& ctx) {
  while (!ctx.canceled()) {
    int left = deliverDue(ctx);
    std::unique_lock lock(mu_);
    // Entries that wait are looked at again every few seconds; a new one at once.
    auto pause = left > 0 ? std::chrono::seconds(5) : std::chrono::seconds(60);
    // enqueue saves the file before it sets the flag, so a receipt queued during deliverDue ends
    // this wait at once and the next pass finds it.
    wake_.wait_for(lock, ctx.token(), pause, [&] { return queued_; });
    queued_ = false;
  }
}

}  // namespace as2
