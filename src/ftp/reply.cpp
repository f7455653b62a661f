/*
 * Turns control-connection lines into replies, a verb and argument into command bytes, and the
 * texts of certain replies into values. ReplyReader::feed takes lines until it answers true, and
 * the text it collects has the form that parseFeatures, parseEPSV, parsePASV and parsePWD read.
 * Both port parsers go through portNumber to parseInt, and all number reading ends in parseNumber,
 * where bad syntax and overflow become errors. Apart from ReplyReader, no function here keeps
 * state between calls.
 */
#include "ftp/reply.h"

#include <fmt/format.h>

#include <charconv>
#include <limits>

namespace ftp {

const base::Error ErrBadReply("ftp: malformed reply");
const base::Error ErrReplyTooLong("ftp: reply too long");

namespace {

const base::Error ErrBadEPSV("Invalid EPSV response format");
const base::Error ErrBadPASV("Invalid PASV response format");
const base::Error ErrBadPWD("Unsuported PWD response format");

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The code of a line that starts with three digits, else -1.
int lineCode(std::string_view line) {
  if (line.size() < 3 || !isDigit(line[0]) || !isDigit(line[1]) || !isDigit(line[2])) return -1;
  return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

base::Error numberError(std::string_view s, std::errc ec) {
  return base::Error(
      fmt::format("parsing \"{}\": {}", s,
                  ec == std::errc::result_out_of_range ? "value out of range" : "invalid syntax"));
}

// Parses `digits` in `base`; errors quote the whole text `s`.
template <typename T>
base::Result<T> parseNumber(std::string_view s, std::string_view digits, int base) {
  T value{};
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  // from_chars stops without an error at the first byte it cannot use, so stopping short of the
  // end is made one here: "12a" gives 12 with `end` at the "a", and fails.
  if (ec == std::errc() && end != digits.data() + digits.size()) ec = std::errc::invalid_argument;
  if (digits.empty()) ec = std::errc::invalid_argument;
  if (ec != std::errc()) return base::fail(numberError(s, ec));
  return value;
}

// The range is checked before narrowing to 16 bits, where 65536 would turn into 0; parseInt also
// lets a minus sign through, hence the test below zero.
base::Result<std::uint16_t> portNumber(std::string_view s, std::uint64_t max) {
  auto n = parseInt(s);
  if (!n) return base::fail(n.error());
  if (*n < 0 || static_cast<std::uint64_t>(*n) > max) {
    return base::fail(numberError(s, std::errc::result_out_of_range));
  }
  return static_cast<std::uint16_t>(*n);
}

}  // namespace

base::Error Reply::asError() const { return base::Error(fmt::format("{:03d} {}", code, text)); }

// The first line fixes the code, and only a line with that same code followed by a blank or
// nothing ends a multi-line reply. "211-Features", " UTF8", "211 End" give the text "Features\n
// UTF8\nEnd". started_ is not reset, so a reader serves one reply.
base::Result<bool> ReplyReader::feed(std::string_view line) {
  int code = lineCode(line);
  if (!started_) {
    bool multi = line.size() > 3 && line[3] == '-';
    if (code < 0 || (line.size() > 3 && line[3] != ' ' && !multi)) return base::fail(ErrBadReply);
    reply_.code = code;
    reply_.text = line.size() > 4 ? std::string(line.substr(4)) : std::string();
    started_ = true;
    return !multi;
  }
  // The added 1 counts the LF that joins the line to the text.
  if (reply_.text.size() + line.size() + 1 > maxBytes_) return base::fail(ErrReplyTooLong);
  bool last = code == reply_.code && (line.size() == 3 || line[3] == ' ');
  reply_.text += '\n';
  // A closing line may be the bare code; substr(4) on its three bytes would throw, so the offset
  // is capped at the line's size.
  reply_.text += last ? line.substr(std::min<std::size_t>(4, line.size())) : line;
  return last;
}

base::Result<std::string> command(std::string_view verb, std::string_view arg) {
  // The length is given because a plain C string would end at the NUL and leave it out of the set.
  if (arg.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    return base::fail(fmt::format("ftp: {} argument holds a line break or NUL byte", verb));
  }
  return fmt::format("{} {}\r\n", verb, arg);
}

std::string command(std::string_view verb) { return fmt::format("{}\r\n", verb); }

std::map<std::string, std::string> parseFeatures(std::string_view text) {
  std::map<std::string, std::string> features;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    // Feature lines start with a blank, which feed keeps on middle lines; the opening and closing
    // texts normally have none and drop out here. " REST STREAM" maps "REST" to "STREAM", and a
    // repeated name keeps its last parameter.
    if (line.empty() || line[0] != ' ') continue;
    const char* space = " \t\r\n\v\f";
    std::size_t b = line.find_first_not_of(space);
    if (b == std::string_view::npos) continue;
    line = line.substr(b, line.find_last_not_of(space) - b + 1);
    std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) {
      features[std::string(line)] = "";
    } else {
      features[std::string(line.substr(0, blank))] = std::string(line.substr(blank + 1));
    }
  }
  return features;
}

base::Result<std::uint16_t> parseEPSV(std::string_view text) {
  std::size_t start = text.find("|||");
  std::size_t end = text.rfind('|');
  // At least one byte must lie between the bars. In "(|||6446|)" start is 1 and end is 8, leaving
  // four digits; in "||||" end equals start + 3 and it fails.
  if (start == std::string_view::npos || end == std::string_view::npos || end <= start + 3) {
    return base::fail(ErrBadEPSV);
  }
  return portNumber(text.substr(start + 3, end - start - 3), 65535);
}

base::Result<std::uint16_t> parsePASV(std::string_view text) {
  std::size_t open = text.find('(');
  std::size_t close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return base::fail(ErrBadPASV);
  }
  std::string_view inside = text.substr(open + 1, close - open - 1);
  std::string_view parts[6];
  std::size_t count = 0;
  // Leaves in `count` the number of fields found, at most 6; the break skips the loop's own
  // increment, so the last field is counted by hand. Anything after a sixth comma is ignored.
  for (std::size_t from = 0; count < 6; ++count) {
    std::size_t comma = inside.find(',', from);
    parts[count] = inside.substr(from, comma - from);
    if (comma == std::string_view::npos) {
      ++count;
      break;
    }
    from = comma + 1;
  }
  if (count < 6) return base::fail(ErrBadPASV);
  auto hi = portNumber(parts[4], 255);
  if (!hi) return base::fail(hi.error());
  auto lo = portNumber(parts[5], 255);
  if (!lo) return base::fail(lo.error());
  // 195 and 149 give 195 * 256 + 149 = 50069; with both capped at 255 the result cannot exceed
  // 65535.
  return static_cast<std::uint16_t>(*hi * 256 + *lo);
}

base::Result<std::string> parsePWD(std::string_view text) {
  std::size_t start = text.find('"');
  std::size_t end = text.rfind('"');
  if (start == std::string_view::npos || end == start) return base::fail(ErrBadPWD);
  return std::string(text.substr(start + 1, end - start - 1));
}

base::Result<std::uint64_t> parseUint(std::string_view s) {
  // The prefix is cut off because from_chars does not accept one: "0x1F" is 31 and "010" is 8,
  // while "08" and a bare "0x" fail. A lone "0" falls through to decimal.
  if (s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    return parseNumber<std::uint64_t>(s, s.substr(2), 16);
  }
  if (s.size() > 1 && s[0] == '0') return parseNumber<std::uint64_t>(s, s.substr(1), 8);
  return parseNumber<std::uint64_t>(s, s, 10);
}

base::Result<std::int64_t> parseInt(std::string_view s) {
  // from_chars takes a minus but no plus, so a plus is dropped, and only before a digit, which
  // keeps "+-5" an error.
  std::string_view digits = s.size() > 1 && s[0] == '+' && isDigit(s[1]) ? s.substr(1) : s;
  return parseNumber<std::int64_t>(s, digits, 10);
}

}  // namespace ftp
