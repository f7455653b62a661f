// Damaged and hostile inputs end in findings or a critical error, never in a crash.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <random>

#include "base/context.h"
#include "valid/errors.h"
#include "x12fixture.h"

namespace valid {
namespace {

using valid_test::interchange;
using valid_test::TempDir;

// A small purchase order body without envelope; interchange() puts the envelope segments around
// it. The tests damage the result or replace single segments.
const std::vector<std::string> kBody = {"BEG*00*SA*PO1**20201231", "PO1*1*2*EA*10**VP*ABC",
                                        "CTT*1"};

// A damaged file has one of two outcomes: the validation runs to its end and leaves findings, or
// it stops with a critical error.
TEST(BadInput, DamagedFilesGiveTheirOutcome) {
  std::string good = interchange("004010", "850", kBody);
  // The ISA segment has a fixed length of 106 characters including its terminator, so this is the
  // complete header, and the text put behind it starts a new segment.
  std::string isa = good.substr(0, 106);
  struct Case {
    const char* name;
    std::string content;
    const char* critical;      // null: validated to its end
    const char* firstFinding;  // null: no finding expected first
  } cases[] = {
      {"cut inside a segment", good.substr(0, good.size() - 8), nullptr,
       "EE IEA must be last segment."},
      {"cut after the header", isa + "GS*PO*SENDER*RECEIVER", nullptr,
       "EE IEA must be last segment."},
      // The whole segment reads as one unknown ID: no group, no definitions.
      {"body with other element separator", isa + "GS|PO|S|R|20201231|1200|1|X|004010~",
       "Invalid EDI envelope or unable to load EDI standard for this transaction", nullptr},
      {"garbage between segments",
       interchange("004010", "850",
                   {"BEG*00*SA*PO1**20201231", "\x01\xff garbage", "PO1*1*2*EA*10**VP*ABC"}),
       nullptr, "SM Mandatory segment missing at /PO1."},
      {"doubled terminators",
       [&] {
         // Works on a copy, because the other cases are built from the intact text.
         std::string s = good;
         // The search starts behind the 106 characters of the header, so its terminator stays
         // single. After the insertion the old terminator stands at at + 1; going on from at + 2
         // steps over it, while at + 1 would find it again and never end.
         for (size_t at = s.find("~", 110); at != std::string::npos; at = s.find("~", at + 2))
           s.insert(at, "~");
         return s;
       }(),
       // The empty segment after GS stands before any transaction set.
       "Invalid EDI envelope or unable to load EDI standard for this transaction", nullptr},
      {"no segment terminator after the header", isa + std::string(5000, 'A'), nullptr,
       "EE IEA must be last segment."},
      // Each element costs far more memory than its separator.
      {"a segment of 16 MB of separators",
       interchange("004010", "850", {"BEG" + std::string(16'000'000, '*')}),
       "Segment has more than 65536 elements.", nullptr},
  };
  TempDir dir;
  for (const Case& c : cases) {
    // Findings collect in the Validation, so each case gets its own.
    Validation v = valid_test::taskLikeValidation();
    base::Error err = valid_test::validateFile(v, dir.write("in.x12", c.content));
    if (c.critical) {
      EXPECT_EQ(err.text(), c.critical) << c.name;
    } else {
      EXPECT_FALSE(err) << c.name << ": " << err.text();
    }
    if (c.firstFinding) {
      // Stops before the first finding is read from an empty list. Only the first is compared,
      // since one damage can cause others after it.
      ASSERT_GT(v.ItemsCount(), 0) << c.name;
      EXPECT_EQ(valid_test::findings(v)[0], c.firstFinding) << c.name;
    }
  }
}

// Each of the 10,000 PO1 lines carries the unit code QQ, which gives one finding per line.
// Reaching the limit is no error: the call succeeds and exactly 50 findings are kept.
TEST(BadInput, TenThousandFindingsAreCutAtTheLimit) {
  std::vector<std::string> body = {"BEG*00*SA*PO1**20201231"};
  for (int i = 0; i < 10000; ++i) body.push_back(fmt::format("PO1*{}*2*QQ*10", i));
  TempDir dir;
  std::string path = dir.write("in.x12", interchange("004010", "850", body));
  Validation v = valid_test::taskLikeValidation();
  ASSERT_FALSE(valid_test::validateFile(v, path));
  EXPECT_EQ(v.ItemsCount(), 50);
}

TEST(BadInput, TenThousandFindingsAreAllKeptWithoutLimit) {
  std::vector<std::string> body = {"BEG*00*SA*PO1**20201231"};
  for (int i = 0; i < 10000; ++i) body.push_back(fmt::format("PO1*{}*2*QQ*10", i));
  TempDir dir;
  std::string path = dir.write("in.x12", interchange("004010", "850", body));
  Validation all = valid_test::taskLikeValidation();
  // 1 << 30 is 1,073,741,824, far above the 10,000 findings, so none is cut and the count shows
  // that each line gives exactly one.
  all.Limit = 1 << 30;
  ASSERT_FALSE(valid_test::validateFile(all, path));
  EXPECT_EQ(all.ItemsCount(), 10000);
}

TEST(BadInput, RandomBytesAfterAHeader) {
  // The fixed seed gives the same byte sequence in every run, so a failure can be repeated.
  std::mt19937 rng(7);
  // Separators and terminators are part of the alphabet, so that the random text falls apart into
  // many segments and elements instead of one long one.
  const std::string alphabet = "~*:^ABSTGEI0123456789\r\n";
  TempDir dir;
  for (int round = 0; round < 50; ++round) {
    // The header, group and transaction set start are well formed, so the random part is read as
    // the body of a transaction.
    std::string content = valid_test::isaHeader("00501", "000000001", '^') +
                          "GS*HC*S*R*20201231*1200*1*X*005010X222A1~ST*837*0001~";
    for (int i = 0; i < 2000; ++i) content += alphabet[rng() % alphabet.size()];
    Validation v = valid_test::taskLikeValidation();
    // Both an error and a normal end are acceptable for random input. What counts is that the call
    // returns and that the limit of 50 findings holds.
    base::ignoreError(valid_test::validateFile(v, dir.write("in.x12", content)),
                      "the findings are what is judged");
    EXPECT_LE(v.ItemsCount(), 50);
  }
}

TEST(BadInput, CanceledContextInterrupts) {
  TempDir dir;
  std::string path = dir.write("in.x12", interchange("004010", "850", kBody));
  base::CancelSource cancel;
  // Cancelled before the validation begins, so the outcome does not depend on timing.
  cancel.cancel();
  Validation canceled = valid_test::taskLikeValidation();
  canceled.Ctx = cancel.context();
  base::Error err = valid_test::validateFile(canceled, path);
  // Callers can recognize the error in two ways, as the validator's own interrupt and as a
  // cancellation, so it has to match both.
  EXPECT_TRUE(err.is(ErrInterrupt));
  EXPECT_TRUE(base::isCanceled(err));
  EXPECT_EQ(err.text(), "processing interrupted");
}

}  // namespace
}  // namespace valid
