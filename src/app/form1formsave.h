#pragma once
// The window's SaveContentForm: the entry form shown, written into the open project's model
// (entryform/formsave.h) with the run's work item, its flags and its refresh. Plugged in as
// Form1Services::saveContentForm by corvane/main.cpp.

#include <string>

#include "entryform/formsave.h"

namespace corvane {

class TForm1;

// Writes the shown form of `form` for the section `dirId` and package `pkgId`. Another
// operation's FisLocked turns it away; under a CallerHoldsFormLock the caller's lock is used and
// kept. Failures propagate (logged), the flags set as SaveContentForm leaves them.
void SaveShownContentForm(TForm1& form, const std::string& dirId, const std::string& pkgId);

// While one lives, SaveShownContentForm runs under the lock its creator holds (the project
// save, which writes the shown form after taking FisLocked itself).
class CallerHoldsFormLock {
public:
  CallerHoldsFormLock();
  ~CallerHoldsFormLock();
  CallerHoldsFormLock(const CallerHoldsFormLock&) = delete;
  CallerHoldsFormLock& operator=(const CallerHoldsFormLock&) = delete;

private:
  bool previous_;
};

// The parts of the save that the grid, quote and HTML blocks of the form bring: the data
// grids' and HTML pages' rows, the pages' "checkForm" and the quote grids' lines, read from the
// form state's tables (entryform/tablesave.h), messages through the window's prompts.
entryform::FormSaveHooks EntryFormSaveHooks(TForm1& form);

} // namespace corvane
