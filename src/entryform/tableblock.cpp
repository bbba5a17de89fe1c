/*
 * Builds the table parts of a content's block by its layout and keeps the live tables of the form
 * shown, keyed by block index. BuildTableBlock yields plans only; Fill later copies the grid and
 * quote plans into fresh GridData and QuoteData objects. Pages and their errors are merely cleared
 * by Fill.
 */
#include "entryform/tableblock.h"

#include "core/constfiles.h"
#include "entryform/formplan.h"

namespace corvane::entryform {

TableBlock BuildTableBlock(const model::XMLCONTENT& content, const model::XMLPACKAGE& package,
                           const std::string& packageId)
{
  TableBlock block;
  if (content.NRLB() != model::ContentKind::EntryForm)
    return block;
  const std::string layout = content.BGFS();
  if (layout == model::FormLayout::Grid)
    block.grid = BuildGridPlan(content, package, packageId);
  else if (layout == model::FormLayout::Template)
    block.quotes = BuildQuotePlans(content, packageId);
  else if (layout == model::FormLayout::HtmlPage)
    block.html = BuildHtmlPagePlan(content, packageId, JSFiles());
  return block;
}

void TableForms::Fill(const FormPlan& plan)
{
  grids.clear();
  quotes.clear();
  pages.clear();
  pageErrors.clear();
  for (std::size_t i = 0; i < plan.blocks.size(); ++i) {
    const TableBlock& t = plan.blocks[i].table;
    if (t.grid)
      grids.emplace(i, std::make_shared<GridData>(*t.grid));
    for (const QuotePlan& q : t.quotes)
      quotes.emplace(std::make_pair(i, q.field), std::make_shared<QuoteData>(q));
  }
}

// Null when the block has no grid. The map shares ownership of the object, so a bare pointer from
// here must not be kept across the next Fill.
GridData* TableForms::grid(std::size_t block) const
{
  const auto it = grids.find(block);
  return it == grids.end() ? nullptr : it->second.get();
}

QuoteData* TableForms::quote(std::size_t block, const std::string& field) const
{
  const auto it = quotes.find({block, field});
  return it == quotes.end() ? nullptr : it->second.get();
}

} // namespace corvane::entryform
