/*
 * Answers close requests from three flags whose order of testing matters: a granted close wins,
 * then an open question, then the lock. A deferred request is only remembered, and OperationEnded
 * hands it back once so that the caller can ask again.
 */
#include "app/closegate.h"

namespace corvane {

CloseGate::Outcome CloseGate::Request(bool changed, bool locked, Prompts& prompts,
                                      const std::function<bool()>& save)
{
  if (closing_)
    return Outcome::CloseNow;
  if (asking_)
    return Outcome::Ignored;
  if (locked) {
    pending_ = true;
    return Outcome::Deferred;
  }
  pending_ = false;
  if (changed) {
    // Set before the question because both it and the save may let a second close in.
    asking_ = true;
    const bool yes = prompts.ask(kCloseSaveQuestion, kCloseSaveCaption);
    const bool saved = !yes || !save || save();
    asking_ = false;
    if (!saved)
      return Outcome::Kept; // the edits are still only in the work folder
  }
  closing_ = true;
  return Outcome::CloseNow;
}

bool CloseGate::OperationEnded()
{
  if (!pending_ || closing_)
    return false;
  pending_ = false;
  return true;
}

} // namespace corvane
