/*
 * Checks that an error is recognised by identity, not by its text, and that this identity survives
 * copying and wrapping while the wrap supplies its own text. Stop errors follow the same rule.
 */
#include "base/error.h"

#include <gtest/gtest.h>

namespace {

const base::Error Sentinel("restart");

TEST(Error, EmptyIsSuccessAndSentinelsCompareByIdentity) {
  base::Error ok;
  EXPECT_FALSE(ok);
  EXPECT_FALSE(ok.is(Sentinel));

  base::Error sameText("restart");
  EXPECT_FALSE(sameText.is(Sentinel)) << "equal text must not count as the same error";
  EXPECT_TRUE(Sentinel.is(Sentinel));

  base::Error copy = Sentinel;
  EXPECT_TRUE(copy.is(Sentinel));

  // The given text replaces the inner one; it is not put in front of it.
  base::Error wrapped = base::Error::wrap("task: restart", Sentinel);
  EXPECT_TRUE(wrapped.is(Sentinel));
  EXPECT_EQ(wrapped.text(), "task: restart");
}

TEST(Error, StopErrorsAreCanceledThroughWrapsAndFailuresAreNot) {
  const base::Error stop = base::stopError("module: stopped");
  EXPECT_TRUE(base::isCanceled(stop));
  EXPECT_EQ(stop.text(), "module: stopped");
  EXPECT_TRUE(base::isCanceled(base::Error::wrap("ssh: read: module: stopped", stop)));
  EXPECT_FALSE(base::isCanceled(base::Error("module: stopped")))
      << "a failure is no stop, whatever its text";
  EXPECT_FALSE(base::isCanceled(base::Error()));
}

}  // namespace
