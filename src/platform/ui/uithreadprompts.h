#pragma once
// A prompt port that any thread may call: every call is carried out on the UI thread by the
// port it owns (QtPrompts, whose widgets live there). Calls made on the UI thread go straight
// through. From another thread (the Office self-test's worker, for one) message, notice,
// waitBox and hideWait are queued to the UI thread and the worker goes on; the box shows as
// soon as the event loop gets to it; pumpEvents does nothing there; the questions and the
// file dialogs wait for the UI thread's answer, so a worker must not ask while the UI thread
// waits for that worker. Queued calls still pending when this object goes are dropped.

#include "core/prompts.h"

#include <QObject>

#include <memory>

namespace corvane {

class UiThreadPrompts : public Prompts {
public:
  // Made on the UI thread (the thread of the application object).
  explicit UiThreadPrompts(std::unique_ptr<Prompts> target);
  ~UiThreadPrompts() override;

  Prompts& target() { return *target_; }

  void message(const std::string& text, const std::string& caption, PromptIcon icon) override;
  bool ask(const std::string& text, const std::string& caption) override;
  PromptAnswer askYesNoCancel(const std::string& text, const std::string& caption) override;
  void notice(const std::string& text) override;
  void waitBox(const std::string& text) override;
  void hideWait() override;
  std::optional<std::string> chooseOpenFile(const std::string& filter) override;
  std::optional<std::string> chooseSaveFile(const std::string& name, const std::string& filter) override;
  std::optional<std::string> chooseFolder(const std::string& title) override;
  void pumpEvents() override;

private:
  bool onUiThread() const;
  template <class F> void queue(F&& call);
  template <class F, class R> R await(F&& call, R refusal);

  std::unique_ptr<Prompts> target_;
  // Lives on the UI thread; queued calls are delivered to it, and die with it.
  std::unique_ptr<QObject> receiver_;
};

} // namespace corvane
