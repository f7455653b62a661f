/*
 * Builds identifiers from a time in 100-nanosecond ticks, a process-wide sequence and six random
 * bytes, and prints them as text. `New` is `FromTime` applied to the current time.
 */
#include "uuid/uuid.h"

#include <openssl/rand.h>

#include <atomic>
#include <stdexcept>

namespace uuid {
namespace {

// Days from 1582-10-15 (start of the Gregorian calendar) to 1970-01-01.
constexpr std::int64_t kGregorianToUnixDays = 141427;
constexpr std::int64_t kSecondsPerDay = 86400;

// Atomic, so that concurrent calls draw different numbers. Only the low 14 bits reach the
// identifier, so they repeat after 16384 calls.
std::atomic<std::uint32_t> clockSequence{0};

}  // namespace

UUID FromTime(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  auto sinceEpoch = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  std::int64_t secs = sinceEpoch / 1'000'000'000;
  std::int64_t nanos = sinceEpoch % 1'000'000'000;
  // Division truncates toward zero, so times before 1970 need a borrow: -1 ns becomes second -1
  // plus 999,999,999 ns.
  if (nanos < 0) {
    nanos += 1'000'000'000;
    secs -= 1;
  }
  auto ticks = static_cast<std::uint64_t>(
      (secs + kGregorianToUnixDays * kSecondsPerDay) * 10'000'000 + nanos / 100);
  std::uint32_t seq = clockSequence.fetch_add(1) + 1;

  UUID u;
  auto& b = u.bytes;
  // The low 32 bits of the tick count come first, so identifiers do not sort by time.
  b[0] = static_cast<std::uint8_t>(ticks >> 24);
  b[1] = static_cast<std::uint8_t>(ticks >> 16);
  b[2] = static_cast<std::uint8_t>(ticks >> 8);
  b[3] = static_cast<std::uint8_t>(ticks);
  b[4] = static_cast<std::uint8_t>(ticks >> 40);
  b[5] = static_cast<std::uint8_t>(ticks >> 32);
  // The high four bits hold version 1, leaving room for 60 bits of ticks.
  b[6] = static_cast<std::uint8_t>(0x10 | ((ticks >> 56) & 0x0f));
  b[7] = static_cast<std::uint8_t>(ticks >> 48);
  // The top two bits are the variant, binary 10; six bits of the sequence fit beside them.
  b[8] = static_cast<std::uint8_t>(0x80 | ((seq >> 8) & 0x3f));
  b[9] = static_cast<std::uint8_t>(seq);
  // Fills bytes 10 to 15; a failure throws rather than returning an identifier whose last bytes
  // are still zero.
  if (RAND_bytes(b.data() + 10, 6) != 1) {
    throw std::runtime_error("uuid: secure random source failed");
  }
  return u;
}

UUID New() { return FromTime(std::chrono::system_clock::now()); }

std::string UUID::String() const {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens go before bytes 4, 6, 8 and 10, which makes 32 digits plus 4, the 36 reserved.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[bytes[i] >> 4];
    out += hex[bytes[i] & 0x0f];
  }
  return out;
}

}  // namespace uuid
