/*
 * Keeps the AS2 state as small files in the folders "received", "pending" and "receipts" under
 * "state", each named by the hash of its key. A Store holds just the root path, so separate
 * objects and processes share records through the file system. For our own messages addPending
 * comes first, putReceipt and receiptFor pass the receipt on, and Done removes both files.
 */
#include "as2/store.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/sha.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "base/atomicfile.h"
#include "fsglob/path.h"

namespace as2 {
namespace {

namespace fs = std::filesystem;

constexpr auto kWeek = std::chrono::hours(24 * 7);
// A partner that sends a message again does so within days; records of
// received messages are kept for three months, and looked over once a day.
constexpr auto kReceivedKept = std::chrono::hours(24 * 90);
constexpr auto kReceivedSweep = std::chrono::hours(24);

// An existing folder is no error, so writers call this before each write.
base::Error makeFolder(const std::string& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return base::Error(fmt::format("create {}: {}", path, ec.message()));
  return {};
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The partner is part of the key because two partners may use the same message id. The newline
// keeps "ab" with "c" apart from "a" with "bc".
std::string pairKey(const std::string& partnerID, const std::string& messageId) {
  return partnerID + "\n" + messageId;
}

}  // namespace

// Gives 64 characters whatever the text, so ids with slashes or of great length still make valid
// file names.
std::string hashName(const std::string& text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  std::string out;
  for (unsigned char c : digest) out += fmt::format("{:02x}", c);
  return out;
}

Store::Store(const std::string& as2Folder) : root_(fsglob::join(as2Folder, "state")) {}

std::string Store::file(const char* kind, const std::string& key) const {
  return fsglob::join(fsglob::join(root_, kind), hashName(key));
}

bool Store::wasReceived(const std::string& partnerID, const std::string& messageId) const {
  return exists(file("received", pairKey(partnerID, messageId)));
}

base::Error Store::markReceived(const std::string& partnerID, const std::string& messageId,
                                const std::string& stored) {
  if (auto e = makeFolder(fsglob::join(root_, "received"))) return e;
  // Shared by all threads of the process; 0 means no sweep yet. When several threads find one due,
  // the exchange lets a single one do it.
  static std::atomic<std::int64_t> lastSweep{0};
  auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  auto last = lastSweep.load();
  if ((last == 0 || now - last > std::chrono::steady_clock::duration(kReceivedSweep).count()) &&
      lastSweep.compare_exchange_strong(last, now)) {
    sweep("received", kReceivedKept);
  }
  // wasReceived tests only that the file exists; it does not read these lines.
  return base::writeFileAtomic(file("received", pairKey(partnerID, messageId)),
                               fmt::format("{}\n{}\n{}\n", partnerID, messageId, stored), 0644);
}

base::Error Store::addPending(const std::string& partnerID, const std::string& messageId) {
  if (auto e = makeFolder(fsglob::join(root_, "pending"))) return e;
  sweep("pending", kWeek);
  sweep("receipts", kWeek);
  return base::writeFileAtomic(file("pending", messageId), partnerID + "\n", 0644);
}

// The record is found by message id alone, so its content must match the partner exactly: a
// message waiting for one partner is not pending for another.
bool Store::isPending(const std::string& partnerID, const std::string& messageId) const {
  auto blob = Blob::open(file("pending", messageId));
  if (!blob) return false;
  auto text = blob->str(4096);
  return text && *text == partnerID + "\n";
}

base::Error Store::putReceipt(const std::string& messageId, const Headers& headers,
                              const Blob& body) {
  if (auto e = makeFolder(fsglob::join(root_, "receipts"))) return e;
  base::AtomicFile out;
  if (auto e = out.open(file("receipts", messageId), 0644)) return e;
  // The blank line ends the header fields. It has to be written before the body, which copyTo
  // appends straight to the descriptor.
  if (auto e = out.write(headers.serialize() + "\r\n")) return e;
  if (auto e = copyTo(body, out.fd())) return e;
  return out.commit();
}

base::Result<std::optional<Blob>> Store::receiptFor(const std::string& messageId) const {
  std::string path = file("receipts", messageId);
  // No receipt yet is a normal answer, not an error, so a caller can keep polling.
  if (!exists(path)) return std::optional<Blob>();
  auto blob = Blob::open(path);
  if (!blob) return base::fail(blob.error());
  return std::optional<Blob>(std::move(*blob));
}

void Store::Done(const std::string& messageId) {
  ::unlink(file("pending", messageId).c_str());
  ::unlink(file("receipts", messageId).c_str());
}

void Store::sweep(const char* kind, std::chrono::hours age) const {
  std::error_code ec;
  auto cutoff = fs::file_time_type::clock::now() - age;
  for (const auto& entry : fs::directory_iterator(fsglob::join(root_, kind), ec)) {
    // An unreadable time comes back as the earliest possible one and would look expired; the test
    // of timeErr keeps such a file.
    std::error_code timeErr;
    if (entry.last_write_time(timeErr) < cutoff && !timeErr) fs::remove(entry.path(), timeErr);
  }
}

}  // namespace as2
