/*
 * Turns the catalog items of the package a list row holds into tab-separated lines of text.
 */
#include "project/zdyclass.h"

namespace corvane::project {

void TCheckPkg::AddPmsToList(std::vector<std::string>& pmlist) const
{
  if (!Fixmlpkg)
    return;
  for (model::XMLCATALOG item : Fixmlpkg.CATALOGS())
    pmlist.push_back(item.PMMC() + "\t" + item.GG() + "\t" + item.SL() + "\t" + item.BZ());
}

} // namespace corvane::project
