// XPath selection over element texts, and the section-state query with package IDs of any
// characters.

#include "project/xmlselect.h"

#include <gtest/gtest.h>

#include "sample.h"

namespace corvane::project {
namespace {

TEST(SelectXmlNode, ReturnsTheFirstSelectedNodeInDocumentOrder)
{
  const std::string xml = R"(<A><B k="1"><C>one<D>two</D></C></B><B k="2"><C>three</C></B></A>)";
  struct Case {
    const char* xpath;
    bool found;
    const char* text;
  };
  // An element's text joins the texts of all its descendants, so the first C gives "one" and "two"
  // as "onetwo", and an attribute gives its value. "/B" finds nothing because the root element is
  // A.
  const Case cases[] = {
      {"//C", true, "onetwo"},
      {"/A/B[@k='2']/C", true, "three"},
      {"//B/@k", true, "1"},
      {"//B[C='three']/@k", true, "2"},
      {"//E", false, ""},
      {"/B", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xpath);
    SelectedXmlNode n = SelectXmlNode(xml, c.xpath);
    EXPECT_EQ(static_cast<bool>(n), c.found);
    EXPECT_EQ(n.text(), c.text);
  }
}

TEST(SelectXmlNode, RefusesTextsThatAreNotXmlAndQueriesThatAreNotXPath)
{
  // The first two texts fail while the XML is loaded. The last two queries fail on a good
  // document, one for its syntax and one for a variable nobody declared, and raise pugixml's own
  // exception.
  EXPECT_THROW(SelectXmlNode("<A><B></A>", "//B"), model::XmlLoadError);
  EXPECT_THROW(SelectXmlNode("", "//B"), model::XmlLoadError);
  EXPECT_THROW(SelectXmlNode("<A/>", "//B["), pugi::xpath_exception);
  EXPECT_THROW(SelectXmlNode("<A/>", "//B[C=$undeclared]"), pugi::xpath_exception);
}

TEST(SelectXmlNode, TheNodeOutlivesTheCallThatParsedIt)
{
  SelectedXmlNode kept = SelectXmlNode("<A><B>kept</B></A>", "//B");
  SelectedXmlNode copy = kept;
  // Dropping the first handle leaves the copy as the only holder, so the checks below would fail
  // if the parsed document belonged to the first handle alone.
  kept = SelectedXmlNode();
  ASSERT_TRUE(copy);
  EXPECT_STREQ(copy.node().name(), "B");
  EXPECT_EQ(copy.text(), "kept");
}

// The section d0201 of the sample has one POST for pkg01 holding a kind-"2" item.
TEST(SelectFirstPostedKind, MatchesThePackageIdExactlyWhateverCharactersItHolds)
{
  struct Case {
    const char* name;
    const char* storedBBH; // written into the sample's POST first
    const char* query;
    bool found;
  };
  // An empty query stands for any package. The other queries must equal the whole stored value,
  // quotes of both kinds included.
  const Case cases[] = {
      {"the sample's package", "pkg01", "pkg01", true},
      {"another package", "pkg01", "pkg02", false},
      {"any package", "pkg01", "", true},
      {"an apostrophe", "O'Brien", "O'Brien", true},
      {"an apostrophe and a quote", "包'01\"甲", "包'01\"甲", true},
      {"a query that would splice into the expression", "pkg01", "x' or '1'='1", false},
      {"a prefix of the stored value", "pkg01", "pkg0", false},
  };
  testing::SampleFolder sample;
  model::XMLPROJECT project = sample.LoadProject();
  model::XMLDIRECTORY section = testing::Directory(project, "d0201");
  model::XMLPOST post = section.CONTENTS()[0].POSTDATA()[0];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row writes its own stored value first, so no row depends on the one before.
    post.setBBH(c.storedBBH);
    SelectedXmlNode n = SelectFirstPostedKind(section.Xml(), c.query);
    EXPECT_EQ(static_cast<bool>(n), c.found);
    if (c.found) {
      EXPECT_EQ(n.text(), "2");
    }
  }
}

} // namespace
} // namespace corvane::project
