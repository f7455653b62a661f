/*
 * Parses and writes the MIME structure of AS2 messages. readEntity reads a bounded header block
 * and leaves the body as a slice; the Content-Type found there gives, through parseHeaderValue,
 * the boundary with which splitMultipart cuts the body into further slices, and those can go to
 * readEntity again. In the other direction, formatHeaderValue, as2Name and newBoundary supply the
 * texts for new messages, with line ends removed from values. Limits on header size, field count
 * and part count bound what a message can make the reader do.
 */
#include "as2/mime.h"

#include <fmt/format.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "base/quote.h"

namespace as2 {
namespace {

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool isTokenChar(unsigned char c) {
  // The range test comes first because strchr would also find a NUL, the end of its own list.
  return c > 32 && c < 127 && !std::strchr("()<>@,;:\\\"/[]?=", c);
}

// Reads one parameter value at `s`: a quoted string (backslash escapes
// undone) or a token up to the next ";".
std::string readParamValue(std::string_view& s) {
  // On return `s` is empty or starts at a ";", which parseHeaderValue counts on when it drops one
  // character per turn.
  std::string out;
  if (!s.empty() && s.front() == '"') {
    s.remove_prefix(1);
    while (!s.empty() && s.front() != '"') {
      // The backslash goes and the character after it is kept, even a quote. A backslash that ends
      // the text stands for itself.
      if (s.front() == '\\' && s.size() > 1) s.remove_prefix(1);
      out += s.front();
      s.remove_prefix(1);
    }
    if (!s.empty()) s.remove_prefix(1);
    // Text between the closing quote and the next ";" is dropped.
    size_t semi = s.find(';');
    s.remove_prefix(semi == std::string_view::npos ? s.size() : semi);
    return out;
  }
  size_t semi = s.find(';');
  out = std::string(trim(s.substr(0, semi)));
  s.remove_prefix(semi == std::string_view::npos ? s.size() : semi);
  return out;
}

std::string withoutLineEnds(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c != '\r' && c != '\n') out += c;
  }
  return out;
}

}  // namespace

void Headers::add(std::string name, std::string value) {
  fields_.emplace_back(std::move(name), std::move(value));
}

void Headers::set(std::string_view name, std::string value) {
  std::erase_if(fields_, [&](const Field& f) { return sameName(f.first, name); });
  // The new field goes to the end, not to the place of the old one.
  fields_.emplace_back(std::string(name), std::move(value));
}

const std::string* Headers::find(std::string_view name) const {
  for (const Field& f : fields_) {
    // The pointer leads into fields_, so a later add or set may leave it dangling.
    if (sameName(f.first, name)) return &f.second;
  }
  return nullptr;
}

std::string Headers::get(std::string_view name) const {
  const std::string* v = find(name);
  return v ? *v : std::string();
}

std::string Headers::serialize() const {
  std::string out;
  for (const auto& [name, value] : fields_) {
    out += withoutLineEnds(name);
    out += ": ";
    out += withoutLineEnds(value);
    out += "\r\n";
  }
  return out;
}

std::string HeaderValue::param(std::string_view name) const {
  for (const auto& [n, v] : params) {
    // An exact comparison: parseHeaderValue stores names in lower case, so callers must ask in
    // lower case. Of repeated parameters the first counts.
    if (n == name) return v;
  }
  return {};
}

HeaderValue parseHeaderValue(std::string_view text) {
  HeaderValue hv;
  size_t semi = text.find(';');
  hv.value = lower(trim(text.substr(0, semi)));
  if (semi == std::string_view::npos) return hv;
  // Each turn starts at a ";". From `multipart/signed; micalg=SHA1; boundary="a;b"` come micalg
  // "SHA1", its case kept, and boundary "a;b", whose inner ";" the quotes protect.
  std::string_view rest = text.substr(semi);
  while (!rest.empty()) {
    rest.remove_prefix(1);  // the ";"
    rest = trim(rest);
    size_t eq = rest.find('=');
    size_t next = rest.find(';');
    // There is no "=" before the next ";", so this piece is skipped, as "flag" is in "; flag;
    // a=b".
    if (eq == std::string_view::npos || (next != std::string_view::npos && next < eq)) {
      rest.remove_prefix(next == std::string_view::npos ? rest.size() : next);
      continue;
    }
    std::string name = lower(trim(rest.substr(0, eq)));
    rest.remove_prefix(eq + 1);
    rest = trim(rest);
    std::string value = readParamValue(rest);
    if (!name.empty()) hv.params.emplace_back(std::move(name), std::move(value));
  }
  return hv;
}

std::string formatHeaderValue(std::string_view value,
                              const std::vector<std::pair<std::string, std::string>>& params) {
  std::string out = withoutLineEnds(value);
  for (const auto& [name, raw] : params) {
    std::string v = withoutLineEnds(raw);
    // An empty value is no token and is written as "". The boundaries of newBoundary contain "="
    // and are therefore quoted as well.
    bool token = !v.empty() &&
                 std::all_of(v.begin(), v.end(), [](unsigned char c) { return isTokenChar(c); });
    out += "; " + name + "=";
    if (token) {
      out += v;
      continue;
    }
    out += '"';
    for (char c : v) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out;
}

base::Result<Entity> readEntity(const Blob& blob, const MimeLimits& limits) {
  // Reads just the start of the blob, however large its body is. The two bytes beyond the limit
  // let the size check after the loop see a block that slightly exceeds it.
  auto head = blob.slice(0, limits.headerBytes + 2).str(limits.headerBytes + 2);
  if (!head) return base::fail(head.error());
  std::vector<Headers::Field> fields;
  std::string_view s = *head;
  size_t pos = 0;
  while (true) {
    size_t nl = s.find('\n', pos);
    if (nl == std::string_view::npos) {
      // The text read has run out before an empty line: either the limit cut it off or the blob
      // itself ends there.
      if (blob.size() > limits.headerBytes) {
        return base::fail(
            fmt::format("mime: header block larger than {} bytes", limits.headerBytes));
      }
      return base::fail("mime: header block not ended by an empty line");
    }
    std::string_view line = s.substr(pos, nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = nl + 1;
    if (line.empty()) break;
    // A line that starts with a blank continues the field before it; the fold becomes one blank,
    // so "a: b" followed by " c" gives "b c".
    if (line.front() == ' ' || line.front() == '\t') {
      if (fields.empty()) return base::fail("mime: malformed header line");
      fields.back().second += ' ';
      fields.back().second += trim(line);
      continue;
    }
    size_t colon = line.find(':');
    // A line without a colon gets an empty name and fails below, so the value is later taken after
    // a colon that exists.
    std::string_view name = colon == std::string_view::npos ? "" : trim(line.substr(0, colon));
    if (name.empty() ||
        !std::all_of(name.begin(), name.end(), [](unsigned char c) { return c > 32 && c < 127; })) {
      return base::fail(
          fmt::format("mime: malformed header line {}", base::quoted(line.substr(0, 80))));
    }
    // Checked before adding, so exactly headerFields fields are still accepted. Continuation lines
    // do not count, but headerBytes bounds them.
    if (fields.size() == limits.headerFields) {
      return base::fail(fmt::format("mime: more than {} header fields", limits.headerFields));
    }
    fields.emplace_back(std::string(name), std::string(trim(line.substr(colon + 1))));
  }
  // pos now lies behind the empty line, so the limit includes that line.
  if (pos > limits.headerBytes) {
    return base::fail(fmt::format("mime: header block larger than {} bytes", limits.headerBytes));
  }
  Entity e;
  for (auto& [name, value] : fields) e.headers.add(std::move(name), std::move(value));
  e.body = blob.slice(pos);
  e.whole = blob;
  return e;
}

Entity entityOf(Headers headers, Blob body) {
  Entity e;
  e.headers = std::move(headers);
  e.body = std::move(body);
  return e;
}

base::Result<std::vector<Blob>> splitMultipart(const Blob& body, std::string_view boundary,
                                               const MimeLimits& limits) {
  // The length limit also keeps the overlap between two chunks far smaller than a chunk.
  if (boundary.empty() || boundary.size() > 200) {
    return base::fail("mime: multipart without a usable boundary");
  }
  // Starting with the line feed restricts matches to the start of a line; a CR before it is
  // optional and handled in take.
  const std::string needle = "\n--" + std::string(boundary);
  constexpr size_t kChunk = 1 << 20;
  std::string buf;
  std::vector<Blob> parts;
  std::uint64_t partStart = 0;
  bool open = false;  // a delimiter was seen and its part is being read

  // Looks at a candidate delimiter whose "--" starts at `at`: returns 1 for a
  // delimiter line (and where the next part starts), 2 for the closing one,
  // 0 when the boundary text only starts a longer line.
  auto classify = [&](std::uint64_t at, std::uint64_t* next) -> base::Result<int> {
    // The first byte after the boundary text.
    std::uint64_t p = at + 2 + boundary.size();
    char tail[2];
    auto n = body.readAt(p, tail, 2);
    if (!n) return base::fail(n.error());
    // What follows the closing "--" is not looked at.
    if (*n == 2 && tail[0] == '-' && tail[1] == '-') return 2;
    while (true) {
      char c;
      auto got = body.readAt(p, &c, 1);
      if (!got) return base::fail(got.error());
      // The body ends before the delimiter line does, so this is not taken as a delimiter.
      if (*got == 0) return 0;
      // Blanks after the boundary are allowed as padding, and the CR of the line end passes the
      // same way.
      if (c == ' ' || c == '\t' || c == '\r') {
        ++p;
        continue;
      }
      if (c != '\n') return 0;
      *next = p + 1;
      return 1;
    }
  };

  // The delimiter at `at` ends the open part (before the line end ahead of
  // it) and opens the next.
  auto take = [&](std::uint64_t at) -> base::Result<bool> {
    // With boundary "b" and body "--b\r\nhi\r\n--b--", the first delimiter sets partStart to 5.
    // The second is at 9: end becomes 8, the line feed, then 7 because of the CR, and the part is
    // the two bytes "hi".
    std::uint64_t next = 0;
    auto kind = classify(at, &next);
    if (!kind) return base::fail(kind.error());
    // The boundary text merely begins a longer line, which stays content of the open part.
    if (*kind == 0) return false;
    if (open) {
      std::uint64_t end = at == 0 ? 0 : at - 1;
      char cr = 0;
      if (end > partStart) {
        auto n = body.readAt(end - 1, &cr, 1);
        if (!n) return base::fail(n.error());
        if (cr == '\r') --end;
      }
      if (parts.size() == limits.parts) {
        return base::fail(fmt::format("mime: more than {} parts", limits.parts));
      }
      parts.push_back(body.slice(partStart, end - partStart));
    }
    if (*kind == 2) {
      open = false;
      return true;
    }
    open = true;
    partStart = next;
    return false;
  };

  // A delimiter may open the body without a line end before it.
  std::string first(needle.size() - 1, '\0');
  // Compares the start of the body with the delimiter less its line feed, since the search below
  // needs that line feed to match.
  auto firstRead = body.readAt(0, first.data(), first.size());
  if (!firstRead) return base::fail(firstRead.error());
  if (*firstRead == first.size() && first == needle.substr(1)) {
    auto done = take(0);
    if (!done) return base::fail(done.error());
  }
  std::uint64_t base = 0;
  while (base < body.size()) {
    buf.resize(kChunk);
    auto n = body.readAt(base, buf.data(), buf.size());
    if (!n) return base::fail(n.error());
    buf.resize(*n);
    size_t from = 0;
    while (true) {
      size_t hit = std::string_view(buf).find(needle, from);
      if (hit == std::string_view::npos) break;
      // The match begins at the line feed, so the "--" is one byte further on.
      auto done = take(base + hit + 1);
      if (!done) return base::fail(done.error());
      // The closing delimiter was found; what follows it is not read.
      if (*done) return parts;
      // Moves on by one byte only, since the line feed that ends this delimiter line may begin the
      // next delimiter.
      from = hit + 1;
    }
    if (base + buf.size() >= body.size()) break;
    // The last bytes are read again, one fewer than the needle has, so a delimiter split between
    // two chunks is found whole and none is found twice. A boundary of 7 characters makes a needle
    // of 10, and the second chunk starts at 1048576 - 9 = 1048567.
    base += buf.size() - (needle.size() - 1);
  }
  // Tells a boundary that never occurred from a body that was cut off after it began.
  if (parts.empty() && !open) {
    return base::fail(fmt::format("mime: boundary {} not found", base::quoted(boundary)));
  }
  return base::fail("mime: multipart body ends without its closing boundary");
}

HeaderValue contentType(const Headers& headers) {
  const std::string* ct = headers.find("Content-Type");
  return parseHeaderValue(ct ? std::string_view(*ct) : std::string_view("text/plain"));
}

std::string as2Name(std::string_view id) {
  std::string plain = withoutLineEnds(id);
  // My Co becomes "My Co" in quotes, and A"B becomes "A\"B"; as2ID undoes both.
  if (plain.find_first_of(" \t\"\\") == std::string::npos) return plain;
  std::string out = "\"";
  for (char c : plain) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string as2ID(std::string_view value) {
  value = trim(value);
  // An unquoted value, or a lone quote, is returned as it is, less the blanks around it.
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::string(value);
  std::string out;
  for (std::size_t i = 1; i + 1 < value.size(); ++i) {
    // The bound keeps the closing quote from being taken as an escaped character; a backslash
    // right before it is kept as content.
    if (value[i] == '\\' && i + 2 < value.size()) ++i;
    out += value[i];
  }
  return out;
}

std::string newBoundary() {
  std::random_device random;
  // The "=_" cannot occur in base64 or quoted-printable text. Four draws of eight hex digits make
  // 43 characters in all, well under the 200 that splitMultipart accepts.
  std::string out = "----=_vemo_";
  for (int i = 0; i < 4; ++i) out += fmt::format("{:08x}", random());
  return out;
}

}  // namespace as2
