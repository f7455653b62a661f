// The methods and fields of the scripts object that field scripts call.
#include <fmt/format.h>
#include <locale.h>
#include <wctype.h>

#include <array>
#include <ctime>
#include <string>

#include "base/controlnumbers.h"
#include "base/timefmt.h"
#include "base/utf8.h"
#include "tscript/tscript.h"

namespace tscript {
namespace {

using tmpl::Param;
using tmpl::Value;
using Args = std::span<const Value>;

// A fill longer than any segment or record the readers accept is refused
// before it is made.
constexpr int64_t kMaxLength = int64_t{16} * 1024 * 1024;

constexpr Param kIn[] = {Param::String};
constexpr Param kTextIn[] = {Param::String, Param::String};
constexpr Param kLenIn[] = {Param::Int, Param::String};

Scripts& self(tmpl::Object& o) { return static_cast<Scripts&>(o); }

// Unicode case mapping through the C library's UTF-8 character tables.
locale_t utf8Locale() {
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

template <bool kUpper>
base::Error mapCase(tmpl::Object&, Args a, Value& r) {
  std::string_view in = a[0].str();
  std::string& out = r.buildString();
  out.reserve(in.size());
  while (!in.empty()) {
    unsigned char c = static_cast<unsigned char>(in[0]);
    if (c < 0x80) {
      out += static_cast<char>(kUpper ? (c >= 'a' && c <= 'z' ? c - 32 : c)
                                      : (c >= 'A' && c <= 'Z' ? c + 32 : c));
      in.remove_prefix(1);
      continue;
    }
    char32_t rune;
    size_t n = base::decodeUtf8(in, rune);
    if (n == 0) {
      out += "\uFFFD";  // invalid bytes become the replacement character
      in.remove_prefix(1);
      continue;
    }
    in.remove_prefix(n);
    locale_t loc = utf8Locale();
    wint_t mapped = loc ? (kUpper ? towupper_l(static_cast<wint_t>(rune), loc)
                                  : towlower_l(static_cast<wint_t>(rune), loc))
                        : static_cast<wint_t>(rune);
    base::appendUtf8(out, static_cast<char32_t>(mapped));
  }
  return {};
}

base::Error echo(tmpl::Object&, Args a, Value& r) {
  r = a[0];
  return {};
}

base::Error trimSpace(tmpl::Object&, Args a, Value& r) {
  r.setString(base::trimSpace(a[0].str()));
  return {};
}

base::Error trimPrefix(tmpl::Object&, Args a, Value& r) {
  std::string_view s = a[1].str();
  if (s.starts_with(a[0].str())) s.remove_prefix(a[0].str().size());
  r.setString(s);
  return {};
}

base::Error trimSuffix(tmpl::Object&, Args a, Value& r) {
  std::string_view s = a[1].str();
  if (s.ends_with(a[0].str())) s.remove_suffix(a[0].str().size());
  r.setString(s);
  return {};
}

base::Error substitute(tmpl::Object&, Args a, Value& r) {
  r.setString(Substitute(a[0].str(), a[1].str()));
  return {};
}

base::Error repeatHeaderField(tmpl::Object& o, Args a, Value& r) {
  Scripts& s = self(o);
  if (!a[0].str().empty()) {
    s.prev[s.ID].assign(a[0].str());
    r = a[0];
    return {};
  }
  auto it = s.prev.find(s.ID);
  if (it == s.prev.end()) {
    r.setRef({});
  } else {
    r.setRef(it->second);
  }
  return {};
}

// Cuts the input to `length` bytes or fills it with `fill` on one side.
template <char kFill, bool kLeft>
base::Error fixed(tmpl::Object&, Args a, Value& r) {
  int64_t length = a[0].integer();
  std::string_view in = a[1].str();
  if (length < 0) return base::Error(fmt::format("negative length {}", length));
  if (length > kMaxLength)
    return base::Error(fmt::format("length {} exceeds {}", length, kMaxLength));
  size_t n = static_cast<size_t>(length);
  if (n <= in.size()) {
    r.setString(in.substr(0, n));
    return {};
  }
  std::string& out = r.buildString();
  if (kLeft) out.append(n - in.size(), kFill);
  out.append(in);
  if (!kLeft) out.append(n - in.size(), kFill);
  return {};
}

// The EDI date and time texts of the scripts, in local time on the 24-hour clock.
std::string dateYYMMDD(Scripts::Clock::time_point t) { return base::LocalTime(t).shortDate(); }
std::string dateCCYYMMDD(Scripts::Clock::time_point t) { return base::LocalTime(t).date(); }
std::string timeHHMM(Scripts::Clock::time_point t) {
  return base::LocalTime(t).time24().substr(0, 4);
}
std::string timeHHMMSS(Scripts::Clock::time_point t) { return base::LocalTime(t).time24(); }

// Every segment written may ask for the date or time; the texts are to the
// second, so each is made once per second of the clock and copied after.
template <std::string (*kFormat)(Scripts::Clock::time_point)>
base::Error clockText(tmpl::Object& o, Args, Value& r) {
  thread_local std::time_t cachedSecs = -1;
  thread_local std::string cached;
  Scripts::Clock::time_point now = self(o).now();
  std::time_t secs = Scripts::Clock::to_time_t(now);
  if (secs != cachedSecs) {
    cached = kFormat(now);
    cachedSecs = secs;
  }
  r.setString(cached);
  return {};
}

template <int Scripts::*kCounter>
base::Error count(tmpl::Object& o, Args, Value& r) {
  fmt::format_int text(self(o).*kCounter);
  r.setString(std::string_view(text.data(), text.size()));
  return {};
}

// The generated number's text is "1" and eight digits: the nine digits of
// ISA13 and the most GS06 and ST02 hold. A counter past that starts again at
// 1, which the operator hears of.
template <std::int64_t ControlNums::*kNumber>
base::Error controlNumber(tmpl::Object& o, Args a, Value& r) {
  Scripts& s = self(o);
  s.ControlNumGen = true;
  std::string_view in = a[0].str();
  if (!in.empty() && in != "0") {
    r = a[0];
    return {};
  }
  std::int64_t& counter = s.ControlNum.*kNumber;
  if (base::wrapControlNumber(counter)) {
    s.Notices.push_back(fmt::format("the {} control number passed {} and started again at 1",
                                    kNumber == &ControlNums::ISAControl  ? "ISA13"
                                    : kNumber == &ControlNums::GSControl ? "GS06"
                                                                         : "ST02",
                                    base::kMaxControlNumber));
  }
  r.setString(base::controlNumberText(counter));
  return {};
}

base::Error get(tmpl::Object& o, Args a, Value& r) {
  Scripts& s = self(o);
  auto it = s.variables.find(std::string(a[0].str()));
  if (it == s.variables.end()) {
    r.setRef({});
  } else {
    r.setRef(it->second);
  }
  return {};
}

base::Error set(tmpl::Object& o, Args a, Value& r) {
  self(o).variables[std::string(a[0].str())].assign(a[1].str());
  r = a[1];
  return {};
}

// Clears the variables and yields the empty text, so that a script can
// call it (an action must have a value to print).
base::Error reset(tmpl::Object& o, Args, Value& r) {
  self(o).variables.clear();
  r.setRef({});
  return {};
}

const tmpl::Method kMethods[] = {
    {"Echo", kIn, echo},
    {"ToLowerCase", kIn, mapCase<false>},
    {"ToUpperCase", kIn, mapCase<true>},
    {"TrimSpace", kIn, trimSpace},
    {"TrimPrefix", kTextIn, trimPrefix},
    {"TrimSuffix", kTextIn, trimSuffix},
    {"Substitute", kTextIn, substitute},
    {"RepeatHeaderField", kIn, repeatHeaderField},
    {"FixedSpaceRight", kLenIn, fixed<' ', false>},
    {"FixedZeroRight", kLenIn, fixed<'0', false>},
    {"FixedSpaceLeft", kLenIn, fixed<' ', true>},
    {"FixedZeroLeft", kLenIn, fixed<'0', true>},
    {"EDIDateYYMMDD", kIn, clockText<dateYYMMDD>},
    {"EDIDateCCYYMMDD", kIn, clockText<dateCCYYMMDD>},
    {"EDITimeHHMM", kIn, clockText<timeHHMM>},
    {"EDITimeHHMMSS", kIn, clockText<timeHHMMSS>},
    {"SECount", kIn, count<&Scripts::seCount>},
    {"GECount", kIn, count<&Scripts::geCount>},
    {"IEACount", kIn, count<&Scripts::ieaCount>},
    {"ISAControlNumber", kIn, controlNumber<&ControlNums::ISAControl>},
    {"GSControlNumber", kIn, controlNumber<&ControlNums::GSControl>},
    {"STControlNumber", kIn, controlNumber<&ControlNums::STControl>},
    {"Get", kTextIn, get},
    {"Set", kTextIn, set},
    {"Reset", kIn, reset},
};

const tmpl::Field kFields[] = {
    {"ID", [](tmpl::Object& o, Value& r) { r.setInt(self(o).ID); }},
    {"Input", [](tmpl::Object& o, Value& r) { r.setRef(self(o).Input); }},
    {"ControlNumGen", [](tmpl::Object& o, Value& r) { r.setBool(self(o).ControlNumGen); }},
};

const tmpl::Type kType{"*tscript.Scripts", kMethods, kFields};

}  // namespace

const tmpl::Type& Scripts::type() const { return kType; }

}  // namespace tscript
