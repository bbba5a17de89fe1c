/*
 * Pins how a certificate list is cut into entries and how a choice from it is kept. SplitCertList
 * cuts the list at "&&&", and CertEntryDisplay and CertEntryIdentifier then cut one entry at "||".
 * CertChoice is driven as a form would drive it: show fills the rows, confirm or cancel records
 * the answer, close ends it, and the getters hand out button, entry and password.
 */
#include "core/certlist.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Separators are taken from the left without overlap, and n of them give n + 1 elements, empty
// ones included: "&&&" gives two empty elements, and "A||c&&&&" leaves "&" as its tail. The empty
// list is the exception and gives no element.
TEST(CertList, SplitsAtEverySeparatorAndKeepsTheTail)
{
  using V = std::vector<std::string>;
  struct Row {
    const char* list;
    V elements;
  } rows[] = {
      {"", {}},
      {"A||c1&&&B||c2&&&", {"A||c1", "B||c2", ""}},
      {"A||c1&&&B||c2", {"A||c1", "B||c2"}},
      {"A||c1&&&&&&B||c2&&&", {"A||c1", "", "B||c2", ""}},
      {"&&&", {"", ""}},
      {"A||c&&&&", {"A||c", "&"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.list);
    EXPECT_EQ(SplitCertList(row.list), row.elements);
  }
  EXPECT_EQ(CertEntryDisplay("张三||SF/0123||x"), "张三");
  // The first "||" alone divides an entry, so a later one stays in the identifier.
  EXPECT_EQ(CertEntryIdentifier("张三||SF/0123||x"), "SF/0123||x");
  EXPECT_EQ(CertEntryDisplay("no separator"), "");
  EXPECT_EQ(CertEntryIdentifier("no separator"), "");
}

TEST(CertChoice, EveryRowShownGivesTheEntryItShows)
{
  struct Row {
    const char* name;
    const char* list;
    // Empty elements get no row, so pick counts rows and not list elements: in "&&&A||c1&&&" row 0
    // is the second element.
    std::vector<std::string> rows;
    int pick;
    const char* chosen; // "" when no certificate is chosen
  } rows[] = {
      {"well-formed, second entry", "A||c1&&&B||c2&&&", {"A", "B"}, 1, "B||c2"},
      {"well-formed, first entry", "A||c1&&&B||c2&&&", {"A", "B"}, 0, "A||c1"},
      {"no closing separator: the last entry still counts", "A||c1&&&B||c2", {"A", "B"}, 1,
       "B||c2"},
      {"an empty element in the middle", "A||c1&&&&&&B||c2&&&", {"A", "B"}, 1, "B||c2"},
      {"leading empty element", "&&&A||c1&&&", {"A"}, 0, "A||c1"},
      {"entry without a name shows an empty row", "||c0&&&A||c1&&&", {"", "A"}, 0, "||c0"},
      {"element without separator", "junk&&&A||c1&&&", {"", "A"}, 0, "junk"},
      {"nothing selected", "A||c1&&&B||c2&&&", {"A", "B"}, -1, ""},
      {"row past the end", "A||c1&&&B||c2&&&", {"A", "B"}, 2, ""},
      {"empty list", "", {}, 0, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CertChoice choice;
    choice.show(row.list);
    EXPECT_EQ(choice.rows(), row.rows);
    EXPECT_EQ(choice.firstRow(), row.rows.empty() ? -1 : 0);
    std::string typed = "123456";
    choice.confirm(row.pick, typed);
    EXPECT_TRUE(typed.empty()); // the form's copy is gone
    choice.close();
    // OK is recorded even when pick names no row; entry and password stay empty then.
    EXPECT_EQ(choice.seleButton(), CertChoice::OkPressed);
    EXPECT_EQ(choice.userCertID(), row.chosen);
    const bool chosen = *row.chosen != '\0';
    EXPECT_EQ(choice.certPW(), chosen ? "123456" : "");
    EXPECT_EQ(choice.accepted(), chosen);
  }
}

TEST(CertChoice, ButtonsAndTheCallersRule)
{
  CertChoice choice;
  // Closed with the window's button: nothing pressed.
  choice.show("A||c1&&&");
  choice.close();
  EXPECT_EQ(choice.seleButton(), CertChoice::NothingPressed);
  EXPECT_FALSE(choice.accepted());

  choice.show("A||c1&&&");
  choice.cancel();
  choice.close();
  EXPECT_EQ(choice.seleButton(), CertChoice::CancelPressed);
  EXPECT_FALSE(choice.accepted());

  // OK without a password: the entry is chosen, the caller still refuses it.
  choice.show("A||c1&&&");
  std::string none;
  choice.confirm(0, none);
  EXPECT_EQ(choice.userCertID(), "A||c1");
  EXPECT_FALSE(choice.accepted());

  // Showing again forgets the last answer, password included.
  std::string pin = "8888";
  choice.confirm(0, pin);
  ASSERT_TRUE(choice.accepted());
  choice.show("B||c2&&&");
  EXPECT_EQ(choice.seleButton(), CertChoice::NothingPressed);
  EXPECT_EQ(choice.userCertID(), "");
  EXPECT_EQ(choice.certPW(), "");
  EXPECT_EQ(choice.rows(), std::vector<std::string>{"B"});

  // confirm empties the string it is given, so pin has to be filled again.
  pin = "1111";
  choice.confirm(0, pin);
  choice.clearPassword();
  EXPECT_EQ(choice.certPW(), "");
  EXPECT_EQ(choice.userCertID(), "B||c2");
}

} // namespace
} // namespace corvane
