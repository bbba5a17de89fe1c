#pragma once
// Writing the shown entry form back into the model: for every CONTENT of the section the
// package's POST is kept (or made) and its XXNRs rewritten from FormState, then one work-log
// CONTENT per content is recorded. Only the model in memory changes; the project file is
// written by the save command.
//
// Each content is committed whole: its new items are made and filled beside the old ones, and
// only then do the old items and the POSTs that lose their place go; a failure removes what was
// made, so the content stays as it was. Earlier contents stay saved and the error reaches the
// caller. Fields the form does not edit are carried from the loaded item: a new XXNR starts as a
// copy of the one its entry came from (DLSMD, JHTMLS, SFQZ, ZHWJ, PZWJ, an entry form's NRMC...),
// a template CELL as a copy of the loaded cell (LJBM, LJZJ, ZDMC, MZDZS).
//
// Written: text, picture and attachment groups ("0", "1", "3") and entry forms ("2") that built.
// Left as they are: failed contents, HTML pages that could not be shown (TableForms::pageErrors),
// the kinds without an editor in the form ("6", "7", "8", "10", "11", "17", "18", others), and
// entry forms whose layout (data grid "0", HTML page "2") has no row writer plugged into
// FormSaveHooks (tablesave.h has the one of the form's own tables).

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "entryform/formplan.h"
#include "model/project.h"
#include "model/tbwork.h"

namespace corvane::entryform {

// One row of a multi-currency quote ("B"): amount, currency name, currency code.
struct QuoteLine {
  std::string DBZ_BJJE;
  std::string DBZ_BJBZ;
  std::string DBZ_BZDM;
};

// The parts of the save that the grid, quote and HTML blocks fill. Each may be empty.
struct FormSaveHooks {
  // An HTML entry page's "checkForm" (block index); false ends the whole save before the block.
  std::function<bool(const FormState&, std::size_t block)> checkPage;
  // Writes the ROWs (and DISCOUNTS) of a data grid ("0") or an HTML page ("2") into `item`, the
  // new XXNR "2", a copy of `loaded` (the package's loaded XXNR "2", null when none) without its
  // ROWDATA and DISCOUNTS; the cells' carried members are the writer's to copy. Empty: such blocks
  // are left as they are. Throws on a failure (the content then stays).
  std::function<void(const FormState&, std::size_t block, const model::XMLCONTENT&, const model::XMLXXNR& loaded,
                     const model::XMLXXNR& item)>
      writeRows;
  // The rows of a "B" field's quote grid; nullopt (or no hook): the loaded cell is kept as it is.
  std::function<std::optional<std::vector<QuoteLine>>(const FormState&, std::size_t block, const std::string& field)>
      quoteLines;
};

// The window's flags the frame sets and clears.
struct FormSaveFlags {
  bool& FisLocked;
  bool& FjdnrChange;
  bool& FnrChanged;
};

struct FormSaveContext {
  model::XMLPROJECT project;
  model::XMLTBWORK_WORKITEM workItem; // the run's work item; null: no work-log entries
  model::LocalClock clock;            // the work log's clock; empty: the system's
  FormSaveHooks hooks;
  // The caller holds FisLocked for this save (the project save writes the shown form under its
  // own lock): the lock is neither refused nor released.
  bool lockHeldByCaller = false;
  // Called after the last content (UpdateProgress and the tree's states).
  std::function<void()> refresh;
};

enum class FormSaveResult {
  Skipped,   // empty section id, another operation's lock, or a form of another section/package
  NoSection, // no section with the id, or none with contents: nothing written
  Stopped,   // a page check said no: the contents before it are saved
  Saved,
};

// SaveContentForm: writes `state` into the section `dirId` for the package `pkgId`. The frame:
// nothing at all for an empty id or another operation's lock; otherwise FisLocked is held while
// it runs and on every way out FjdnrChange is cleared, FnrChanged set and the lock released
// (unless the caller holds it). A failure propagates after that, but leaves FjdnrChange set: the
// form still shows what did not reach the model. After the save the state's entries name the
// items they were written to.
FormSaveResult SaveContentForm(FormState& state, const std::string& dirId, const std::string& pkgId,
                               FormSaveContext& context, FormSaveFlags flags);

// A currency editor's decimal text as the model holds it: the shortest plain decimal ("1234.50"
// → "1234.5", "-0" → "0", "007" → "7"), every digit kept (22 nines stay 22 nines), "." as the
// separator, no exponent; "" for "" and for a text that is no number.
std::string SavedCurrencyText(const std::string& decimal);

} // namespace corvane::entryform
