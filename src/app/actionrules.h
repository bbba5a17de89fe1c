#pragma once
// When the main window's commands may run. The window evaluates these rules whenever it is
// idle (and right after each command) and enables or disables its actions and buttons.

namespace corvane {

// The flags the rules look at: `ProjectOpened` from the project session, the rest fields of
// the main window.
struct ActionInputs {
  bool ProjectOpened = false;    // a project passed every check of the open step
  bool FisLocked = false;        // a save or a generation is running
  bool FnrChanged = false;       // content changed since the last save
  bool FjdnrChange = false;      // the entry form shown holds edits not yet in the model
  bool FIsSelectPackage = false; // at least one package is selected for bidding
};

struct ActionEnabling {
  bool act_openfiel = false; // open a project file
  bool act_savefile = false; // save it
  bool act_xzbd = false;     // package selection page
  bool act_tbnr = false;     // section editor page
  bool act_tbwj = false;     // generate and export page
  bool act_ckzbwj = false;   // tender document page
  bool operator==(const ActionEnabling&) const = default;
};

// Open only while no project is open; save only when something changed and no save or
// generation runs; the editor needs a selected package; the generate page also needs the
// shown entry form written back; the tender document page needs an open project and no command
// holding the lock (an import converting, a save). A pure function of its inputs.
ActionEnabling ActionRules(const ActionInputs& in);

} // namespace corvane
