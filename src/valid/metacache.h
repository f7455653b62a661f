#pragma once

#include <memory>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "valid/plan.h"
#include "validstd/metadata.h"

namespace valid {

/// The definitions of one transaction set shared by every run, and their
/// arrangement for checking; each caller keeps repeat counters of its own.
struct TransactionMeta {
  std::shared_ptr<const validstd::Metadata> defs;
  std::shared_ptr<const TransactionPlan> plan;
};

/// The cache key of a transaction set of a release ("4010_850"); a runner
/// that moves on to a set with the same key keeps its position.
std::string metadataKey(const std::string& release, int tsNum);

/// The definitions of a transaction set of a release, from the process-wide
/// cache or loaded from its standards database; no definitions and no error
/// when the database cannot be opened. Every caller of one key gets the same
/// definitions. A canceled `ctx` ends the wait for a load with ErrInterrupt.
[[nodiscard]] base::Result<TransactionMeta> LoadMetadata(const std::string& release, int tsNum,
                                                         const base::Context& ctx);

/// The folder of the standards databases; the running program's folder
/// unless set.
std::string StdDir();
/// Points the metadata loader at another folder of standards databases.
void setStdDir(std::string dir);

}  // namespace valid
