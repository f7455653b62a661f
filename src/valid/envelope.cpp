// The interchange, functional group and transaction set envelope checks.
#include <fmt/format.h>

#include <array>
#include <cctype>
#include <charconv>

#include "valid/errors.h"
#include "valid/internal/envelopefields.h"
#include "valid/runner.h"

namespace valid {
namespace {

// Checks the elements of the envelope segments against fixed lengths and value lists, and keeps in
// state_ what later segments are measured by. The opening checks (ISA, GS, ST) store their control
// numbers and restart the counts that belong to them; the closing ones (SE, GE, IEA) compare those
// values with their own elements, so each relies on its opener having run first. GS also settles
// the release, which ST joins with the transaction number to find the definitions. Most mismatches
// are only reported; an error is returned when an opener has the wrong element count or no release
// or definitions can be found.
const std::vector<std::string> kQualifiers = {
    "01", "02", "03", "04", "07", "08", "09", "10", "11", "12", "13", "14", "15", "16",
    "17", "18", "19", "20", "21", "22", "23", "24", "25", "26", "27", "28", "29", "30",
    "31", "32", "33", "34", "35", "36", "37", "38", "AM", "NR", "SA", "SN", "ZZ"};

// The length is exact, not a maximum. An empty `allowed` means that any value of that length
// passes.
struct IsaElementRule {
  size_t length;
  std::vector<std::string> allowed;
};

// Entry n - 1 is the rule of ISA element n, so the order of the entries matters. The table is
// built on the first call and shared from then on.
const std::array<IsaElementRule, 16>& isaRules() {
  static const std::array<IsaElementRule, 16> rules = {{
      {2, {"00", "01", "02", "03", "04", "05", "06"}},
      {10, {}},
      {2, {"00", "01"}},
      {10, {}},
      {2, kQualifiers},
      {15, {}},
      {2, kQualifiers},
      {15, {}},
      {6, {}},
      {4, {}},
      {1, {}},
      {5, {"00400", "00401", "00402", "00403", "00404", "00405", "00406", "00500",
           "00501", "00502", "00503", "00504", "00505", "00506", "00600", "00601",
           "00602", "00603", "00604", "00605", "00606", "00700", "00701"}},
      {9, {}},
      {1, {"0", "1"}},
      {1, {"I", "P", "T"}},
      {1, {}},
  }};
  return rules;
}

// Inclusive length bounds, read together with kGsMax at index n - 1 for GS element n: GS04 must
// have exactly 8 characters, GS05 from 4 to 8.
constexpr std::array<size_t, 8> kGsMin = {2, 2, 2, 8, 4, 1, 1, 1};
constexpr std::array<size_t, 8> kGsMax = {2, 15, 15, 8, 8, 9, 2, 12};

// Every entry has six characters, the least that ValidateGS accepts for GS08 before it looks here.
// The third character of each is 4 to 7, so a listed version also has a release code.
const std::vector<std::string>& kVersionPrefixes() {
  static const std::vector<std::string> list = {
      "004000", "004010", "004011", "004012", "004020", "004021", "004022", "004030",
      "004031", "004032", "004040", "004041", "004042", "004050", "004051", "004052",
      "004060", "004061", "004062", "005000", "005010", "005011", "005012", "005020",
      "005021", "005022", "005030", "005031", "005032", "005040", "005041", "005042",
      "005050", "005051", "005052", "005060", "005061", "005062", "006000", "006010",
      "006011", "006012", "006020", "006021", "006022", "006030", "006031", "006032",
      "006040", "006041", "006042", "006050", "006051", "006052", "007000", "007010"};
  return list;
}

const std::vector<std::string>& functionalIds() {
  static const std::vector<std::string> list = [] {
    const char* text =
        "AA AB AC AD AE AF AG AH AI AK AL AM AN AO AP AQ AR AS AT AU AV AW AX AY AZ BA BB BC "
        "BD BE BF BL BS CA CB CC CD CE CF CH CI CJ CK CL CM CN CO CP CQ CR CS CT CU CV CW D3 "
        "_T D4 D5 DA DD DF DI DM DS DX EC ED EI EN EP ER ES EV EX FA FB FC FG FR FT GC GE GF "
        "GL GP GR GT HB HC HI HN HP HR HS HU HV IA IB IC ID IE IF IG IH IJ IM IN IO IR IS JB "
        "KM LA LB LI LN LR LS LT MA MC MD ME MF MG MH MI MJ MK MM MN MO MP MQ MR MS MT MV MW "
        "MX MY MZ NC NL NP NR NT OC OG OR OW PA PB PC PD PE PF PG PH PI PJ PK PL PN PO PQ PR "
        "PS PT PU PV PW PY QG QM QO RA RB RC RD RE RF RG RH RI RJ RK RL RM RN RO RP RQ RR RS "
        "RT RU RV RW RX RY RZ SA SB SC SD SE SH SI SJ SL SM SN SO SP SQ SR SS ST SU SV SW TA "
        "TB TD TE TF TI TJ TM TN TO TP TR TS TT TU TX UA UB UC UD UI UP UW VA VB VC VD VE VH "
        "VI VS WA WB WG WI WL WR WT";
    std::vector<std::string> ids;
    // Each step takes two characters and drops three, the ID and its separator. The last ID has no
    // separator after it, so the step is cut to what is left; dropping three from a rest of two
    // would be out of range.
    for (std::string_view rest = text; rest.size() >= 2;) {
      std::string id(rest.substr(0, 2));
      // The ID made of a blank and a T is spelled with an underscore in the text, so that blanks
      // there are only separators.
      if (id == "_T") id = " T";
      ids.push_back(std::move(id));
      rest.remove_prefix(std::min<size_t>(3, rest.size()));
    }
    return ids;
  }();
  return list;
}

}  // namespace

std::string releaseCodeOf(std::string_view gs08) {
  // Minor versions fall together: 004061 and 004010 both give "4010". ValidateGS returns before
  // this call when GS08 is shorter than six characters, which keeps the index in range.
  switch (gs08[2]) {
    case '4':
      return "4010";
    case '5':
      return "5010";
    case '6':
      return "6010";
    case '7':
      return "7010";
    default:
      return {};
  }
}

char repetitionSeparatorOf(std::string_view isa11, std::string_view isa12, std::string_view isa16) {
  // With the length fixed at five, the order of the texts is the order of the numbers: "00401" <
  // "00402" < "00501". Without the length test a short text such as "1" would also count as later.
  bool repetitionVersion = isa12.size() == 5 && isa12 >= "00402";
  // The cast matters because isalnum is undefined for negative values, which a plain char can have
  // for bytes above 127.
  bool usable = isa11.size() == 1 && !std::isalnum(static_cast<unsigned char>(isa11[0])) &&
                isa11[0] != ' ' && isa11 != isa16;
  return repetitionVersion && usable ? isa11[0] : '\0';
}

bool transactionNumberOf(std::string_view st01, int& number) {
  number = 0;
  auto [end, ec] = std::from_chars(st01.data(), st01.data() + st01.size(), number);
  // The parse stops at the first character that is not a digit, so success alone is not enough:
  // "850A" yields 850 but ends before the A and is refused. A number too large for int fails
  // through `ec`.
  if (ec == std::errc() && end == st01.data() + st01.size() && !st01.empty()) return true;
  // A refused text may have left a partial value, such as the 850 of "850A".
  number = 0;
  return false;
}

base::Error FileValidator::ValidateISA() {
  // Item 0 is the segment ID, so 16 elements make 17 items. The indexes below, up to 16, rely on
  // this.
  if (segm_.size() != 17) {
    ReportError(CodeEnvelope, "ISA must have 16 elements.");
    return ErrISAElems;
  }
  // Restarted for each interchange, because ValidateIEA compares the count with IEA01.
  state_.gsCount = 0;
  state_.isaControl = segm_[13];
  const auto& rules = isaRules();
  for (size_t n = 1; n <= 16; ++n) {
    const std::string& value = segm_[n];
    const IsaElementRule& rule = rules[n - 1];
    if (value.size() != rule.length) {
      ReportError(CodeEnvelope, fmt::format("ISA element {} has incorrect length", n), value,
                  {std::to_string(rule.length)});
    }
    // Tested apart from the length, so one value can bring two findings: a three-character ISA01
    // fails both tests.
    if (!rule.allowed.empty() && !in(value, rule.allowed)) {
      ReportError(CodeEnvelope, fmt::format("ISA element {} has not allowed value.", n), value,
                  rule.allowed);
    }
  }
  // Runs even if the length was already reported; ValidateDate tests the length itself before it
  // reads digits.
  ValidateDate("D6", segm_[9], "ISA09");
  ValidateTime(segm_[10], "ISA10");
  state_.repetitionSep = repetitionSeparatorOf(segm_[11], segm_[12], segm_[16]);
  return {};
}

base::Error FileValidator::ValidateGS() {
  if (segm_.size() < 9) {
    ReportError(CodeEnvelope, "GS must have 8 elements.");
    return ErrGSElemCount;
  }
  // The count of sets belongs to one group and is compared in ValidateGE. A GS with too few
  // elements returns above and is not counted in gsCount.
  state_.tsCount = 0;
  ++state_.gsCount;
  for (size_t n = 1; n <= 8; ++n) {
    const std::string& value = segm_[n];
    if (value.size() < kGsMin[n - 1]) {
      ReportError(CodeEnvelope, fmt::format("GS element {} is too short.", n), value,
                  {std::to_string(kGsMin[n - 1])});
    } else if (value.size() > kGsMax[n - 1]) {
      ReportError(CodeEnvelope, fmt::format("GS element {} is too long.", n), value,
                  {std::to_string(kGsMax[n - 1])});
    }
  }
  // A GS01 of another length was already reported by the loop above, so only two-character values
  // are looked up.
  if (segm_[1].size() == 2 && !in(segm_[1], functionalIds())) {
    ReportError(CodeEnvelope, "GS01 functional identifier reference unrecognized.", segm_[1]);
  }
  ValidateDate("D8", segm_[4], "GS04");
  ValidateTime(segm_[5], "GS05");
  if (segm_[7] != "T" && segm_[7] != "X") {
    ReportError(CodeEnvelope, "GS element 7 has not allowed value.", segm_[7], {"T, X"});
  }
  state_.gsControl = segm_[6];
  state_.tsRelease = segm_[8];
  if (state_.tsRelease.size() < 6) {
    ReportError(CodeEnvelope, "GS08 standards release must be at least 6 characters long.",
                state_.tsRelease);
    return ErrUnknownGSStd;
  }
  if (!prefixInArray(state_.tsRelease, kVersionPrefixes())) {
    ReportError(CodeEnvelope, "GS08 standards release unrecognized.", state_.tsRelease);
  }
  // An unlisted version is reported but can still be processed: 005099 is not in the list, yet its
  // third character gives "5010". Only a third character outside 4 to 7 ends the group here.
  std::string release = releaseCodeOf(state_.tsRelease);
  if (release.empty()) {
    ReportError(CodeEnvelope,
                "GS08 standards release unrecognized. Unable to process this standard.");
    return ErrGSStdUnrecognized;
  }
  state_.release = std::move(release);
  return {};
}

base::Error FileValidator::ValidateST() {
  if (segm_.size() < 3) {
    ReportError(CodeEnvelope, "ST must have at least 2 elements.");
    return ErrSTMissingElems;
  }
  // Starts at 1 because the ST itself is among the segments that SE01 counts.
  state_.seCount = 1;
  state_.hlCount = 0;
  ++state_.tsCount;
  // HL numbers start again in each set, so parents noted in the set before must not satisfy
  // ValidateHL in this one.
  state_.hlParent.clear();
  const std::string& st01 = segm_[1];
  // After a failure tsNum is 0 and the check goes on; the lookup below then decides with that
  // number.
  if (!transactionNumberOf(st01, state_.tsNum)) {
    ReportError(CodeEnvelope, "ST transaction set must be a valid number.", st01);
  }
  state_.tsControl = segm_[2];
  if (st01.size() != 3) ReportError(CodeEnvelope, "ST01 expected length is 3.", st01);
  if (state_.tsControl.size() < 4 || state_.tsControl.size() > 9) {
    ReportError(CodeEnvelope, "ST02 expected length should be 4 to 9 alphanumeric.",
                state_.tsControl);
  }
  // ST03 is optional: it is tested only when present, and then must not be empty.
  if (segm_.size() > 3 && (segm_[3].empty() || segm_[3].size() > 35)) {
    ReportError(CodeEnvelope, "ST03 expected length should be 1 to 35 alphanumeric.", segm_[3]);
  }

  std::string key = metadataKey(state_.release, state_.tsNum);
  // A set of the kind before it goes on with the same definitions, which is
  // what the cache would hand out again: its lock and counts are shared by
  // every thread that validates a part of the file, at every ST.
  if (state_.meta.defs && key == state_.metaKey) {
    // The definitions and the place in their path list stay as they are; only the repeat counts
    // start over.
    restartCounters();
    return {};
  }
  auto loaded = LoadMetadata(state_.release, state_.tsNum, settings_.Ctx);
  if (!loaded) {
    // A stop is passed on without a finding, since it says nothing about the file.
    if (loaded.error().is(ErrInterrupt)) return ErrInterrupt;
    // Drops the definitions of the set before, so that this set's segments are not checked against
    // them.
    takeMetadata({}, {});
    ReportError(
        CodeEnvelope,
        fmt::format("Transaction [{}] not found in release [{}]", state_.tsNum, state_.tsRelease),
        st01);
    return ErrTransMissingInDB;
  }
  // The result may hold no definitions and no error, when the database did not open. Then the
  // position and repeat checks pass over the set's segments.
  takeMetadata(std::move(*loaded), std::move(key));
  return {};
}

void FileValidator::ValidateSE() {
  if (segm_.size() < 3) {
    ReportError(CodeEnvelope, "SE must have at leat 2 elements.");
    return;
  }
  // Compared as text, so leading zeros count: "05" does not match a count of 5.
  if (segm_[1] != std::to_string(state_.seCount)) {
    ReportError(CodeEnvelope, "SE has wrong number of included segments.", segm_[1],
                {std::to_string(state_.seCount)});
  }
  // The control number must be repeated exactly as ST02 wrote it; "0001" and "1" differ.
  if (segm_[2] != state_.tsControl) {
    ReportError(CodeEnvelope, "ST and SE functional group control numbers do not match.", segm_[2],
                {state_.tsControl});
  }
}

void FileValidator::ValidateGE() {
  if (segm_.size() < 3) {
    ReportError(CodeEnvelope, "GE must have at least 2 elements.");
    return;
  }
  // Counts the sets since the group's GS, again as text without leading zeros.
  if (segm_[1] != std::to_string(state_.tsCount)) {
    ReportError(CodeEnvelope, "GE has wrong number of included transactions.", segm_[1],
                {std::to_string(state_.tsCount)});
  }
  if (segm_[2] != state_.gsControl) {
    ReportError(CodeEnvelope, "GS and GE functional group control numbers do not match.", segm_[2],
                {state_.gsControl});
  }
}

void FileValidator::ValidateIEA() {
  if (segm_.size() < 3) {
    ReportError(CodeEnvelope, "IEA must have at least 2 elements.");
    return;
  }
  // Counts the groups since the ISA, which set gsCount to 0.
  if (segm_[1] != std::to_string(state_.gsCount)) {
    ReportError(CodeEnvelope, "IEA has wrong number of included functional groups.", segm_[1],
                {std::to_string(state_.gsCount)});
  }
  if (segm_[2] != state_.isaControl) {
    ReportError(CodeEnvelope, "IEA and ISA interchange control numbers do not match", segm_[2],
                {state_.isaControl});
  }
}

}  // namespace valid
