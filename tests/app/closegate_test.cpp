/*
 * Checks when a window may close, using scripted answers and save callbacks that count their
 * calls. Request weighs whether the content changed and whether an operation is running, then
 * asks, saves, or does neither. A close put off by a running operation is reported once by
 * OperationEnded, and the caller must then call Request again to have the question asked. A gate
 * keeps state between calls (closing, a waiting close, a question in progress), so the order of
 * calls within a test matters.
 */
#include "app/closegate.h"

#include "support/fakeprompts.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using corvane::testing::FakePrompts;

TEST(CloseGate, AsksOnlyWhenChangedAndSavesOnlyOnYes)
{
  struct Row {
    const char* name;
    bool changed;
    PromptAnswer answer;
    bool saveSucceeds;
    CloseGate::Outcome outcome;
    int questions;
    int saves;
  };
  const Row rows[] = {
      {"unchanged: closes without asking", false, PromptAnswer::Yes, true, CloseGate::Outcome::CloseNow, 0, 0},
      {"changed, Yes: saves, then closes", true, PromptAnswer::Yes, true, CloseGate::Outcome::CloseNow, 1, 1},
      {"changed, No: closes without saving", true, PromptAnswer::No, true, CloseGate::Outcome::CloseNow, 1, 0},
      {"changed, Yes, the save fails: the window stays", true, PromptAnswer::Yes, false, CloseGate::Outcome::Kept,
       1, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakePrompts prompts;
    // An answer is queued even in the row that must not ask; the count of ask events below is what
    // reveals an unwanted question.
    prompts.answers.push_back(row.answer);
    int saves = 0;
    CloseGate gate;
    EXPECT_EQ(gate.Request(row.changed, false, prompts,
                           [&] {
                             ++saves;
                             return row.saveSucceeds;
                           }),
              row.outcome);
    EXPECT_EQ(saves, row.saves);
    // closing() goes with CloseNow alone. After a failed save it must stay false, because a gate
    // that is closing lets the next request through unasked.
    EXPECT_EQ(gate.closing(), row.outcome == CloseGate::Outcome::CloseNow);
    const auto asked = prompts.of("ask");
    ASSERT_EQ(asked.size(), size_t(row.questions));
    for (const auto& q : asked) {
      EXPECT_EQ(q.text, "投标内容已经被改动，您确定要保存吗？");
      EXPECT_EQ(q.caption, "提示");
    }
  }
}

TEST(CloseGate, AfterAFailedSaveTheNextCloseAsksAgainAndNoCloses)
{
  FakePrompts prompts;
  prompts.answers = {PromptAnswer::Yes, PromptAnswer::Yes, PromptAnswer::No};
  int saves = 0;
  // Two Yes answers run this twice and the final No skips it, hence three questions but two saves.
  auto failingSave = [&] {
    ++saves;
    return false;
  };
  CloseGate gate;
  EXPECT_EQ(gate.Request(true, false, prompts, failingSave), CloseGate::Outcome::Kept);
  EXPECT_EQ(gate.Request(true, false, prompts, failingSave), CloseGate::Outcome::Kept) << "asked again, failed again";
  EXPECT_EQ(gate.Request(true, false, prompts, failingSave), CloseGate::Outcome::CloseNow) << "No closes";
  EXPECT_EQ(prompts.of("ask").size(), 3u);
  EXPECT_EQ(saves, 2);
  // A failed save leaves no close waiting for the next operation's end.
  CloseGate other;
  prompts.answers = {PromptAnswer::Yes};
  EXPECT_EQ(other.Request(true, false, prompts, failingSave), CloseGate::Outcome::Kept);
  EXPECT_FALSE(other.OperationEnded());
}

TEST(CloseGate, CloseDuringARunningSaveWaitsForItsEndAndThenAsks)
{
  FakePrompts prompts;
  prompts.answers.push_back(PromptAnswer::Yes);
  int saves = 0;
  CloseGate gate;
  auto save = [&] {
    ++saves;
    return true;
  };
  EXPECT_EQ(gate.Request(true, true, prompts, save), CloseGate::Outcome::Deferred);
  EXPECT_TRUE(prompts.events.empty()) << "nothing may be asked while the save runs";
  // A second close during the same save joins the first: OperationEnded answers true once, not
  // twice.
  EXPECT_EQ(gate.Request(true, true, prompts, save), CloseGate::Outcome::Deferred);
  EXPECT_TRUE(gate.OperationEnded());
  EXPECT_FALSE(gate.OperationEnded()) << "one close, carried out once";
  // The end of the save closes nothing by itself; this repeated request, now with no operation
  // running, asks the one question and makes the one save.
  EXPECT_EQ(gate.Request(true, false, prompts, save), CloseGate::Outcome::CloseNow);
  EXPECT_EQ(prompts.of("ask").size(), 1u);
  EXPECT_EQ(saves, 1);
}

TEST(CloseGate, OperationEndWithoutAWaitingCloseDoesNothing)
{
  CloseGate gate;
  EXPECT_FALSE(gate.OperationEnded());
}

TEST(CloseGate, RequestsArrivingDuringTheQuestionOrTheSaveDoNotAskAgain)
{
  FakePrompts prompts;
  prompts.answers.push_back(PromptAnswer::Yes);
  CloseGate gate;
  std::vector<CloseGate::Outcome> inner;
  int saves = 0;
  // The save keeps processing events; the person clicks the close button again meanwhile.
  auto save = [&] {
    ++saves;
    return true;
  };
  // Both callbacks raise the same counter, so a total of one shows that the nested request did not
  // run its own save.
  const auto outer = gate.Request(true, false, prompts, [&] {
    ++saves;
    inner.push_back(gate.Request(true, false, prompts, save));
    return true;
  });
  EXPECT_EQ(outer, CloseGate::Outcome::CloseNow);
  EXPECT_EQ(inner, std::vector<CloseGate::Outcome>{CloseGate::Outcome::Ignored});
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(prompts.of("ask").size(), 1u);
  // Once closing, a late request (the queued one after the operation) just closes.
  EXPECT_EQ(gate.Request(true, false, prompts, save), CloseGate::Outcome::CloseNow);
  EXPECT_EQ(prompts.of("ask").size(), 1u);
}

} // namespace
} // namespace corvane
