#pragma once

#include <map>
#include <string>
#include <vector>

namespace valid {

// Two-letter codes of the findings.
inline constexpr const char* CodeGeneral = "GE";
inline constexpr const char* CodeEnvelope = "EE";
inline constexpr const char* CodeLooping = "SL";
inline constexpr const char* CodeSegmentMissing = "SM";
inline constexpr const char* CodeSegmentRepeats = "SR";
inline constexpr const char* CodeLength = "EL";
inline constexpr const char* CodeValue = "ED";
inline constexpr const char* CodeElementMissing = "EM";
inline constexpr const char* CodeSyntax = "ES";
inline constexpr const char* CodeFunctional = "EF";

/// One finding of a validated file, with where it was found and what was expected.
struct ReportItem {
  std::string UniqueId;
  int Seq = 0;
  std::string ErrCode;
  std::string IsaControl;
  std::string GsControl;
  std::string StControl;
  bool usecrlf = false;
  std::string SegmId;
  std::string CurrPath;
  int SegmIndex = 0;
  int SegmIndexST = 0;
  int AK3Code = 8;
  std::string Msg;
  std::vector<std::string> Trace;
  std::string SegmText;
  std::string Value;
  std::vector<std::string> Expected;
};

/// The description of every error code, as the reports print it.
const std::map<std::string, std::string>& errorCodeDescriptions();

}  // namespace valid
