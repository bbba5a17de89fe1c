#pragma once
// The port through which logic talks to the person at the screen. The Qt side lives in
// src/platform/ui; tests use the scripted fake in tests/support, which records every text
// and caption.

#include <optional>
#include <string>

namespace corvane {

enum class PromptIcon { None, Information, Warning, Error, Question };

enum class PromptAnswer { Yes, No, Cancel };

class Prompts {
public:
  virtual ~Prompts() = default;

  // A modal box with an OK button. An empty caption means the program's title.
  virtual void message(const std::string& text, const std::string& caption, PromptIcon icon) = 0;
  // A modal Yes/No question; true for Yes.
  virtual bool ask(const std::string& text, const std::string& caption) = 0;
  // A modal Yes/No/Cancel question.
  virtual PromptAnswer askYesNoCancel(const std::string& text, const std::string& caption) = 0;
  // A short notice that goes away by itself ("修改成功！").
  virtual void notice(const std::string& text) = 0;
  // The non-blocking wait box; shown until hideWait or the next waitBox.
  virtual void waitBox(const std::string& text) = 0;
  virtual void hideWait() = 0;
  // File dialogs; nullopt when the person cancels. `filter` is Qt's "Name (*.ext)" form.
  virtual std::optional<std::string> chooseOpenFile(const std::string& filter) = 0;
  // The save dialog proposes `name` (may be empty) and shows `filter`; it asks no overwrite
  // question of its own: the caller asks when the chosen file exists.
  virtual std::optional<std::string> chooseSaveFile(const std::string& name, const std::string& filter) = 0;
  // A folder dialog titled `title` that can make new folders; nullopt when cancelled.
  virtual std::optional<std::string> chooseFolder(const std::string& title) = 0;
  // Lets the user interface process what is pending (long operations call it).
  virtual void pumpEvents() = 0;
};

} // namespace corvane
