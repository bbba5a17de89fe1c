/*
 * Hands prompt calls to the thread that owns the widgets. Each method wraps the target's method of
 * the same name in a callable: those without an answer go through queue, those with one through
 * await, and both call straight through on the UI thread.
 */
#include "platform/ui/uithreadprompts.h"

#include <QMetaObject>
#include <QThread>

#include <optional>
#include <utility>

namespace corvane {

// The receiver belongs to the thread that constructs it, and onUiThread compares against that
// thread; building this object elsewhere would send the calls there.
UiThreadPrompts::UiThreadPrompts(std::unique_ptr<Prompts> target)
    : target_(std::move(target)), receiver_(std::make_unique<QObject>())
{
}

// The receiver goes first, taking the calls still queued for the target with it.
UiThreadPrompts::~UiThreadPrompts() { receiver_.reset(); }

bool UiThreadPrompts::onUiThread() const { return QThread::currentThread() == receiver_->thread(); }

template <class F> void UiThreadPrompts::queue(F&& call)
{
  // Runs at once, so a call from the UI thread can overtake calls a worker queued earlier.
  if (onUiThread()) {
    call();
    return;
  }
  QMetaObject::invokeMethod(receiver_.get(), std::forward<F>(call), Qt::QueuedConnection);
}

template <class F, class R> R UiThreadPrompts::await(F&& call, R refusal)
{
  // Needed for more than speed: a blocking queued call to the own thread would wait for itself
  // forever.
  if (onUiThread())
    return call();
  R answer = refusal; // what stands when the UI thread never gets to the call
  // Capturing by reference works because the caller's frame stays in place until the call has run.
  QMetaObject::invokeMethod(receiver_.get(), [&] { answer = call(); }, Qt::BlockingQueuedConnection);
  return answer;
}

void UiThreadPrompts::message(const std::string& text, const std::string& caption, PromptIcon icon)
{
  // The texts are captured by copy, since the caller's strings may be gone when the queued call
  // runs.
  queue([this, text, caption, icon] { target_->message(text, caption, icon); });
}

bool UiThreadPrompts::ask(const std::string& text, const std::string& caption)
{
  // The second argument is the answer when none was obtained: here no, for the others Cancel or an
  // empty optional.
  return await([&] { return target_->ask(text, caption); }, false);
}

PromptAnswer UiThreadPrompts::askYesNoCancel(const std::string& text, const std::string& caption)
{
  return await([&] { return target_->askYesNoCancel(text, caption); }, PromptAnswer::Cancel);
}

void UiThreadPrompts::notice(const std::string& text)
{
  queue([this, text] { target_->notice(text); });
}

void UiThreadPrompts::waitBox(const std::string& text)
{
  queue([this, text] { target_->waitBox(text); });
}

void UiThreadPrompts::hideWait()
{
  queue([this] { target_->hideWait(); });
}

std::optional<std::string> UiThreadPrompts::chooseOpenFile(const std::string& filter)
{
  return await([&] { return target_->chooseOpenFile(filter); }, std::optional<std::string>());
}

std::optional<std::string> UiThreadPrompts::chooseSaveFile(const std::string& name, const std::string& filter)
{
  return await([&] { return target_->chooseSaveFile(name, filter); }, std::optional<std::string>());
}

std::optional<std::string> UiThreadPrompts::chooseFolder(const std::string& title)
{
  return await([&] { return target_->chooseFolder(title); }, std::optional<std::string>());
}

void UiThreadPrompts::pumpEvents()
{
  if (onUiThread())
    target_->pumpEvents();
}

} // namespace corvane
