#pragma once
// What happens when the main window is asked to close. When content changed the person is
// asked whether to save first; the window closes after No and after a save that succeeded.
// When the save fails the window stays open with its changes (closing it then would lose
// them), and the next close asks again. A close that arrives while a save or a generation runs (`FisLocked`; those keep
// processing events) waits until that operation ends and is then carried out with the same
// question, so a save is never cut in half and the question is never skipped.

#include "core/prompts.h"

#include <functional>

namespace corvane {

inline constexpr const char* kCloseSaveQuestion = "投标内容已经被改动，您确定要保存吗？";
inline constexpr const char* kCloseSaveCaption = "提示";

class CloseGate {
public:
  enum class Outcome {
    CloseNow, // the window may close now (the question, if any, has been answered)
    Deferred, // the window stays open until OperationEnded() says otherwise
    Ignored,  // a second request while the question is on screen; the first one decides
    Kept,     // the save asked for failed: the window stays open, the next request asks again
  };

  // Handles one close request. `changed` is `FnrChanged` and `locked` `FisLocked` at the
  // moment of the request. When changed (and not locked) asks kCloseSaveQuestion through
  // `prompts` and calls `save` on Yes; `save` may process events and re-enter, and returns
  // true when the content was saved (it has shown its own message when not).
  Outcome Request(bool changed, bool locked, Prompts& prompts, const std::function<bool()>& save);

  // Called when the running save or generation has ended. True when a close was deferred
  // and the window must now close (by a new request, which asks the question as usual).
  bool OperationEnded();

  bool pending() const { return pending_; }
  // True once a request has returned CloseNow; later requests close at once.
  bool closing() const { return closing_; }

private:
  bool pending_ = false;
  bool asking_ = false;
  bool closing_ = false;
};

} // namespace corvane
