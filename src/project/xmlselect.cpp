/*
 * Runs an XPath query over XML text and returns the first match together with the parsed document
 * that holds it.
 */
#include "project/xmlselect.h"

namespace corvane::project {

std::string SelectedXmlNode::text() const
{
  if (!node_)
    return {};
  if (node_.attribute())
    return node_.attribute().value();
  const pugi::xpath_query kStringValue("string(.)");
  return kStringValue.evaluate_string(node_);
}

SelectedXmlNode SelectXmlNode(std::string_view xmlText, const char* xpath,
                              pugi::xpath_variable_set* variables)
{
  // The declaration is put in front here, so xmlText should not bring one of its own.
  std::string text(model::kXmlDeclaration);
  text += xmlText;
  model::detail::DocPtr doc = model::ParseXmlDocument(text);
  pugi::xpath_query query(xpath, variables);
  pugi::xpath_node found = query.evaluate_node(doc->doc);
  if (!found)
    return {};
  // The match points into the document, so both travel together; otherwise the node would dangle
  // on return.
  return SelectedXmlNode(std::move(doc), found);
}

SelectedXmlNode SelectFirstPostedKind(std::string_view directoryXml, std::string_view packageId)
{
  if (packageId.empty())
    return SelectXmlNode(directoryXml, "//POST/XXNRS/XXNR/NRLB");
  pugi::xpath_variable_set variables;
  // Passing the ID as a variable keeps quotes in it from changing the query.
  variables.set("bbh", std::string(packageId).c_str());
  return SelectXmlNode(directoryXml, "//POST[BBH=$bbh]/XXNRS/XXNR/NRLB", &variables);
}

} // namespace corvane::project
