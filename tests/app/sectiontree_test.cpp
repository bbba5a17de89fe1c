// The section tree's rules without widgets: the completeness test over small sections, a
// node's images, the selection with its leave and refusals, the package ticks with the bars,
// the confirm through the check seam, and the build's frame.
#include "app/sectiontree.h"

#include "support/fakeprompts.h"
#include "support/testdirs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

namespace corvane {
namespace {

using corvane::testing::FakePrompts;
using corvane::testing::TempDir;

// One XXNR entry as DirectoryXml writes it. NRLB goes into the XML unescaped, so it must be plain
// text; NRZ is escaped and may hold any of the characters Escaped handles.
struct Item {
  std::string NRLB;
  std::string NRZ;
};
// BBH ties the entry to a package. The tables leave it empty for entries of a section common to
// all packages.
struct Post {
  std::string BBH;
  std::vector<Item> items;
};
// Filled by position in the tables: {"0", {}} is LX 0 with an empty POSTDATA, while {"1", {},
// false} drops the POSTDATA element itself, so both shapes of "nothing posted" can be tested.
struct Content {
  std::string LX = "1";
  std::vector<Post> posts;
  bool postData = true; // false: the CONTENT has no POSTDATA element at all
};

// Works on single characters of the input, so the & of an entity it has just written is not
// escaped again: p'1 becomes p&apos;1. The result is meant for element text, where > and double
// quotes can stay as they are.
std::string Escaped(const std::string& text)
{
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '\'')
      out += "&apos;";
    else
      out += c;
  }
  return out;
}

// Builds one section whose ID is also its ZLMC. The id, LX and item kinds are inserted raw. No
// SYBDS is written, which makes the section common to all packages; CountedSections adds one
// afterwards where a section belongs to a package.
std::string DirectoryXml(const std::string& id, const std::vector<Content>& contents)
{
  std::string xml = "<DIRECTORY><ID>" + id + "</ID><FBH/><ZLMC>" + id + "</ZLMC><CONTENTS>";
  for (const Content& c : contents) {
    xml += "<CONTENT><NRLB>0</NRLB><LX>" + c.LX + "</LX>";
    if (c.postData) {
      xml += "<POSTDATA>";
      for (const Post& p : c.posts) {
        xml += "<POST><BBH>" + Escaped(p.BBH) + "</BBH><XXNRS>";
        for (const Item& i : p.items)
          xml += "<XXNR><NRLB>" + i.NRLB + "</NRLB><NRZ>" + Escaped(i.NRZ) + "</NRZ></XXNR>";
        xml += "</XXNRS></POST>";
      }
      xml += "</POSTDATA>";
    }
    xml += "</CONTENT>";
  }
  return xml + "</CONTENTS></DIRECTORY>";
}

// Parses a whole project from ready-made fragments. Handles taken from the result, such as
// DIRECTORIES()[0], point into this one document, which is how the tests see changes made through
// another handle.
model::XMLPROJECT ProjectWith(const std::string& directories, const std::string& packages = "")
{
  return model::ParseRoot<model::XMLPROJECT>("<PROJECT><PACKAGES>" + packages + "</PACKAGES><DIRECTORIES>" +
                                             directories + "</DIRECTORIES></PROJECT>");
}

// Creates the parent folders first, because ofstream does not. The temporary stream closes at the
// end of its statement, so the file is on disk before the next line runs.
void Touch(const std::filesystem::path& file)
{
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << "x";
}

// Drives SectionIncomplete over one-section projects and a work folder that holds a single file,
// tb/there.doc. The path in the XML is relative to that work folder.
TEST(SectionCompleteness, MarksLeavesByTheirFirstPostedKindAndTheirPostedFiles)
{
  TempDir root;
  const std::filesystem::path work = root.path() / "work";
  // Lower case on purpose: one row asks for TB\THERE.DOC and must still find this file, so letter
  // case and the backslash must not matter even on a case-sensitive file system.
  Touch(work / "tb" / "there.doc");
  Touch(root.path() / "outside.doc"); // exists, but not inside the work folder
  struct Row {
    const char* name;
    std::vector<Content> contents;
    const char* package; // nullptr: a section node
    bool incomplete;
  };
  // A complete entry for p1. Rows put it beside entries of p2 to show which parts of the test look
  // at one package and which look at the whole section.
  const Post posted{"p1", {{"0", "文字"}}};
  // The kind decides, not the value: p9's entry {"2", ""} counts as posted although NRZ is empty,
  // while {"", ""} does not. Only the first entry is asked, so {"", ""} followed by {"0", "x"}
  // stays incomplete. The file test is wider: it covers entries of kinds 6, 7, 8 and 10 in the
  // section, so p1 is incomplete when p2's pdf is gone. A first content with LX 0 ends the matter
  // as complete, even with a document file gone.
  const Row rows[] = {
      {"first content LX 0, nothing posted", {{"0", {}}, {"1", {}}}, nullptr, false},
      {"first content LX 0, a document file missing", {{"0", {{"", {{"6", "tb/gone.doc"}}}}}}, nullptr, false},
      {"own package posted", {{"1", {posted, {"p2", {{"", ""}}}}}}, "p1", false},
      {"another package's entry is empty", {{"1", {posted, {"p2", {{"", ""}}}}}}, "p2", true},
      {"package without a POST", {{"1", {posted}}}, "p3", true},
      {"common section against any POST", {{"1", {{"p9", {{"2", ""}}}}}}, nullptr, false},
      {"no POST at all", {{"1", {}}}, nullptr, true},
      {"no POSTDATA at all", {{"1", {}, false}}, nullptr, true},
      {"first match empty, a later one set", {{"1", {{"", {{"", ""}, {"0", "x"}}}}}}, nullptr, true},
      {"kind 6 file there", {{"1", {{"", {{"6", "tb/there.doc"}}}}}}, nullptr, false},
      {"kind 6 file in other letter case", {{"1", {{"", {{"6", "TB\\THERE.DOC"}}}}}}, nullptr, false},
      {"kind 6 file removed", {{"1", {{"", {{"0", "x"}, {"6", "tb/gone.doc"}}}}}}, nullptr, true},
      {"kind 7 file removed", {{"1", {{"", {{"0", "x"}, {"7", "tb/gone.xml"}}}}}}, nullptr, true},
      {"kind 8 file removed", {{"1", {{"", {{"0", "x"}, {"8", "tb/gone.pdf"}}}}}}, nullptr, true},
      {"kind 10 file removed", {{"1", {{"", {{"0", "x"}, {"10", "tb/gone.doc"}}}}}}, nullptr, true},
      {"kind 6 with an empty NRZ (the folder is no file)", {{"1", {{"", {{"6", ""}}}}}}, nullptr, true},
      {"kind 6 outside the work folder", {{"1", {{"", {{"6", "../outside.doc"}}}}}}, nullptr, true},
      {"a missing file of another package's entry counts",
       {{"1", {posted}}, {"1", {{"p2", {{"8", "tb/gone.pdf"}}}}}}, "p1", true},
      {"pictures and attachments are not tested", {{"1", {{"", {{"1", "tb/gone.png"}, {"3", "tb/gone.pdf"}}}}}},
       nullptr, false},
      {"package ID with an apostrophe", {{"1", {{"p'1", {{"0", "x"}}}}}}, "p'1", false},
      {"package ID with an apostrophe, nothing for it", {{"1", {{"p1", {{"0", "x"}}}}}}, "p'1", true},
      {"section without contents", {}, nullptr, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const model::XMLPROJECT project = ProjectWith(DirectoryXml("d1", row.contents));
    const model::XMLDIRECTORY dir = project.DIRECTORIES()[0];
    // The XML is compared before and after because a lookup that created absent elements while
    // reading would alter the project without changing the returned result.
    const std::string before = project.Xml();
    // Kept in a variable of its own because SectionIncomplete takes a pointer to it; a null
    // pointer means a section node, which is different from an empty package ID.
    const std::string package = row.package ? row.package : "";
    EXPECT_EQ(SectionIncomplete(dir, row.package ? &package : nullptr, work), row.incomplete);
    EXPECT_EQ(project.Xml(), before) << "the test only reads";
  }
  // A default-constructed directory stands for no section at all and counts as complete, unlike a
  // real section without contents, which the last row expects to be incomplete.
  EXPECT_FALSE(SectionIncomplete(model::XMLDIRECTORY(), nullptr, work));
}

// The work folder stays empty, since no entry here names a file. d1 has no contents and d2 is
// posted for p1 alone, so the two package leaves under d2 must come out differently.
TEST(SectionCompleteness, NodeImagesFollowChildrenAndTheTest)
{
  TempDir work;
  const model::XMLPROJECT project = ProjectWith(DirectoryXml("d1", {}) + DirectoryXml("d2", {{"1", {{"p1", {{"0", "x"}}}}}}),
                                                "<PACKAGE><ID>p1</ID><SFXY>1</SFXY></PACKAGE>"
                                                "<PACKAGE><ID>p2</ID><SFXY>1</SFXY></PACKAGE>");
  const model::XMLDIRECTORY empty = project.DIRECTORIES()[0];
  const model::XMLDIRECTORY d2 = project.DIRECTORIES()[1];
  project::ProjectTree tree{std::string(project::kSectionTreeName)};
  // Holds the incomplete d1 yet is expected as {1, 2, false}: once a node has children, its own
  // section is not tested.
  project::TreeNode* parent = tree.add(nullptr, "d1", empty);
  tree.add(parent, "child", d2);
  project::TreeNode* leaf = tree.add(nullptr, "d1 leaf", empty);
  project::TreeNode* section = tree.add(nullptr, "d2", d2);
  // The leaf carries just the package; the section to test has to come from the parent node d2.
  // That is why p1 is complete and p2 is not.
  project::TreeNode* own = tree.add(section, "p1", project.PACKAGES()[0]);
  project::TreeNode* other = tree.add(section, "p2", project.PACKAGES()[1]);
  project::TreeNode* nothing = tree.add(nullptr, "no data");
  struct Row {
    const char* name;
    const project::TreeNode* node;
    NodeState state;
  };
  // The third value of the state is true for the incomplete leaves, whose images are 3 and 5; a
  // complete leaf has 4 and 5, a node with children 1 and 2.
  const Row rows[] = {
      {"node with children, whatever its section", parent, {1, 2, false}},
      {"node with children of a complete section", section, {1, 2, false}},
      {"leaf without contents", leaf, {3, 5, true}},
      {"package leaf posted", own, {4, 5, false}},
      {"package leaf not posted", other, {3, 5, true}},
      {"a node that resolves to nothing counts as complete", nothing, {4, 5, false}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(SectionNodeState(*row.node, work.path()), row.state);
  }
}

// ---- the window's side, recorded -----------------------------------------------------------

class RecordingWindow : public SectionTreeWindow {
public:
  // Keeps a reference, so the session must be declared before the window and outlive it.
  explicit RecordingWindow(ProjectSession& session) : session_(session) {}
  bool FisLocked() const override { return locked; }
  // These flags are handed out by reference: the logic writes straight into the public members
  // below, which the tests set beforehand and read afterwards.
  bool& FjdnrChange() override { return jdnrChange; }
  bool& FnrChanged() override { return nrChanged; }
  bool& FIsSelectPackage() override { return selectPackage; }
  void showWaitingPage() override { calls.push_back("waiting"); }
  // Reads the ids from the session at the moment of the call, so "build d1/p1 ids=/" proves they
  // were cleared before the build; the rows' final ids then prove they were set after it.
  void BuildContentForm(const std::string& packageId, const model::XMLDIRECTORY& directory) override
  {
    // The ids are empty while the form is built.
    calls.push_back("build " + directory.ID() + "/" + packageId + " ids=" + session_.CurrentDirId + "/" +
                    session_.CurrentPkgId);
  }
  // The call is recorded before the throw, so a failed save still appears in the list. The change
  // flag is cleared only on success, leaving the form marked as changed after a failure.
  void SaveContentForm(const std::string& dirId, const std::string& pkgId) override
  {
    calls.push_back("save " + dirId + "/" + pkgId + (jdnrChange ? " changed" : ""));
    if (saveThrows)
      throw std::runtime_error("save failed");
    jdnrChange = false;
  }
  void showCheckResults() override { calls.push_back("results"); }
  void setProgress(int done, int total) override
  {
    calls.push_back("bars " + std::to_string(done) + "/" + std::to_string(total));
  }

  bool locked = false, jdnrChange = false, nrChanged = false, selectPackage = false, saveThrows = false;
  std::vector<std::string> calls;

private:
  ProjectSession& session_;
};

// Built anew for each row. The nodes cover the selection cases: a section with a package under it,
// a leaf section without contents, a parent with a section below, and a node without data. The
// project is declared first because the constructor takes the nodes' data from it.
struct TreeFixture {
  model::XMLPROJECT project =
      ProjectWith(DirectoryXml("d1", {{"1", {{"p1", {{"0", "x"}}}}}}) + DirectoryXml("d2", {}),
                  "<PACKAGE><ID>p1</ID><SFXY>1</SFXY></PACKAGE>");
  project::ProjectTree tree{std::string(project::kSectionTreeName)};
  project::TreeNode* section = nullptr;
  project::TreeNode* package = nullptr;
  project::TreeNode* emptySection = nullptr;
  project::TreeNode* parent = nullptr;
  project::TreeNode* noData = nullptr;
  TreeFixture()
  {
    section = tree.add(nullptr, "d1", project.DIRECTORIES()[0]);
    package = tree.add(section, "p1", project.PACKAGES()[0]);
    emptySection = tree.add(nullptr, "d2", project.DIRECTORIES()[1]);
    // Uses d1, which has contents, so the waiting page expected for this node can come only from
    // its having a child.
    parent = tree.add(nullptr, "parent", project.DIRECTORIES()[0]);
    tree.add(parent, "child", project.DIRECTORIES()[1]);
    noData = tree.add(nullptr, "nothing");
  }
};

// Each row starts with old/op selected, runs one Select and compares the calls, the messages and
// the ids left behind. Accepted selections end with the new ids or with empty ones; refused ones
// keep old/op.
TEST(SectionSelection, ShowsThePageOfTheNodeAndSavesTheFormLeft)
{
  struct Row {
    const char* name;
    // A pointer to member, because the table is written before any fixture exists; it is applied
    // to the row's own fixture later.
    project::TreeNode* TreeFixture::*node; // nullptr member: no node
    SelectionSender sender;
    bool locked, changed, saveThrows;
    bool accepted;
    std::vector<std::string> calls;
    std::vector<std::string> messages;
    const char* dirAfter;
    const char* pkgAfter;
  };
  using S = SelectionSender;
  // A person's selection saves a changed form first, under the old ids, and is refused if the
  // window is locked or that save throws. The refusal under the lock comes before the save, so its
  // list of calls is empty. The program's reselect skips both the save and the lock.
  const Row rows[] = {
      {"unresolvable node", &TreeFixture::noData, S::Person, false, false, false, true, {"waiting"}, {"未找到数据"}, "", ""},
      {"no node", nullptr, S::Person, false, false, false, true, {"waiting"}, {"未找到数据"}, "", ""},
      {"node with children builds nothing", &TreeFixture::parent, S::Person, false, false, false, true, {"waiting"}, {}, "", ""},
      {"section without contents", &TreeFixture::emptySection, S::Person, false, false, false, true, {"waiting"}, {}, "", ""},
      {"package node", &TreeFixture::package, S::Person, false, false, false, true, {"build d1/p1 ids=/"}, {}, "d1", "p1"},
      {"package node's section with its children", &TreeFixture::section, S::Person, false, false, false, true,
       {"waiting"}, {}, "", ""},
      {"a changed form is saved with the old ids first", &TreeFixture::package, S::Person, false, true, false, true,
       {"save old/op changed", "build d1/p1 ids=/"}, {}, "d1", "p1"},
      {"the program's reselect runs without the leave", &TreeFixture::package, S::Program, false, true, false, true,
       {"build d1/p1 ids=/"}, {}, "d1", "p1"},
      {"refused while a build or save runs", &TreeFixture::package, S::Person, true, true, false, false, {}, {}, "old", "op"},
      {"the program's reselect goes on under the caller's lock", &TreeFixture::package, S::Program, true, false, false,
       true, {"build d1/p1 ids=/"}, {}, "d1", "p1"},
      {"a failed save of the form left keeps it shown", &TreeFixture::package, S::Person, false, true, true, false,
       {"save old/op changed"}, {"修改失败，请检查录入内容！"}, "old", "op"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TreeFixture f;
    ProjectSession session;
    session.CurProject = f.project;
    // Ids no node in the fixture has, so a save under the new ids, or ids wrongly cleared or
    // replaced, would show up in the comparison.
    session.CurrentDirId = "old";
    session.CurrentPkgId = "op";
    RecordingWindow window(session);
    window.locked = row.locked;
    window.jdnrChange = row.changed;
    window.saveThrows = row.saveThrows;
    FakePrompts prompts;
    SectionTree logic(session, window, prompts);
    const project::TreeNode* node = row.node ? f.*row.node : nullptr;
    EXPECT_EQ(logic.Select(node, row.sender), row.accepted);
    EXPECT_EQ(window.calls, row.calls);
    EXPECT_EQ(prompts.shownTexts(), row.messages);
    EXPECT_EQ(session.CurrentDirId, row.dirAfter);
    EXPECT_EQ(session.CurrentPkgId, row.pkgAfter);
  }
}

// Two packages; d1 common with one posted entry, d2 for p1 with one entry not made, d3 for p2
// with one made.
const char* const kTwoPackages = "<PACKAGE><ID>p1</ID><SFXY>0</SFXY></PACKAGE><PACKAGE><ID>p2</ID><SFXY>0</SFXY></PACKAGE>";

// Sections for counting by package: with p1 chosen, d1 and d2 count and d1 is made, giving 1 of 2;
// with p2 chosen, d1 and d3 count and both are made, giving 2 of 2.
std::string CountedSections()
{
  auto forPackage = [](const std::string& id, const std::string& bid, std::vector<Post> posts) {
    std::string xml = DirectoryXml(id, {{"1", std::move(posts)}});
    // 10 is the length of "<CONTENTS>". The tag is replaced by the SYBDS block followed by the
    // same tag, which places the block just before the contents.
    return xml.replace(xml.find("<CONTENTS>"), 10, "<SYBDS><BID>" + bid + "</BID></SYBDS><CONTENTS>");
  };
  return DirectoryXml("d1", {{"1", {{"", {{"0", "x"}}}}}}) + forPackage("d2", "p1", {}) +
         forPackage("d3", "p2", {{"p2", {{"0", "y"}}}});
}

// Runs one tick per row and checks the package's SFXY, the window's flags, the bars and the stored
// counts. Both packages start with SFXY 0.
TEST(PackageTicks, FollowThePackageByIdAndRecountTheBars)
{
  struct Row {
    const char* name;
    const char* project; // "counted", "nothing to fill", "LX not a number"
    std::vector<TickState> topLevel;
    int node;            // the package ticked: its index in the project
    TickState state;
    bool selectPackage;
    std::vector<int> sfxy; // the project's packages afterwards
    std::vector<std::string> calls;
    std::int32_t required, posted; // the counts afterwards (both start at 5/4)
  };
  using T = TickState;
  // In "tick p2 with p1" the list shows both ticked, but only p2's SFXY is written, and the total
  // is 2, not the 3 that p1's d2 would add: counting follows SFXY, not the list. An untick resets
  // the bars to 0/100 and keeps the counts 5/4. With nothing to fill, the counts become 100 and 0,
  // whereas a failing count shows the same bars but keeps 5/4.
  const Row rows[] = {
      {"tick p1", "counted", {T::Ticked, T::Unticked}, 0, T::Ticked, true, {1, 0}, {"bars 1/2"}, 2, 1},
      {"tick p2", "counted", {T::Unticked, T::Ticked}, 1, T::Ticked, true, {0, 1}, {"bars 2/2"}, 2, 2},
      {"tick p2 with p1", "counted", {T::Ticked, T::Ticked}, 1, T::Ticked, true, {0, 1}, {"bars 2/2"}, 2, 2},
      {"untick the last", "counted", {T::Unticked, T::Unticked}, 0, T::Unticked, false, {0, 0}, {"bars 0/100"}, 5, 4},
      {"grayed does not count", "counted", {T::Grayed, T::Unticked}, 0, T::Grayed, false, {0, 0}, {"bars 0/100"}, 5, 4},
      {"nothing to fill", "nothing to fill", {T::Ticked, T::Unticked}, 0, T::Ticked, true, {1, 0}, {"bars 0/100"}, 100, 0},
      {"a failing count", "LX not a number", {T::Ticked, T::Unticked}, 0, T::Ticked, true, {1, 0}, {"bars 0/100"}, 5, 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string sections = CountedSections();
    if (row.project == std::string("nothing to fill"))
      sections = DirectoryXml("d1", {{"0", {}}});
    else if (row.project == std::string("LX not a number"))
      sections = DirectoryXml("d1", {{"x", {}}});
    const model::XMLPROJECT project = ProjectWith(sections, kTwoPackages);
    // The node's package is compared by ID: here it lives in another document.
    const model::XMLPROJECT listCopy = ProjectWith("", kTwoPackages);
    const project::TCheckPkg node(listCopy.PACKAGES()[row.node]);
    ProjectSession session;
    session.CurProject = project;
    RecordingWindow window(session);
    // Starts as the opposite of the expected value, so a handler that never touches the flag fails
    // the row.
    window.selectPackage = !row.selectPackage;
    std::vector<std::string> logged;
    FakePrompts prompts;
    SectionTree logic(session, window, prompts, [&logged](std::string_view t) { logged.emplace_back(t); });
    // Counts from an earlier recount (5 expected, 4 made), which an untick leaves alone.
    {
      // One posted entry in a common section. Four of the five sections below use it and e3 has no
      // entry, hence 5 expected and 4 made.
      const Content made{"1", {{"", {{"0", "x"}}}}};
      const model::XMLPROJECT earlier =
          ProjectWith(DirectoryXml("e1", {made}) + DirectoryXml("e2", {made}) + DirectoryXml("e3", {{"1", {}}}) +
                      DirectoryXml("e4", {made}) + DirectoryXml("e5", {made}));
      session.CurProject = earlier;
      logic.UpdateProgress();
      ASSERT_EQ(logic.requiredCount(), 5);
      ASSERT_EQ(logic.postedCount(), 4);
      // Drops the bars call of this first recount, so the rows list just what the tick itself
      // causes.
      window.calls.clear();
      // Copying the project copies a handle to the same document: the tick works through the
      // session, and its SFXY changes are read back through the local project below.
      session.CurProject = project;
    }
    logic.xzbd_listbNodeCheckChanged(row.topLevel, node, row.state);
    EXPECT_EQ(window.selectPackage, row.selectPackage);
    EXPECT_TRUE(window.nrChanged);
    std::vector<int> sfxy;
    for (model::XMLPACKAGE p : project.PACKAGES())
      sfxy.push_back(p.SFXY());
    EXPECT_EQ(sfxy, row.sfxy);
    // The node's package lives in the other document, so it must be updated as well as the
    // session's package with the same ID.
    EXPECT_EQ(node.ixmlpkg().SFXY(), row.sfxy[static_cast<std::size_t>(row.node)]) << "the node's own package";
    EXPECT_EQ(window.calls, row.calls);
    EXPECT_EQ(logic.requiredCount(), row.required);
    EXPECT_EQ(logic.postedCount(), row.posted);
    // Something is logged exactly when the count fails; the other rows must leave the log empty.
    EXPECT_EQ(logged.empty(), row.project != std::string("LX not a number"));
  }
}

// Confirms the form of d7/p2 with different checks plugged in, and compares calls, notices,
// messages and whether the check was asked.
TEST(SectionConfirm, SavesChecksAndSays)
{
  struct Row {
    const char* name;
    int check; // -1 no check, 0 false, 1 true, 2 throws
    bool saveThrows;
    std::vector<std::string> calls;
    std::vector<std::string> notices;
    std::vector<std::string> messages;
    bool checked;
  };
  // The recorded "changed" is itself a result: the window starts with its change flag false, so
  // the confirm must raise it before saving. A check result of true means something is missing and
  // opens the results page. A failed save ends the confirm before the check; a failed check gives
  // the same message, but after the save has gone through.
  const Row rows[] = {
      {"nothing missing", 0, false, {"save d7/p2 changed"}, {"修改成功！"}, {}, true},
      {"something missing", 1, false, {"save d7/p2 changed", "results"}, {"录入的内容不完整！"}, {}, true},
      {"the check fails", 2, false, {"save d7/p2 changed"}, {}, {"修改失败，请检查录入内容！"}, true},
      {"the save fails", 0, true, {"save d7/p2 changed"}, {}, {"修改失败，请检查录入内容！"}, false},
      {"no check in this program", -1, false, {"save d7/p2 changed"}, {},
       {"录入内容已保存，本程序暂未提供投标内容校验。"}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ProjectSession session;
    session.CurrentDirId = "d7";
    session.CurrentPkgId = "p2";
    RecordingWindow window(session);
    window.saveThrows = row.saveThrows;
    FakePrompts prompts;
    SectionTree logic(session, window, prompts);
    std::vector<std::string> asked;
    // Stays empty for -1, which stands for a program without a check: the form is still saved, and
    // a message says so instead of a notice.
    BidDataCheck check;
    if (row.check >= 0) {
      // Notes its arguments before it may throw, so the failing check still counts as asked. The
      // confirm must pass the current ids and mode 2.
      check = [&asked, &row](const std::string& dir, const std::string& pkg, int mode) {
        asked.push_back(dir + "/" + pkg + "/" + std::to_string(mode));
        if (row.check == 2)
          throw std::runtime_error("check failed");
        return row.check == 1;
      };
    }
    logic.act_bjwj_qrxgExecute(check);
    EXPECT_EQ(window.calls, row.calls);
    std::vector<std::string> notices;
    for (const auto& e : prompts.of("notice"))
      notices.push_back(e.text);
    EXPECT_EQ(notices, row.notices);
    EXPECT_EQ(prompts.shownTexts(), row.messages);
    EXPECT_EQ(asked, row.checked ? std::vector<std::string>{"d7/p2/2"} : std::vector<std::string>{});
  }
}

// Checks that BuildFrame pairs its lock and its wait box around the build, whether the build
// returns or throws.
TEST(SectionBuildFrame, TakesOnlyTheLockItNeedsAndClosesOnEveryWayOut)
{
  const model::XMLPROJECT project = ProjectWith(DirectoryXml("d1", {}));
  struct Row {
    const char* name;
    bool directory, callerLocked, throws;
    std::vector<std::string> calls;
  };
  // With the caller already holding the lock, neither "lock" nor "unlock" may appear; an unlock
  // here would free the window while the caller still works. Without a directory the build does
  // not run and no wait box is shown.
  const Row rows[] = {
      {"takes and clears the lock", true, false, false, {"lock", "build", "unlock"}},
      {"the caller's lock stays the caller's", true, true, false, {"build"}},
      {"a failing build clears it too", true, false, true, {"lock", "build", "unlock"}},
      {"no directory: nothing", false, false, false, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakePrompts prompts;
    // Shared by the lock callback and the build, so the list shows their order: the lock is taken
    // before the build and released after it.
    std::vector<std::string> calls;
    auto run = [&] {
      BuildFrame(
          row.directory ? project.DIRECTORIES()[0] : model::XMLDIRECTORY(), row.callerLocked,
          [&calls](bool locked) { calls.push_back(locked ? "lock" : "unlock"); }, prompts, [&] {
            calls.push_back("build");
            if (row.throws)
              throw std::runtime_error("build failed");
          });
    };
    // The exception must reach the caller; the comparisons after this branch then show that the
    // lock and wait box were still released on the way out.
    if (row.throws) {
      EXPECT_THROW(run(), std::runtime_error);
    } else {
      run();
    }
    EXPECT_EQ(calls, row.calls);
    const auto waits = prompts.of("waitBox");
    ASSERT_EQ(waits.size(), row.directory ? 1u : 0u);
    if (row.directory) {
      EXPECT_EQ(waits[0].text, "正在准备打开，请稍候...");
    }
    // As many hides as shows: one each with a directory, also when the build throws, and none
    // without.
    EXPECT_EQ(prompts.of("hideWait").size(), waits.size());
  }
}

} // namespace
} // namespace corvane
