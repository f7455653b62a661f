/*
 * Loads and stores three counters as one JSON object. read and write take no lock themselves: a
 * caller holds the result of lock from read to write, and wraps a counter past the maximum before
 * making text of it.
 */
#include "base/controlnumbers.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "base/atomicfile.h"
#include "base/fd.h"
#include "base/json.h"
#include "base/quote.h"

namespace base {
namespace {

// The file's text; `missing` tells a file that is not there from one that
// cannot be read.
Result<std::string> readWhole(const std::string& path, bool& missing) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  // Only ENOENT counts as missing: read answers it with counters at 1, which after a permission
  // error would repeat numbers already used.
  missing = !fd && errno == ENOENT;
  if (!fd) return fail(pathError("open", path, errno));
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(pathError("read", path, errno));
    if (n == 0) return text;
    text.append(buf, static_cast<std::size_t>(n));
  }
}

// A counter's value: a JSON number that is a whole number in range, written
// without fraction or exponent, as the writers of the file write it.
bool counterValue(const json::Value& v, std::int64_t& out) {
  if (v.kind != json::Value::Number) return false;
  const char* end = v.text.data() + v.text.size();
  auto [ptr, ec] = std::from_chars(v.text.data(), end, out);
  // from_chars stops at the point of "1.5", so ptr differs from end and the text is refused. The
  // upper bound is one past the maximum because the counter that follows 99999999 is 100000000
  // until wrapControlNumber resets it.
  return ec == std::errc() && ptr == end && out >= 1 && out <= kMaxControlNumber + 1;
}

}  // namespace

// 42 gives "100000042". Eight digits are a minimum width, so 100000000 would give ten characters;
// wrap the counter first.
std::string controlNumberText(std::int64_t number) { return fmt::format("1{:08d}", number); }

bool wrapControlNumber(std::int64_t& counter) {
  if (counter <= kMaxControlNumber) return false;
  counter = 1;
  return true;
}

Result<FileLock> ControlNumberFile::lock(const Context& ctx) const {
  // The lock has a file of its own because write renames a new file over path_, and a lock on the
  // old one would not hold back those who open the new one.
  return FileLock::acquire(ctx, path_ + ".lock");
}

Result<ControlCounters> ControlNumberFile::read() const {
  ControlCounters counters{1, 1, 1};
  bool missing = false;
  auto text = readWhole(path_, missing);
  // Must come before the test of text, which holds an error for a missing file too.
  if (missing) return counters;
  if (!text) return fail(text.error());
  auto damaged = [&](std::string_view why) {
    return fail(fmt::format("control-number file {} is damaged: {}", path_, why));
  };
  json::Cursor cursor(*text);
  auto doc = cursor.value();
  if (!doc) return damaged(doc.error().text());
  if (base::Error e = cursor.expectEnd()) return damaged(e.text());
  if (doc->kind != json::Value::Object) return damaged("not a JSON object");
  // Members with other names are skipped, and the next write drops them.
  for (const json::Member& m : doc->members) {
    for (std::size_t i = 0; i < counters.size(); ++i) {
      if (m.first != layout_.names[i]) continue;
      if (!counterValue(m.second, counters[i])) {
        std::string shown = m.second.kind == json::Value::String ? quoted(m.second.text)
                            : m.second.kind == json::Value::Number
                                ? m.second.text
                                : std::string(m.second.kindName());
        return damaged(fmt::format("{} is {}, not a whole number from 1 to {}", quoted(m.first),
                                   shown, kMaxControlNumber + 1));
      }
    }
  }
  return counters;
}

Error ControlNumberFile::write(const ControlCounters& c) const {
  const auto& n = layout_.names;
  // The names go in as they are, so they must need no JSON escaping.
  std::string text =
      layout_.indented
          ? fmt::format("{{\n    \"{}\": {},\n    \"{}\": {},\n    \"{}\": {}\n}}\n", n[0], c[0],
                        n[1], c[1], n[2], c[2])
          : fmt::format("{{\"{}\":{},\"{}\":{},\"{}\":{}}}\n", n[0], c[0], n[1], c[1], n[2], c[2]);
  return writeFileAtomic(path_, text);
}

}  // namespace base
