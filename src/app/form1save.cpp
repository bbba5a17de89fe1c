/*
 * Runs a project save against the main window: SaveProject wraps the form in a Form1SaveWindow and
 * hands it, with the form's session and prompts, to a ProjectSaver. Adapter and saver live on the
 * stack for that one call.
 */
#include "app/form1save.h"

#include "app/form1.h"
#include "app/form1formsave.h"
#include "app/projectsave.h"

#include <QApplication>
#include <QCursor>

namespace corvane {

namespace {

class Form1SaveWindow : public SaveWindow {
public:
  explicit Form1SaveWindow(TForm1& form) : form_(form) {}

  bool FisLocked() const override { return form_.FisLocked(); }
  void setFisLocked(bool locked) override { form_.setFisLocked(locked); }
  bool FnrChanged() const override { return form_.FnrChanged; }
  void setFnrChanged(bool changed) override { form_.FnrChanged = changed; }
  bool FjdnrChange() const override { return form_.FjdnrChange; }
  void LeavePage() override { form_.LeavePage(); }
  void SaveContentForm(const std::string& dirId, const std::string& pkgId) override
  {
    // Written under the save's own FisLocked.
    CallerHoldsFormLock held;
    // With no service plugged in this does nothing; calling an empty std::function would throw
    // std::bad_function_call.
    if (form_.services().saveContentForm)
      form_.services().saveContentForm(form_, dirId, pkgId);
  }
  bool EditorPageWithTree() const override
  {
    return form_.page_main->currentWidget() == form_.tab_bjwj && form_.bjwj_mltreeModel->rowCount() > 0;
  }
  void RebuildEntryFormIfEmpty() override
  {
    // No entry form is shown (the form page is not up): the selection handler builds the
    // selected node's form again.
    form_.ReselectShownSection();
  }
  void BeginBusyCursor() override { QApplication::setOverrideCursor(Qt::WaitCursor); }
  void EndBusyCursor() override
  {
    // Qt keeps override cursors on a stack; a call pops one entry and does nothing when the stack
    // is empty.
    if (QApplication::overrideCursor())
      QApplication::restoreOverrideCursor();
  }

private:
  TForm1& form_;
};

} // namespace

void SaveProject(TForm1& form, SaveSender sender)
{
  Form1SaveWindow window(form);
  // The prompts pointer is dereferenced here, so it must be set before a save.
  ProjectSaver saver(form.session(), window, *form.services().prompts);
  saver.act_savefileExecute(sender);
}

} // namespace corvane
