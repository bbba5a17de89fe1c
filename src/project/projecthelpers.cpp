/*
 * Walks a project's directories and contents to set a flag on each directory, to reorder grid
 * columns in a saved file and to count expected and made entries. Both counts run through
 * ForEachRequired, so the second applies its POST test to exactly the entries that the first one
 * counts. The column sort works on raw pugixml nodes of a document it loads and saves itself; the
 * other functions work on the project the caller hands in.
 */
#include "project/projecthelpers.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/strictint.h"
#include "core/textfile.h"

namespace corvane::project {

namespace {

using model::XMLCONTENT;
using model::XMLDIRECTORY;
using model::XMLPACKAGE;
using model::XMLPROJECT;

// LX read as an integer; the empty text has no value and fails as any other non-number.
bool IsEntry(const XMLCONTENT& content)
{
  const std::string lx = content.LX();
  std::optional<std::int32_t> value = ParseStrictInt(lx);
  if (!value)
    throw model::ConversionError("'" + lx + "' is not a valid integer value (LX)");
  return *value == 1;
}

bool IsRequired(const XMLCONTENT& content)
{
  // LX is read first, so a malformed LX throws even for a content that NRLB "10" would rule out
  // anyway.
  return IsEntry(content) && content.NRLB() != "10";
}

std::optional<XMLPACKAGE> FirstPackage(const XMLPROJECT& project, const std::string& id)
{
  for (XMLPACKAGE p : project.PACKAGES())
    if (p.ID() == id)
      return p;
  return std::nullopt;
}

bool HasPost(const XMLCONTENT& content, const std::string* packageId)
{
  // With a null packageId the first POST is enough, whatever its BBH.
  for (model::XMLPOST post : content.POSTDATA())
    if (!packageId || post.BBH() == *packageId)
      return true;
  return false;
}

// Walks the expected entries: `visit(content, packageId)` with a null package for a common
// section.
template <class Visit> void ForEachRequired(const XMLPROJECT& project, Visit visit)
{
  for (XMLDIRECTORY directory : project.DIRECTORIES()) {
    model::XMLSYBDS packages = directory.SYBDS();
    if (packages.Count() == 0) {
      for (XMLCONTENT content : directory.CONTENTS())
        if (IsRequired(content))
          visit(content, nullptr);
      continue;
    }
    // With SYBDS A, B, C, of which A and C are selected, and three required contents, visit runs 3
    // + 0 + 3 = 6 times.
    for (int i = 0; i < packages.Count(); ++i) {
      // The visitor gets the address of this string, so it may use the pointer only during the
      // call.
      const std::string id = packages[i];
      std::optional<XMLPACKAGE> package = FirstPackage(project, id);
      if (!package || package->SFXY() != 1)
        continue;
      for (XMLCONTENT content : directory.CONTENTS())
        if (IsRequired(content))
          visit(content, &id);
    }
  }
}

// The text of a value element without creating it ("" when missing).
std::string ValueOf(pugi::xml_node parent, const char* tag)
{
  return model::detail::ElementText(parent.child(tag));
}

void SortGrid(pugi::xml_node grid)
{
  std::vector<pugi::xml_node> columns;
  for (pugi::xml_node c = grid.child("COLUMN"); c; c = c.next_sibling("COLUMN"))
    columns.push_back(c);
  if (columns.empty())
    return;
  std::vector<std::pair<std::int32_t, pugi::xml_node>> order;
  order.reserve(columns.size());
  // XSSX values 3, x and 1 on columns A, B and C give the keys 3, 0 and 1, hence the order B, C,
  // A.
  for (pugi::xml_node c : columns)
    order.emplace_back(StrToIntDef(ValueOf(c, "XSSX"), 0), c);
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  // Each column's place is held by a marker while the columns move, so that whatever else the
  // grid holds keeps its position among them.
  std::vector<pugi::xml_node> places;
  // The markers must all stand before the first move. When B sorts before A, the children A, text,
  // B become m1 A text m2 B, then m1 B text m2 A, and end as B, text, A.
  places.reserve(columns.size());
  for (pugi::xml_node c : columns)
    places.push_back(grid.insert_child_before(pugi::node_comment, c));
  for (size_t i = 0; i < order.size(); ++i)
    grid.insert_move_after(order[i].second, places[i]);
  for (pugi::xml_node place : places)
    grid.remove_child(place);

  // Moving a node keeps its handle valid, so the list gathered before the sort still reaches each
  // column.
  for (pugi::xml_node c : columns) {
    if (!ValueOf(c, "SJXX").empty()) {
      pugi::xml_node kind = c.child("SJLX");
      if (!kind)
        kind = c.append_child("SJLX");
      model::detail::SetElementText(kind, "L");
    }
    if (pugi::xml_node xsw = c.child("XSW")) {
      const std::string text = model::detail::ElementText(xsw);
      if (!text.empty() && !ParseStrictInt(text))
        c.remove_child(xsw);
    }
  }
}

} // namespace

void UpdateDirectoryMBTG(const XMLPROJECT& project)
{
  // A former value is overwritten, including the "2" that FillContentTree reads as bid sections,
  // so the order of the two calls matters.
  for (XMLDIRECTORY directory : project.DIRECTORIES())
    directory.setMBTG(directory.SYBDS().Count() >= 1 ? "1" : "0");
}

bool SortGridColumns(const std::filesystem::path& dataFile)
{
  XMLPROJECT project = model::LoadPROJECT(dataFile);
  pugi::xml_node directories = project.raw().child("DIRECTORIES");
  for (pugi::xml_node d = directories.child("DIRECTORY"); d; d = d.next_sibling("DIRECTORY"))
    for (pugi::xml_node c = d.child("CONTENTS").child("CONTENT"); c; c = c.next_sibling("CONTENT"))
      if (pugi::xml_node grid = c.child("GRID"))
        SortGrid(grid);
  return SaveXmlToFile(project.Xml(), dataFile);
}

std::int32_t CountRequiredContents(const XMLPROJECT& project)
{
  std::int32_t count = 0;
  ForEachRequired(project, [&](const XMLCONTENT&, const std::string*) { ++count; });
  return count;
}

std::int32_t CountPostedContents(const XMLPROJECT& project)
{
  std::int32_t count = 0;
  ForEachRequired(project, [&](const XMLCONTENT& content, const std::string* packageId) {
    if (HasPost(content, packageId))
      ++count;
  });
  return count;
}

} // namespace corvane::project
