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
    int questions;
    int saves;
  };
  const Row rows[] = {
      {"unchanged: closes without asking", false, PromptAnswer::Yes, 0, 0},
      {"changed, Yes: saves, then closes", true, PromptAnswer::Yes, 1, 1},
      {"changed, No: closes without saving", true, PromptAnswer::No, 1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakePrompts prompts;
    prompts.answers.push_back(row.answer);
    int saves = 0;
    CloseGate gate;
    EXPECT_EQ(gate.Request(row.changed, false, prompts, [&] { ++saves; }), CloseGate::Outcome::CloseNow);
    EXPECT_EQ(saves, row.saves);
    const auto asked = prompts.of("ask");
    ASSERT_EQ(asked.size(), size_t(row.questions));
    for (const auto& q : asked) {
      EXPECT_EQ(q.text, "投标内容已经被改动，您确定要保存吗？");
      EXPECT_EQ(q.caption, "提示");
    }
  }
}

TEST(CloseGate, CloseDuringARunningSaveWaitsForItsEndAndThenAsks)
{
  FakePrompts prompts;
  prompts.answers.push_back(PromptAnswer::Yes);
  int saves = 0;
  CloseGate gate;
  EXPECT_EQ(gate.Request(true, true, prompts, [&] { ++saves; }), CloseGate::Outcome::Deferred);
  EXPECT_TRUE(prompts.events.empty()) << "nothing may be asked while the save runs";
  EXPECT_EQ(gate.Request(true, true, prompts, [&] { ++saves; }), CloseGate::Outcome::Deferred);
  EXPECT_TRUE(gate.OperationEnded());
  EXPECT_FALSE(gate.OperationEnded()) << "one close, carried out once";
  EXPECT_EQ(gate.Request(true, false, prompts, [&] { ++saves; }), CloseGate::Outcome::CloseNow);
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
  const auto outer = gate.Request(true, false, prompts, [&] {
    ++saves;
    inner.push_back(gate.Request(true, false, prompts, [&] { ++saves; }));
  });
  EXPECT_EQ(outer, CloseGate::Outcome::CloseNow);
  EXPECT_EQ(inner, std::vector<CloseGate::Outcome>{CloseGate::Outcome::Ignored});
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(prompts.of("ask").size(), 1u);
  // Once closing, a late request (the queued one after the operation) just closes.
  EXPECT_EQ(gate.Request(true, false, prompts, [&] { ++saves; }), CloseGate::Outcome::CloseNow);
  EXPECT_EQ(prompts.of("ask").size(), 1u);
}

} // namespace
} // namespace corvane
