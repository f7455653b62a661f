// The process-wide cache of transaction set definitions and their loader.
#include "valid/metacache.h"

#include <fmt/format.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "valid/errors.h"
#include "validstd/standard.h"

namespace valid {
namespace {

// What a load found: definitions, none (the database did not open), or an error.
struct LoadOutcome {
  std::shared_ptr<const TransactionPlan> plan;
  base::Error err;
};

// A load on its way, which every caller of its key waits for.
struct Load {
  bool done = false;
  LoadOutcome outcome;
};

struct Cache {
  std::mutex mu;
  /// Signalled whenever a load is done.
  std::condition_variable_any loaded;
  std::optional<std::string> stdDir;
  std::map<std::string, std::shared_ptr<const TransactionPlan>> byKey;
  std::map<std::string, std::shared_ptr<Load>> loading;
};

// Never destroyed: an abandoned load may finish while the process ends.
Cache& cache() {
  static Cache* c = new Cache;
  return *c;
}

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

// The standards folder, with c.mu held.
const std::string& stdDirOf(Cache& c) {
  if (!c.stdDir) {
    auto dir = validstd::defaultStandardsDir();
    c.stdDir = dir ? *dir : std::string(".");
  }
  return *c.stdDir;
}

}  // namespace

std::string StdDir() {
  Cache& c = cache();
  std::lock_guard lock(c.mu);
  return stdDirOf(c);
}

void setStdDir(std::string dir) {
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
  std::unique_lock lock(c.mu);
  if (auto it = c.byKey.find(key); it != c.byKey.end()) return handOut(it->second);
  std::shared_ptr<Load>& pending = c.loading[key];
  if (!pending) {
    // One load per key at a time, on a thread of its own so that a stop is
    // noticed at once; an abandoned load finishes in the background. A
    // failure is not kept: the next caller tries again.
    pending = std::make_shared<Load>();
    auto work = [&c, load = pending, dir = stdDirOf(c), release, tsNum, key] {
      LoadOutcome outcome = loadFromDatabase(dir, release, tsNum);
      {
        std::lock_guard done(c.mu);
        if (outcome.plan) c.byKey.emplace(key, outcome.plan);
        c.loading.erase(key);
        load->outcome = std::move(outcome);
        load->done = true;
      }
      c.loaded.notify_all();
    };
    try {
      std::thread(std::move(work)).detach();
    } catch (...) {
      c.loading.erase(key);
      throw;
    }
  }
  std::shared_ptr<Load> load = pending;
  if (!c.loaded.wait(lock, ctx.token(), [&] { return load->done; })) {
    return base::fail(ErrInterrupt);
  }
  if (load->outcome.err) return base::fail(load->outcome.err);
  if (!load->outcome.plan) return TransactionMeta{};
  // The cached definitions, which are the ones just loaded: the same key
  // always means the same definitions (a runner keeps views into them from
  // one set to the next).
  return handOut(c.byKey.at(key));
}

}  // namespace valid
