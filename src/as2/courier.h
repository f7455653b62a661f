#pragma once

// Delivery of receipts that senders asked to get at their own address:
// each waits as a file in the outbox of the AS2 folder until it is
// delivered, and is tried again after failures (also after a restart).

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "as2/http.h"
#include "as2/receiver.h"
#include "base/context.h"
#include "base/error.h"

namespace as2 {

class Courier {
 public:
  explicit Courier(const std::string& folder);

  /// Puts a receipt into the outbox and wakes the delivery.
  [[nodiscard]] base::Error enqueue(const AsyncReceipt& receipt);

  /// Delivers the receipts that are due, then waits for the next one to
  /// fall due or to be queued, until `ctx` is canceled.
  void Run(const base::Context& ctx);

  /// Tries every receipt that is due once; returns how many are left.
  int deliverDue(const base::Context& ctx);

  /// The pauses after the first, second, ... failed attempt; after the
  /// last one the receipt is given up (a process-log line says so).
  std::vector<std::chrono::seconds> retries{
      std::chrono::seconds(10),   std::chrono::seconds(30),   std::chrono::seconds(60),
      std::chrono::seconds(300),  std::chrono::seconds(900),  std::chrono::seconds(1800),
      std::chrono::seconds(3600), std::chrono::seconds(7200), std::chrono::seconds(14400)};
  HttpLimits limits{std::chrono::milliseconds(10'000), std::chrono::milliseconds(60'000),
                    std::size_t{64} * 1024};

 private:
  std::string outbox_;
  std::mutex mu_;
  std::condition_variable_any wake_;
  bool queued_ = false;
};

}  // namespace as2
