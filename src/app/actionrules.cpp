/*
 * Turns the five flags into one enabled state per command with plain boolean tests; nothing is
 * stored, so equal inputs give equal results.
 */
#include "app/actionrules.h"

namespace corvane {

ActionEnabling ActionRules(const ActionInputs& in)
{
  ActionEnabling out;
  out.act_openfiel = !in.ProjectOpened;
  out.act_savefile = !in.FisLocked && in.ProjectOpened && in.FnrChanged;
  out.act_xzbd = in.ProjectOpened;
  out.act_tbnr = in.ProjectOpened && !in.FisLocked && in.FIsSelectPackage;
  out.act_tbwj = !in.FisLocked && !in.FjdnrChange && in.FIsSelectPackage;
  out.act_ckzbwj = in.ProjectOpened && !in.FisLocked;
  return out;
}

} // namespace corvane
