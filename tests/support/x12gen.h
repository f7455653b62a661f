#pragma once

// Large X12 interchanges made from a small one, for tests that need many
// transaction sets.

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

/// An interchange with the envelope of `x12` (one interchange, one group)
/// and its first transaction set repeated until it holds at least `bytes`
/// bytes; each set has its own control number (ST02 and SE02 "%09d") and
/// the counts of GE and IEA are kept right. `edit(n, segments)` may change
/// the segments of set n (from 0; terminators and line ends excluded), so
/// that some sets have findings.
inline std::string repeatFirstSet(
    const std::string& x12, size_t bytes,
    const std::function<void(int, std::vector<std::string>&)>& edit = {}) {
  const char term = x12.at(105);
  const char elem = x12.at(3);
  std::string lineEnd;
  for (size_t i = 106; i < x12.size() && (x12[i] == '\r' || x12[i] == '\n'); ++i) {
    lineEnd += x12[i];
  }
  std::vector<std::string> segments;
  for (size_t at = 0; at < x12.size();) {
    while (at < x12.size() && (x12[at] == '\r' || x12[at] == '\n')) ++at;
    size_t end = x12.find(term, at);
    if (end == std::string::npos) break;
    segments.push_back(x12.substr(at, end - at));
    at = end + 1;
  }
  auto id = [&](const std::string& s) { return s.substr(0, s.find(elem)); };
  auto field = [&](const std::string& s, int n) {
    size_t at = 0;
    for (int i = 0; i < n && at != std::string::npos; ++i) {
      at = s.find(elem, at);
      if (at != std::string::npos) ++at;
    }
    return at == std::string::npos ? std::string() : s.substr(at, s.find(elem, at) - at);
  };
  std::string isa, gs;
  std::vector<std::string> set;
  for (const std::string& s : segments) {
    std::string sid = id(s);
    if (sid == "ISA" && isa.empty()) isa = s;
    if (sid == "GS" && gs.empty()) gs = s;
    if (sid == "ST" && set.empty()) set.push_back(s);
    if (!set.empty() && id(set.back()) != "SE" && sid != "ST") set.push_back(s);
  }
  // The segment with its field n replaced.
  auto withField = [&](const std::string& s, int n, const std::string& value) {
    size_t at = 0;
    for (int i = 0; i < n; ++i) at = s.find(elem, at) + 1;
    size_t end = s.find(elem, at);
    return s.substr(0, at) + value + (end == std::string::npos ? "" : s.substr(end));
  };
  std::string out;
  auto put = [&](const std::string& s) { out += s + term + lineEnd; };
  put(isa);
  put(gs);
  int count = 0;
  while (out.size() < bytes) {
    char control[16];
    std::snprintf(control, sizeof control, "%09d", count + 1);
    std::vector<std::string> copy = set;
    copy.front() = withField(copy.front(), 2, control);
    copy.back() = withField(copy.back(), 2, control);
    if (edit) edit(count, copy);
    for (const std::string& s : copy) put(s);
    ++count;
  }
  put("GE" + std::string(1, elem) + std::to_string(count) + elem + field(gs, 6));
  put("IEA" + std::string(1, elem) + "1" + elem + field(isa, 13));
  return out;
}

}  // namespace testsupport
