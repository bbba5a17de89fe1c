/*
 * Each call except pumpEvents first appends a PromptEvent to events, so even an unscripted
 * question is on record. Questions then take their result from the front of answers, file choosers
 * from the front of files. Both queues must be filled before the calls that consume them, in the
 * order of those calls.
 */
#include "support/fakeprompts.h"

namespace corvane::testing {

void FakePrompts::message(const std::string& text, const std::string& caption, PromptIcon icon)
{
  events.push_back({"message", text, caption, icon});
}

PromptAnswer FakePrompts::nextAnswer()
{
  if (answers.empty())
    return PromptAnswer::Yes;
  PromptAnswer a = answers.front();
  answers.pop_front();
  return a;
}

bool FakePrompts::ask(const std::string& text, const std::string& caption)
{
  events.push_back({"ask", text, caption, PromptIcon::Question});
  // Anything but Yes becomes false. The answer comes from the queue askYesNoCancel also uses, so a
  // mixed sequence needs one shared script.
  return nextAnswer() == PromptAnswer::Yes;
}

PromptAnswer FakePrompts::askYesNoCancel(const std::string& text, const std::string& caption)
{
  events.push_back({"askYesNoCancel", text, caption, PromptIcon::Question});
  return nextAnswer();
}

void FakePrompts::notice(const std::string& text) { events.push_back({"notice", text, "", PromptIcon::None}); }
void FakePrompts::waitBox(const std::string& text) { events.push_back({"waitBox", text, "", PromptIcon::None}); }
void FakePrompts::hideWait() { events.push_back({"hideWait", "", "", PromptIcon::None}); }

std::optional<std::string> FakePrompts::chooseOpenFile(const std::string& filter)
{
  events.push_back({"chooseOpenFile", filter, "", PromptIcon::None});
  // An empty queue and a queued nullopt give the same result, but the latter is used up: with
  // {nullopt, "a"} the first chooser call returns nothing and the next, of whichever kind, returns
  // "a".
  if (files.empty())
    return std::nullopt;
  auto f = files.front();
  files.pop_front();
  return f;
}

std::optional<std::string> FakePrompts::chooseFolder(const std::string& title)
{
  events.push_back({"chooseFolder", title, "", PromptIcon::None});
  if (files.empty())
    return std::nullopt;
  auto f = files.front();
  files.pop_front();
  return f;
}

std::optional<std::string> FakePrompts::chooseSaveFile(const std::string& name, const std::string& filter)
{
  events.push_back({"chooseSaveFile", name, filter, PromptIcon::None});
  if (files.empty())
    return std::nullopt;
  auto f = files.front();
  files.pop_front();
  return f;
}

// Counted apart from events, so pumping never shifts positions in the record.
void FakePrompts::pumpEvents() { ++pumps; }

std::vector<PromptEvent> FakePrompts::of(const std::string& kind) const
{
  std::vector<PromptEvent> out;
  for (const auto& e : events)
    if (e.kind == kind)
      out.push_back(e);
  return out;
}

std::vector<std::string> FakePrompts::shownTexts() const
{
  std::vector<std::string> out;
  for (const auto& e : events)
    if (e.kind == "message" || e.kind == "ask" || e.kind == "askYesNoCancel")
      out.push_back(e.text);
  return out;
}

} // namespace corvane::testing
