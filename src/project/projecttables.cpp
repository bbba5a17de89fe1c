/*
 * Parses a project's XML text and copies its supplier units and the nested products, trademarks
 * and models into four in-memory tables. Trademark and model rows carry the IDs of the elements
 * above them, which keeps the levels linked once they are flat. Copy uses each name both as table
 * field and as child element, so the two must agree. Table controls are off during the fill and
 * come back on even when a step throws.
 */
#include "project/projecttables.h"

#include "core/strictint.h"
#include "model/xmlbind.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace corvane::project {
namespace {

bool SameName(std::string_view a, std::string_view b)
{
  // The sizes are compared first because this form of std::equal would otherwise read past the end
  // of a shorter b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char p, char q) {
           // The cast is needed because tolower is undefined for negative values, which bytes of
           // non-ASCII text can be where char is signed.
           return std::tolower(static_cast<unsigned char>(p)) == std::tolower(static_cast<unsigned char>(q));
         });
}

std::vector<pugi::xml_node> Children(pugi::xml_node node, std::string_view name)
{
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && SameName(c.name(), name))
      out.push_back(c);
  return out;
}

// A missing element comes back as a null node, which has no children. Chained lookups through List
// and Value therefore end in an empty result and need no checks between them.
pugi::xml_node Child(pugi::xml_node node, std::string_view name)
{
  const auto all = Children(node, name);
  return all.empty() ? pugi::xml_node() : all.front();
}

std::string Value(pugi::xml_node node, std::string_view name)
{
  std::string out;
  // Text and CDATA pieces are joined and nested elements skipped, so A followed by a CDATA section
  // holding B reads as "AB".
  for (pugi::xml_node c = Child(node, name).first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
      out += c.value();
  return out;
}

std::vector<pugi::xml_node> List(pugi::xml_node node, std::string_view list, std::string_view item)
{
  return Children(Child(node, list), item);
}

void Restart(MemTable& t)
{
  t.close();
  t.open();
}

void Copy(MemTable& t, pugi::xml_node from, std::initializer_list<const char*> fields)
{
  for (const char* f : fields)
    t.setText(f, Value(from, f));
}

} // namespace

void FillProjectTables(MainDM& dm, std::string_view projectXml)
{
  pugi::xml_document doc;
  // The text is parsed before the tables are touched, so a parse error leaves their former rows in
  // place.
  const pugi::xml_parse_result parsed = doc.load_buffer(projectXml.data(), projectXml.size());
  if (!parsed)
    throw model::XmlLoadError(std::string("the project text is no XML: ") + parsed.description());
  const pugi::xml_node project = doc.document_element();
  for (MemTable* t : {&dm.ZBGHSTable, &dm.PTIME_MemTable, &dm.TRADEMARK_MemTable, &dm.MODEL_MemTable})
    Restart(*t);
  dm.ZBGHSTable.disableControls();
  dm.PTIME_MemTable.disableControls();
  dm.TRADEMARK_MemTable.disableControls();
  dm.MODEL_MemTable.disableControls();
  // Leaving the function by an exception runs this destructor too, so the four controls are not
  // left disabled.
  struct Resume {
    MainDM& dm;
    ~Resume()
    {
      dm.ZBGHSTable.enableControls();
      dm.PTIME_MemTable.enableControls();
      dm.TRADEMARK_MemTable.enableControls();
      dm.MODEL_MemTable.enableControls();
    }
  } resume{dm};
  for (pugi::xml_node unit : Children(Child(project, "XYZBGHS"), "XYZBGH")) {
    dm.ZBGHSTable.append();
    Copy(dm.ZBGHSTable, unit, {"GYSBH", "GYSMC", "DWDZ", "FRDBXM", "LXR", "LXDH", "LXRHDDH", "GYSWZ"});
    dm.ZBGHSTable.setInteger("XZBZ", 0);
    dm.ZBGHSTable.post();
  }
  for (pugi::xml_node product : List(project, "PRODUCTS", "PTIME")) {
    const std::string productId = Value(product, "ID");
    dm.PTIME_MemTable.append();
    Copy(dm.PTIME_MemTable, product, {"ID", "PMMC"});
    dm.PTIME_MemTable.post();
    for (pugi::xml_node mark : List(product, "TRADEMARKS", "TRADEMARK")) {
      const std::string markId = Value(mark, "ID");
      dm.TRADEMARK_MemTable.append();
      Copy(dm.TRADEMARK_MemTable, mark, {"ID", "PPBH", "PPMC"});
      dm.TRADEMARK_MemTable.setText("PTIME_ID", productId);
      dm.TRADEMARK_MemTable.post();
      // One product with two trademarks of three models each gives 1, 2 and 6 rows. Each model row
      // repeats its trademark's PPMC and both parent IDs, so it can be read without the other
      // tables.
      for (pugi::xml_node model : List(mark, "MODELS", "MODEL")) {
        dm.MODEL_MemTable.append();
        Copy(dm.MODEL_MemTable, model, {"ID", "CPMC", "CPMS", "CPTP", "CPWZ"});
        dm.MODEL_MemTable.setInteger("BZ", StrToIntDef(Value(model, "BZ"), 0));
        dm.MODEL_MemTable.setText("TM_ID", markId);
        dm.MODEL_MemTable.setText("PTIME_ID", productId);
        dm.MODEL_MemTable.setText("PPMC", Value(mark, "PPMC"));
        dm.MODEL_MemTable.setInteger("XZBZ", 0);
        dm.MODEL_MemTable.post();
      }
    }
  }
  // This runs while the controls are still disabled, since resume is destroyed only when the
  // function ends.
  for (MemTable* t : {&dm.ZBGHSTable, &dm.PTIME_MemTable, &dm.TRADEMARK_MemTable, &dm.MODEL_MemTable})
    t->first();
}

} // namespace corvane::project
