#pragma once
// XPath selection over an XML text, for the queries that read a saved element by name (the
// section-state query of the section tree, the table rendering).

#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "model/xmlbind.h"

namespace corvane::project {

// The node an XPath query selected, together with the document it lives in (the node stays
// valid as long as this object, or a copy of it, exists). Empty when nothing was selected.
class SelectedXmlNode {
public:
  SelectedXmlNode() = default;
  SelectedXmlNode(model::detail::DocPtr doc, pugi::xpath_node node) : doc_(std::move(doc)), node_(node) {}

  explicit operator bool() const { return static_cast<bool>(node_); }
  // The selected element or attribute (null when nothing was selected).
  pugi::xml_node node() const { return node_.node(); }
  pugi::xml_attribute attribute() const { return node_.attribute(); }
  // The text of the selection, as the DOM's text property gives it: an attribute's value, or
  // the concatenated text of an element and all its descendants; "" when nothing was selected.
  std::string text() const;

private:
  model::detail::DocPtr doc_;
  pugi::xpath_node node_;
};

// Puts the UTF-8 XML declaration in front of `xmlText` (a text without declaration, such as a
// model element's Xml()), parses it into a new document and returns the first node, in document
// order, that `xpath` selects from the document node. Values taken from the model (a package
// ID, a column ID) must not be spliced into `xpath`: pass them in `variables` and name them in
// the query as $name. Throws model::XmlLoadError when the text is not well-formed XML and
// pugi::xpath_exception when the query is not valid XPath 1.0 (or names a variable it was not
// given). No DTD is read and no outside entity expanded.
SelectedXmlNode SelectXmlNode(std::string_view xmlText, const char* xpath,
                              pugi::xpath_variable_set* variables = nullptr);

// The section-state query of the section tree: the first NRLB of a posted item under a POST
// of the section's XML text `directoryXml`. With a `packageId` (not empty) only the POSTs whose
// BBH equals it are searched, compared exactly and whatever characters the ID holds
// (apostrophes and quotes included); with an empty one every POST is.
SelectedXmlNode SelectFirstPostedKind(std::string_view directoryXml, std::string_view packageId);

} // namespace corvane::project
