/*
 * Builds the 997, 999 and TA1 acknowledgments of a validated file by replaying the envelope copies
 * in its run record. AckWriter keeps the control numbers and totals of the current interchange and
 * group, so the copies must come in file order: GS sets up what ST adds to and GE closes. The TA1
 * path needs no such state and answers each ISA on its own. Both take fresh control numbers before
 * writing the segments that carry them and return the first failure, by which time earlier
 * segments may already be in the stream.
 */
#include "validout/ack.h"

#include "base/controlnumbers.h"
#include "validout/clockfmt.h"
#include "validout/controlnum.h"

namespace valid {
namespace {

// A short segment reads as if its missing elements were empty; the static string keeps the
// returned reference valid.
const std::string& field(const SegmentData& fields, size_t index) {
  static const std::string none;
  return index < fields.size() ? fields[index] : none;
}

const std::string& segmentId(const SegmentData& fields) { return field(fields, 0); }

// The next control number's text; an acknowledgment that cannot have its
// numbers is not written, so that no number is issued twice.
base::Result<std::string> nextNumberText(const Validation& v, const char* name) {
  // With the batch's function set, the number comes from there; otherwise it is taken from the
  // counter file and stored at once.
  auto number = v.nextControlNumber ? v.nextControlNumber(name) : nextCtrlNum(CtrlDir(), name);
  if (!number) return base::fail(number.error());
  return base::controlNumberText(*number);
}

// The acknowledgment's ISA: sender and receiver swapped, today's date and
// time, a fresh control number. `subst` maps an ack element to its value.
template <typename ValueOf>
std::vector<std::string> ackISA(Validation& v, const std::string& control, ValueOf subst) {
  // The first argument of subst is the input field, the second the position in the new ISA:
  // subst(7, 5) puts the input's receiver qualifier into element 5. Elements 9, 10, 13 and 16
  // bypass subst, so no substitution reaches them.
  return {"ISA",
          subst(1, 1),
          subst(2, 2),
          subst(3, 3),
          subst(4, 4),
          subst(7, 5),
          subst(8, 6),
          subst(5, 7),
          subst(6, 8),
          dateText("D6", std::chrono::system_clock::now()),
          timeText("T4", std::chrono::system_clock::now()),
          subst(11, 11),
          subst(12, 12),
          control,
          subst(14, 14),
          subst(15, 15),
          v.runtime.subeleTerm};
}

// The running state of one 997 or 999 while the envelope copies are replayed.
class AckWriter {
 public:
  AckWriter(std::ostream& out, Validation& v, int transaction)
      : out_(out), v_(v), transaction_(transaction), code_(std::to_string(transaction)) {}

  /// Replays one envelope copy; the first failure to get a control number
  /// ends the acknowledgment.
  [[nodiscard]] base::Error segment(const SegmentData& fields) {
    const std::string& id = segmentId(fields);
    if (id == "ISA") {
      if (base::Error e = onISA(fields)) return e;
    } else if (id == "GS") {
      if (base::Error e = onGS(fields)) return e;
    } else if (id == "ST") {
      onST(fields);
    } else if (id == "GE") {
      onGE();
    } else if (id == "IEA") {
      write({"IEA", std::to_string(totalGroups_), isaControl_});
    }
    // Reached only when the handler succeeded, so a failed segment leaves nothing of itself in the
    // stream. An ID without a branch, such as SE, adds nothing.
    out_ << buffer_;
    buffer_.clear();
    return {};
  }

 private:
  std::string sub(const SegmentData& fields, size_t index, int element) const {
    return Subst(v_.Sub99x, fields, index, transaction_, element);
  }

  void write(const std::vector<std::string>& fields) {
    WriteOut(fields, v_.runtime, v_.CRLF, buffer_);
  }

  [[nodiscard]] base::Error onISA(const SegmentData& isa) {
    isaNum_ = field(isa, 13);
    auto control = nextNumberText(v_, "ISA");
    if (!control) return control.error();
    isaControl_ = std::move(*control);
    totalGroups_ = 0;
    gsNum_.clear();
    write(ackISA(v_, isaControl_,
                 [&](size_t index, int element) { return sub(isa, index, element); }));
    const std::string& version = field(isa, 12);
    // The third character tells the versions apart: 00501 gives '5', 00401 gives '4'. A value
    // under four characters leaves the previous character in place.
    if (version.size() >= 4) versionChar_ = version[2];
    return {};
  }

  [[nodiscard]] base::Error onGS(const SegmentData& gs) {
    gsNum_ = field(gs, 6);
    // Both numbers are in hand before GS is written. One acknowledgment set answers the whole
    // group, so its ST number is taken here and used again in SE.
    auto group = nextNumberText(v_, "GS");
    if (!group) return group.error();
    auto set = nextNumberText(v_, "ST");
    if (!set) return set.error();
    gsControl_ = std::move(*group);
    tsControl_ = std::move(*set);
    write({"GS", sub(gs, 1, 1), sub(gs, 3, 2), sub(gs, 2, 3),
           dateText("D8", std::chrono::system_clock::now()),
           timeText("T4", std::chrono::system_clock::now()), gsControl_, sub(gs, 7, 7),
           sub(gs, 8, 8)});
    if (versionChar_ == '5' || versionChar_ == '6' || versionChar_ == '7') {
      write({"ST", code_, tsControl_, sub(gs, 8, 3)});
      write({"AK1", field(gs, 1), field(gs, 6), field(gs, 8)});
    } else {
      write({"ST", code_, tsControl_});
      write({"AK1", field(gs, 1), field(gs, 6)});
    }
    ++totalGroups_;
    segmCount_ = 2;
    return {};
  }

  void onST(const SegmentData& st) {
    bool accepted = !v_.HasErrors(isaNum_, gsNum_, field(st, 2));
    if (v_.AK2) {
      std::vector<std::string> ak2{"AK2", field(st, 1), field(st, 2)};
      // Field 0 is the ID, so a size above 3 means that ST has a third element to echo.
      if (st.size() > 3) ak2.push_back(st[3]);
      write(ak2);
      ++segmCount_;
      if (v_.AK3) {
        const char* ak3 = transaction_ == 997 ? "AK3" : "IK3";
        for (const ReportItem& item : v_.GetFilteredItems(isaNum_, gsNum_, field(st, 2))) {
          write({ak3, item.SegmId, std::to_string(item.SegmIndexST), "",
                 std::to_string(item.AK3Code)});
          ++segmCount_;
        }
      }
      const char* ak5 = transaction_ == 997 ? "AK5" : "IK5";
      write(accepted ? std::vector<std::string>{ak5, "A"}
                     : std::vector<std::string>{ak5, "R", "5"});
      ++segmCount_;
    }
    ++totalTrans_;
    if (accepted) ++acceptTrans_;
  }

  void onGE() {
    // The empty set number asks for findings anywhere in the group, so one outside the sets also
    // rules out A. With three sets of which two are accepted, AK9 carries P, 3, 3, 2.
    bool groupClean = !v_.HasErrors(isaNum_, gsNum_, "");
    const char* status = groupClean ? "A" : (acceptTrans_ == 0 ? "R" : "P");
    write({"AK9", status, std::to_string(totalTrans_), std::to_string(totalTrans_),
           std::to_string(acceptTrans_)});
    // Adds AK9 and SE itself, as the SE count includes both ends. One accepted set with AK2 on
    // gives 2 for ST and AK1, 2 for AK2 and AK5, and 2 here, so 6.
    segmCount_ += 2;
    write({"SE", std::to_string(segmCount_), tsControl_});
    write({"GE", "1", gsControl_});
    totalTrans_ = 0;
    acceptTrans_ = 0;
  }

  std::ostream& out_;
  Validation& v_;
  int transaction_;
  std::string code_;
  std::string buffer_;
  std::string isaNum_, gsNum_;
  std::string isaControl_, gsControl_, tsControl_;
  char versionChar_ = '4';
  int totalGroups_ = 0;
  int totalTrans_ = 0;
  int acceptTrans_ = 0;
  int segmCount_ = 0;
};

}  // namespace

std::string Subst(const std::vector<Sub99x>& subs, const SegmentData& fields, size_t index,
                  int transaction, int element) {
  const std::string& id = segmentId(fields);
  for (const Sub99x& s : subs) {
    if (s.transaction == transaction && s.segment == id && s.element == element) return s.value;
  }
  return field(fields, index);
}

void WriteOut(const std::vector<std::string>& fields, const RunRecord& run, bool crlf,
              std::string& buffer) {
  // Empty fields keep their separators, so positions stay intact: with "*" and "~", the fields
  // AK3, NM1, 8, empty, 3 become AK3*NM1*8**3~.
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) buffer += run.eleTerm;
    buffer += fields[i];
  }
  buffer += run.segTerm;
  if (crlf) buffer += "\r\n";
}

base::Error Output99X(std::ostream& out, Validation& v, int transaction) {
  // Returns before a writer exists, so no control numbers are used up.
  if (v.runtime.hasEnvelopeErr) return {};
  AckWriter writer(out, v, transaction);
  for (const SegmentData& fields : v.runtime.envelope) {
    if (base::Error e = writer.segment(fields)) return e;
  }
  return {};
}

base::Error outputTa1Interchanges(std::ostream& out, Validation& v) {
  const RunRecord& run = v.runtime;
  for (size_t i = 0; i < run.envelope.size(); ++i) {
    const SegmentData& isa = run.envelope[i];
    if (segmentId(isa) != "ISA") continue;
    auto number = nextNumberText(v, "ISA");
    if (!number) return number.error();
    const std::string& control = *number;
    std::string buffer;
    // The lambda drops the element number and reads the input directly, so Sub99x has no effect on
    // this ISA.
    WriteOut(ackISA(v, control, [&](size_t index, int) { return field(isa, index); }), run, v.CRLF,
             buffer);
    // envelopeErr holds positions in envelope, so i must count every copy, not just the ISA ones.
    // Only a finding on this ISA itself rejects the interchange.
    bool rejected = run.envelopeErr.count(i) != 0;
    WriteOut({"TA1", field(isa, 13), field(isa, 9), field(isa, 10), rejected ? "R" : "A",
              rejected ? "024" : "000"},
             run, v.CRLF, buffer);
    WriteOut({"IEA", "0", control}, run, v.CRLF, buffer);
    out << buffer;
  }
  return {};
}

}  // namespace valid
