// The functional checks of HL, LX and date segments, and the date and time rules.
#include <fmt/format.h>

#include <charconv>

#include "valid/runner.h"

namespace valid {
namespace {

// Reads dates, times and numbers out of element text and reports what does not fit; the checks
// return nothing, so a finding never stops the caller. ValidateDate and ValidateTime also serve
// the envelope checks, and both leave at the first fault, so one value brings at most one finding.
// ValidateHL alone carries state from segment to segment, in hlCount and hlParent, which
// ValidateST resets for each set.
bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A decimal integer with an optional sign, the whole text.
bool readInt(std::string_view s, int& out) {
  std::string_view digits = s;
  // Only one sign is dropped, so "+-5" and a lone "-" fail the digit test.
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (!allDigits(digits)) return false;
  int v = 0;
  // The callers pass at most six characters, so the value fits an int and the result of the parse
  // needs no test.
  std::from_chars(digits.data(), digits.data() + digits.size(), v);
  out = s[0] == '-' ? -v : v;
  return true;
}

// A calendar date written YYYYMMDD.
bool isValidDate(std::string_view s) {
  if (s.size() != 8 || !allDigits(s)) return false;
  int year = (s[0] - '0') * 1000 + (s[1] - '0') * 100 + (s[2] - '0') * 10 + (s[3] - '0');
  int month = (s[4] - '0') * 10 + (s[5] - '0');
  int day = (s[6] - '0') * 10 + (s[7] - '0');
  // The month must be in range before it is used as an index into kDays.
  if (month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // By this rule 2000 and 2024 are leap years and 1900 is not.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int last = month == 2 && leap ? 29 : kDays[month - 1];
  return day <= last;
}

}  // namespace

// An empty name stands for the current element's (SEGnn), formatted only
// for a finding.
void FileValidator::LogEF(const char* message, std::string_view name, std::string_view text) {
  std::string elemName = name.empty() ? MakeElemName() : std::string(name);
  // The message is chosen at run time, so the format check at compile time is bypassed; each
  // message must be a valid format text for one argument.
  ReportError(CodeFunctional, fmt::format(fmt::runtime(message), elemName), std::string(text));
}

void FileValidator::ValidateDate(std::string_view format, std::string_view text,
                                 std::string_view name) {
  // A format other than these three brings no finding, whatever the text.
  if (format == "D6") {
    if (text.size() != 6) return LogEF("Element {} must be 6 characters long.", name, text);
    // Two-digit years are all placed in 20yy: 991231 is checked as 20991231, and 000229 passes
    // because 2000 is a leap year.
    if (!isValidDate(std::string("20").append(text)))
      LogEF("Element {} has invalid date.", name, text);
  } else if (format == "D8") {
    if (text.size() != 8) return LogEF("Element {} must be 8 characters long.", name, text);
    if (!isValidDate(text)) LogEF("Element {} has invalid date.", name, text);
  } else if (format == "RD8") {
    // Two dates of 8 characters and the dash between them, so the second starts at position 9.
    // Their order is not compared.
    if (text.size() != 17) return LogEF("Element {} must be 17 characters long.", name, text);
    if (text[8] != '-') return LogEF("Element {} must have - character between dates.", name, text);
    if (!isValidDate(text.substr(0, 8))) {
      return LogEF("Element {} has invalid date 1.", name, text);
    }
    if (!isValidDate(text.substr(9))) {
      LogEF("Element {} has invalid date 2.", name, text);
    }
  }
}

void FileValidator::ValidateTime(std::string_view text, std::string_view name) {
  size_t len = text.size();
  // These lengths also keep the substr calls below within the text.
  if (len != 4 && len != 6 && len != 7 && len != 8) {
    return LogEF("Element {} must be 4, 6, 7, 8 characters long.", name, text);
  }
  std::string_view t = text;
  // The zeros stand in for parts a short time leaves out, so "1230" passes the seconds test.
  int hours = 0, minutes = 0, seconds = 0, fraction = 0;
  bool ok = readInt(t.substr(0, 2), hours) && readInt(t.substr(2, 2), minutes);
  if (ok && len >= 6) ok = readInt(t.substr(4, 2), seconds);
  // The fraction only has to be a number; its value has no range to keep.
  if (ok && len >= 7) ok = readInt(t.substr(6), fraction);
  if (!ok) return LogEF("Element {} has invalid time.", name, text);
  // readInt accepts a sign, so "-130" gives -1 hours; the lower bound catches it.
  if (hours < 0 || hours > 23) return LogEF("Element {} has invalid hours.", name, text);
  if (minutes < 0 || minutes > 59) return LogEF("Element {} has invalid minutes.", name, text);
  if (seconds < 0 || seconds > 59) LogEF("Element {} has invalid seconds.", name, text);
}

void FileValidator::ValidateHL() {
  if (segm_.size() < 4) {
    ReportError(CodeFunctional, "HL must have at least 3 elements.");
    return;
  }
  // The count follows the position and not the number written, so after a wrong HL01 it carries
  // on: 1, 5, 3 brings one finding, for the 5.
  ++state_.hlCount;
  if (segm_[1] != std::to_string(state_.hlCount)) {
    ReportError(CodeFunctional, "HL has wrong number in element 1.", segm_[1],
                {std::to_string(state_.hlCount)});
  }
  if (segm_.size() < 5) return;
  // HL04 "1" marks a level that has children. Only such a level, seen earlier in the set, can be
  // named as parent by an HL with "0"; HL*1**20*1 followed by HL*2*1*22*0 passes.
  if (segm_[4] == "1") state_.hlParent.insert(segm_[1]);
  if (segm_[4] == "0" && state_.hlParent.count(segm_[2]) == 0) {
    ReportError(CodeFunctional, "HL has wrong parent number in element 2.", segm_[2], {segm_[1]});
  }
}

void FileValidator::ValidateLX() {
  if (segm_.size() < 2) {
    ReportError(CodeFunctional, "LX must have at least 1 element.");
    return;
  }
  const std::string& lx01 = segm_[1];
  int n = 0;
  // The length comes first, which also bounds what readInt has to parse. A sign counts as a
  // position.
  if (lx01.size() > 6) {
    ReportError(CodeFunctional, "LX element 1 has to be 1 to 6 positions long.", lx01);
  } else if (!readInt(lx01, n)) {
    ReportError(CodeFunctional, "LX has to have a number in element 1.", lx01);
  }
}

void FileValidator::ValidateDTP() {
  if (segm_.size() < 4) {
    ReportError(CodeSyntax, "DTP segment must have at leat 3 elements");
    return;
  }
  // DTP02 names the format of DTP03, so the segment itself chooses which date rule applies.
  ValidateDate(segm_[2], segm_[3], "DTP03");
}

}  // namespace valid
