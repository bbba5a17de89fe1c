#pragma once
// The table parts of an entry form's content: the data grid of BGFS "0", the quote grids of a
// template's "B" placeholders and the HTML page of BGFS "2" (plan side, in the content's
// block), and their tables while the form is shown (state side, in the form state).

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "entryform/gridblock.h"
#include "entryform/htmlpage.h"
#include "entryform/quotegrid.h"
#include "model/packages.h"

namespace corvane::entryform {

struct FormPlan;

struct TableBlock {
  std::optional<GridPlan> grid;     // BGFS "0"
  std::vector<QuotePlan> quotes;    // BGFS "1": its "B" placeholders
  std::optional<HtmlPagePlan> html; // BGFS "2"
};

// The table parts of the entry-form content `content` (NRLB "2") for `packageId`; `package` is
// the section's package (null in a common section). Other contents give an empty block.
TableBlock BuildTableBlock(const model::XMLCONTENT& content, const model::XMLPACKAGE& package,
                           const std::string& packageId);

// The tables of the form shown, by block index (and, for quote grids, the placeholder's field).
struct TableForms {
  std::map<std::size_t, std::shared_ptr<GridData>> grids;
  std::map<std::pair<std::size_t, std::string>, std::shared_ptr<QuoteData>> quotes;
  // The HTML pages shown, by block (their values are read back from here), and the blocks
  // whose page could not be shown, with the reason: such a block is never saved.
  std::map<std::size_t, std::shared_ptr<WebPage>> pages;
  std::map<std::size_t, std::string> pageErrors;

  // Makes the tables of every block of `plan` that has table parts (the previous ones go).
  void Fill(const FormPlan& plan);
  GridData* grid(std::size_t block) const;
  QuoteData* quote(std::size_t block, const std::string& field) const;
};

} // namespace corvane::entryform
