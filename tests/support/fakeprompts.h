#pragma once
// A scripted stand-in for the prompt port: records every call in order and answers the
// questions from a queue (Yes when the queue is empty, so a test that forgets to script an
// answer sees the question in the record rather than a hang).

#include "core/prompts.h"

#include <deque>
#include <string>
#include <vector>

namespace corvane::testing {

struct PromptEvent {
  std::string kind; // "message", "ask", "askYesNoCancel", "notice", "waitBox", "hideWait", ...
  std::string text;
  std::string caption;
  PromptIcon icon = PromptIcon::None;
};

class FakePrompts : public Prompts {
public:
  void message(const std::string& text, const std::string& caption, PromptIcon icon) override;
  bool ask(const std::string& text, const std::string& caption) override;
  PromptAnswer askYesNoCancel(const std::string& text, const std::string& caption) override;
  void notice(const std::string& text) override;
  void waitBox(const std::string& text) override;
  void hideWait() override;
  std::optional<std::string> chooseOpenFile(const std::string& filter) override;
  // Records the proposed name as the text and the filter as the caption.
  std::optional<std::string> chooseSaveFile(const std::string& name, const std::string& filter) override;
  // Records the title as the text.
  std::optional<std::string> chooseFolder(const std::string& title) override;
  void pumpEvents() override;

  std::deque<PromptAnswer> answers;              // for ask and askYesNoCancel
  std::deque<std::optional<std::string>> files; // for chooseOpenFile, chooseSaveFile, chooseFolder
  std::vector<PromptEvent> events;               // everything but pumpEvents
  int pumps = 0;

  // The events of one kind, in order.
  std::vector<PromptEvent> of(const std::string& kind) const;
  // Texts of the modal messages and questions, in order.
  std::vector<std::string> shownTexts() const;

private:
  PromptAnswer nextAnswer();
};

} // namespace corvane::testing
