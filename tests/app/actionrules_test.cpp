#include "app/actionrules.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// The states a run goes through, each with every action's expected enabling.
TEST(ActionRules, EnablingOverTheStatesOfARun)
{
  struct Row {
    const char* name;
    ActionInputs in;
    ActionEnabling out;
  };
  //                      opened locked changed pending package     open   save   xzbd   tbnr   tbwj
  const Row rows[] = {
      {"nothing open", {false, false, false, false, false}, {true, false, false, false, false, false}},
      {"opened, no package selected", {true, false, false, false, false}, {false, false, true, false, false, true}},
      {"opened, package selected", {true, false, false, false, true}, {false, false, true, true, true, true}},
      {"content changed", {true, false, true, false, true}, {false, true, true, true, true, true}},
      {"changed, no package", {true, false, true, false, false}, {false, true, true, false, false, true}},
      {"save or generation running", {true, true, true, false, true}, {false, false, true, false, false, false}},
      {"entry form has pending edits", {true, false, true, true, true}, {false, true, true, true, false, true}},
      {"pending edits while locked", {true, true, false, true, true}, {false, false, true, false, false, false}},
      // The generate page's rule does not look at the open flag; a package selected without
      // an open project (an open that failed after the package step) still enables it.
      {"package flag without open project", {false, false, false, false, true}, {true, false, false, false, true, false}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ActionEnabling got = ActionRules(row.in);
    EXPECT_EQ(got.act_openfiel, row.out.act_openfiel);
    EXPECT_EQ(got.act_savefile, row.out.act_savefile);
    EXPECT_EQ(got.act_xzbd, row.out.act_xzbd);
    EXPECT_EQ(got.act_tbnr, row.out.act_tbnr);
    EXPECT_EQ(got.act_tbwj, row.out.act_tbwj);
    EXPECT_EQ(got.act_ckzbwj, row.out.act_ckzbwj);
  }
}

} // namespace
} // namespace corvane
