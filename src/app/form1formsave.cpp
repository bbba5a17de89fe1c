/*
 * Saves the shown entry form into the open project by copying the window's flags into locals,
 * handing them to entryform::SaveContentForm by reference, and writing them back on the way out. A
 * guard object tells the save that the lock already set is its caller's.
 */
#include "app/form1formsave.h"

#include <exception>

#include "app/form1.h"
#include "entryform/tablesave.h"

namespace corvane {

namespace {

bool callerHoldsLock = false;

} // namespace

// Remembering the earlier value lets guards nest: the end of an inner one leaves the outer one in
// force.
CallerHoldsFormLock::CallerHoldsFormLock() : previous_(callerHoldsLock) { callerHoldsLock = true; }

CallerHoldsFormLock::~CallerHoldsFormLock() { callerHoldsLock = previous_; }

entryform::FormSaveHooks EntryFormSaveHooks(TForm1& form) { return entryform::TableSaveHooks(form.services().prompts); }

void SaveShownContentForm(TForm1& form, const std::string& dirId, const std::string& pkgId)
{
  ProjectSession& session = form.session();
  entryform::FormSaveContext context;
  context.project = session.CurProject;
  context.workItem = session.CurWorkItem;
  context.hooks = EntryFormSaveHooks(form);
  // A guard alone is not enough; the window must really be locked.
  context.lockHeldByCaller = callerHoldsLock && form.FisLocked();
  context.refresh = [&form] {
    form.UpdateProgress();
    form.RefreshSectionTreeState();
  };
  bool locked = form.FisLocked();
  bool changed = form.FjdnrChange;
  bool saved = form.FnrChanged;
  entryform::FormSaveFlags flags{locked, changed, saved};
  // The destructor runs on return and on throw alike, so the flags reach the window before the
  // caller sees the exception.
  struct WriteBack {
    TForm1& form;
    bool& locked;
    bool& changed;
    bool& saved;
    ~WriteBack()
    {
      form.FjdnrChange = changed;
      form.formState().FjdnrChange = changed;
      form.FnrChanged = saved;
      if (form.FisLocked() != locked)
        form.setFisLocked(locked);
    }
  } writeBack{form, locked, changed, saved};
  if (!context.project)
    return;
  try {
    entryform::SaveContentForm(form.formState(), dirId, pkgId, context, flags);
  } catch (const std::exception& e) {
    if (form.services().logInfo)
      form.services().logInfo(std::string("entry form save of section ") + dirId + " failed: " + e.what());
    throw;
  }
}

} // namespace corvane
