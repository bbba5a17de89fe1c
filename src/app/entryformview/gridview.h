#pragma once
// The widgets of an entry form's table parts: the data grid (a table view over the grid's
// in-memory table, its "保存"/"添加行"/"删除行" bar and the navigator's six move buttons with the
// "n / m" panel), a template's quote grid (a 350 × 200 box with its three buttons) and an HTML
// page (the browser control, primed when it is made). The rules live in GridData, QuoteData
// and PrimePage; the widgets draw and forward.
//
// Widget names, for the window and tests: "grid" (the view), "gridBar" with buttons "gridSave",
// "gridAddRow", "gridDeleteRow", "gridNavigator" with "navFirst", "navPriorPage", "navPrior",
// "navNext", "navNextPage", "navLast" and the label "navInfo"; "quote_<field>" (the box) with
// "quoteGrid", "quoteAddRow", "quoteDeleteRow", "quoteSave"; "htmlPage" (the browser) or
// "htmlPageError" (a label saying why the page could not be shown).

#include <cstddef>
#include <string>

#include "core/prompts.h"
#include "entryform/formplan.h"

class QWidget;

namespace corvane::entryformview {

struct TableViewOptions {
  Prompts* prompts = nullptr; // notices and boxes of the grids, alert/confirm of the pages
  int formWidth = 1000;       // the width of tp_form: the grid takes it less its margins
  bool readOnly = true;       // shown without editing (buttons disabled, cells fixed)
};

// The table part of content `block` (its grid or HTML page), a child of `parent`; null when the
// block has none. The state's tables must have been filled (FormState::Fill).
QWidget* MakeTableBody(QWidget* parent, entryform::FormState& state, std::size_t block,
                       const TableViewOptions& options);

// The quote grid of placeholder `field` in content `block`; null when the block has none.
QWidget* MakeQuoteBox(QWidget* parent, entryform::FormState& state, std::size_t block, const std::string& field,
                      const TableViewOptions& options);

} // namespace corvane::entryformview
