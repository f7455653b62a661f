// The process-wide cache of transaction set definitions and their loader.
#include "valid/metacache.h"

#include <fmt/format.h>

#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "valid/errors.h"
#include "validstd/standard.h"

namespace valid {
namespace {

struct Cache {
  std::mutex mu;
  std::optional<std::string> stdDir;
  std::map<std::string, std::shared_ptr<const TransactionPlan>> byKey;
};

Cache& cache() {
  static Cache c;
  return c;
}

// What a load found: definitions, none (the database did not open), or an error.
struct LoadOutcome {
  std::shared_ptr<const TransactionPlan> plan;
  base::Error err;
};

LoadOutcome loadFromDatabase(const std::string& dir, const std::string& release, int tsNum) {
  auto standard = validstd::OpenStandard(dir, "x12", release);
  if (!standard) return {};
  auto md = std::make_shared<validstd::Metadata>();
  base::Error err = standard->FetchMetadata(std::to_string(tsNum), *md);
  base::ignoreError(standard->Close(), "a read-only database; the fetch decided the outcome");
  if (err) return {nullptr, ErrTransMissingInDB};
  return {std::make_shared<const TransactionPlan>(std::move(md)), {}};
}

TransactionMeta handOut(std::shared_ptr<const TransactionPlan> plan) {
  return {std::shared_ptr<const validstd::Metadata>(plan, &plan->metadata()), std::move(plan)};
}

}  // namespace

std::string StdDir() {
  Cache& c = cache();
  std::lock_guard lock(c.mu);
  if (!c.stdDir) {
    auto dir = validstd::DefaultStandardsDir();
    c.stdDir = dir ? *dir : std::string(".");
  }
  return *c.stdDir;
}

void SetStdDir(std::string dir) {
  Cache& c = cache();
  std::lock_guard lock(c.mu);
  c.stdDir = std::move(dir);
}

std::string metadataKey(const std::string& release, int tsNum) {
  return fmt::format("{}_{}", release, tsNum);
}

base::Result<TransactionMeta> LoadMetadata(const std::string& release, int tsNum,
                                           const base::Context& ctx) {
  std::string key = metadataKey(release, tsNum);
  Cache& c = cache();
  {
    std::lock_guard lock(c.mu);
    if (auto it = c.byKey.find(key); it != c.byKey.end()) return handOut(it->second);
  }
  // The load runs on a thread of its own so that a stop is noticed at once;
  // an abandoned load finishes in the background and is discarded.
  auto promise = std::make_shared<std::promise<LoadOutcome>>();
  std::future<LoadOutcome> done = promise->get_future();
  std::thread([promise, dir = StdDir(), release, tsNum] {
    promise->set_value(loadFromDatabase(dir, release, tsNum));
  }).detach();
  while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
    if (ctx.cancelled()) return base::fail(ErrInterrupt);
  }
  LoadOutcome outcome = done.get();
  if (outcome.err) return base::fail(outcome.err);
  if (!outcome.plan) return TransactionMeta{};
  // Runs that loaded the same key at the same time all take the one that
  // was cached first, so that the same key always means the same
  // definitions (a runner keeps views into them from one set to the next).
  std::lock_guard lock(c.mu);
  return handOut(c.byKey.emplace(key, std::move(outcome.plan)).first->second);
}

}  // namespace valid
