// The walk of the bid data check: sections with and without packages, the modes, the entry,
// agent-list and attachment-file rules, and what every call does to jyMemTable.
#include "checkfixture.h"

#include "model/xmlbind.h"
#include "support/testdirs.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace corvane::generate {
namespace {

using namespace testing;
using corvane::testing::TempDir;
using corvane::testing::WriteBytes;

// Both packages take the default SFXY of 1, which makes them packages that are bid for; other
// values are tried in a case of their own.
const std::string kTwoPackages = Package("P1", "一包") + Package("P2", "二包");

// Cases are filled by position, so the order of the fields matters. A case that stops after rows
// runs with no filters, in mode 0 and with an empty work folder.
struct WalkCase {
  const char* name;
  std::string xml;
  Rows rows;
  std::string dirId = "";
  std::string pkgId = "";
  int mode = 0;
  std::vector<std::string> files = {}; // present in the work folder
};

std::vector<WalkCase> WalkCases()
{
  const std::string filled = Item("0", "文字");
  std::vector<WalkCase> cases;
  cases.push_back({"every content LX 0 gives nothing",
                   Project(kTwoPackages, Section("D1", "一", {"P1"}, Content("0", "0", "甲", "")) +
                                             Section("D2", "二", {}, Content("0", "1", "乙", ""))),
                   {}});
  // The second column of the expected row is empty: there is no package to name, yet the missing
  // entry is still reported once.
  cases.push_back({"a section without packages is walked once with an empty package",
                   Project(kTwoPackages, Section("D1", "一", {}, Content("1", "0", "甲", ""))),
                   {{"一", "", "甲", "未录入"}}});
  // PX is not among the packages, and SFXY 0, 2 and empty all count as not bid for. An empty SFXY
  // is thus no error, unlike an empty LX, which ends the call in the last test below.
  cases.push_back({"a BID naming no package, or one not bid for, gives nothing",
                   Project(Package("P1", "一包", "0") + Package("P2", "二包", "2") + Package("P3", "三包", ""),
                           Section("D1", "一", {"PX", "P1", "P2", "P3"}, Content("1", "0", "甲", ""))),
                   {}});
  // The section is walked for P1 and for P2. The single entry satisfies P2, while P1 finds no
  // entry of its own and gets 未录入.
  cases.push_back({"an entry posted only for another package leaves this one not entered",
                   Project(kTwoPackages, Section("D1", "一", {"P1", "P2"}, Content("1", "0", "甲", Post("P2", filled)))),
                   {{"一", "一包", "甲", "未录入"}}});
  cases.push_back({"LX 0 and kind 10 are passed over, kinds 7 and 17 need no item",
                   Project(kTwoPackages,
                           Section("D1", "一", {"P1"},
                                   Content("0", "0", "甲", "") + Content("1", "10", "乙", "") +
                                       Content("1", "7", "丙", Post("P1", "")) + Content("1", "17", "丁", Post("P1", "")))),
                   {}});
  // Each content here has an entry, so the result is 内容缺录 and not 未录入. The first four lack one
  // more level each time, from the missing XXNRS down to an NRZ that is there but empty; the fifth
  // is filled and shows that the rule can pass.
  cases.push_back({"the entry rule: no XXNRS, no XXNR, no NRZ, empty NRZ",
                   Project(kTwoPackages,
                           Section("D1", "一", {},
                                   Content("1", "0", "甲", El("POST", El("BBH", ""))) +
                                       Content("1", "0", "乙", Post("", "")) +
                                       Content("1", "0", "丙", Post("", El("XXNR", El("NRLB", "0")))) +
                                       Content("1", "0", "丁", Post("", Item("0", ""))) +
                                       Content("1", "0", "戊", Post("", filled)))),
                   {{"一", "", "甲", "内容缺录"}, {"一", "", "乙", "内容缺录"}, {"一", "", "丙", "内容缺录"},
                    {"一", "", "丁", "内容缺录"}}});
  // The same three entries, empty, filled, empty, stand in both sections. Under P1 the first is
  // reported and the second ends the rule, giving one row; without packages the third is reached
  // as well, giving two.
  cases.push_back({"with packages the first filled entry ends the rule; without, every entry counts",
                   Project(kTwoPackages,
                           Section("D1", "一", {"P1"},
                                   Content("1", "0", "甲",
                                           Post("P1", Item("0", "")) + Post("P1", filled) + Post("P1", Item("0", "")))) +
                               Section("D2", "二", {},
                                       Content("1", "0", "乙",
                                               Post("", Item("0", "")) + Post("", filled) + Post("", Item("0", ""))))),
                   {{"一", "一包", "甲", "内容缺录"}, {"二", "", "乙", "内容缺录"}, {"二", "", "乙", "内容缺录"}}});
  // Both packages walk the same two entries, so this fails if the entry rule is applied without
  // first comparing BBH: the empty entry would then show up under 一包 too.
  cases.push_back({"another package's empty entry is reported under that package only",
                   Project(kTwoPackages, Section("D1", "一", {"P1", "P2"},
                                                 Content("1", "0", "甲", Post("P1", filled) + Post("P2", Item("0", ""))))),
                   {{"一", "二包", "甲", "内容缺录"}}});
  const std::string agents = El("DLSMD", El("DLSXX", El("ID", "A1")));
  // Traced through the four entries: NRZ 1 is not tested, the first 0 has no agents and gives the
  // row, the 0 with agents ends the rule, and the last 0 is never reached. The row carries the
  // fixed name 代理商信息 instead of the content's own 代理.
  cases.push_back({"agent rule: NRZ 0 without agents, until an entry with agents; NRZ not 0 untested",
                   Project(kTwoPackages,
                           Section("D1", "一", {"P1"},
                                   Content("1", "11", "代理",
                                           Post("P1", Item("11", "1")) + Post("P1", Item("11", "0")) +
                                               Post("P1", Item("11", "0", "", agents)) + Post("P1", Item("11", "0"))))),
                   {{"一", "一包", "代理商信息", "代理商缺录"}}});
  // Project's last argument sets XMLB to 0. The empty NRZ is then judged as a plain missing text,
  // and the row goes back to the content's own name.
  cases.push_back({"XMLB 0 gives the agent list the entry rule",
                   Project(kTwoPackages, Section("D1", "一", {"P1"}, Content("1", "11", "代理", Post("P1", Item("11", "")))),
                           "0"),
                   {{"一", "一包", "代理", "内容缺录"}}});
  cases.push_back({"an agent list in a section without packages is passed over",
                   Project(kTwoPackages, Section("D1", "一", {}, Content("1", "11", "代理", Post("", Item("11", ""))))),
                   {}});
  // Seven items give five rows. A missing file of kind 3 is reported with its name, kinds 6, 7, 8
  // and 10 as 内容缺录, and kind 1 is not tested for a file. fj/here.pdf passes because fj/Here.PDF
  // matches it ignoring case. The package column stays empty although the entry belongs to P1.
  cases.push_back({"attachment files: kinds 3, 6, 7, 8 and 10 missing, over LX 0 too; a present one passes",
                   Project(kTwoPackages,
                           Section("D1", "一", {"P1"},
                                   Content("0", "3", "附件",
                                           Post("P1", Item("3", "fj/a.pdf", "营业执照") + Item("3", "fj/here.pdf", "在") +
                                                          Item("6", "doc.docx") + Item("7", "x.xlsx") +
                                                          Item("10", "") + Item("8", "../up.xls") + Item("1", "nofile.png"))))),
                   {{"一", "", "附件", "附件文件不存在，请删除后重新上传附件：营业执照"},
                    {"一", "", "附件", "内容缺录"},
                    {"一", "", "附件", "内容缺录"},
                    {"一", "", "附件", "内容缺录"},
                    {"一", "", "附件", "内容缺录"}},
                   "", "", 0, {"fj/Here.PDF"}});

  // The modes over one project: two sections with packages, one without, and a missing
  // attachment in a content of LX 0.
  const std::string modal = Project(
      kTwoPackages,
      Section("D1", "一", {"P1", "P2"}, Content("1", "0", "甲", "")) +
          Section("D2", "二", {"P1", "P2"}, Content("1", "0", "乙", "")) +
          Section("D3", "三", {}, Content("1", "0", "丙", "") + Content("0", "3", "附", Post("", Item("3", "no.pdf", "图")))));
  // Expected last in each of the modal cases, whatever the filters: the attachment rule runs over
  // the whole project, after the rows of the walk.
  const Row attach = {"三", "", "附", "附件文件不存在，请删除后重新上传附件：图"};
  // Section and package must both match, which leaves one of the five missing entries. D3 is
  // filtered out of the walk, but its attachment is still reported.
  cases.push_back({"mode 2 with the section and the package",
                   modal, {{"二", "二包", "乙", "未录入"}, attach}, "D2", "P2", 2});
  cases.push_back({"mode 2 with the section only",
                   modal, {{"二", "一包", "乙", "未录入"}, {"二", "二包", "乙", "未录入"}, attach}, "D2", "", 2});
  // D3 has no package that could differ from P1, so the package filter does not remove it.
  cases.push_back({"mode 2 with the package only: sections without packages stay in",
                   modal, {{"一", "一包", "甲", "未录入"}, {"二", "一包", "乙", "未录入"}, {"三", "", "丙", "未录入"}, attach},
                   "", "P1", 2});
  cases.push_back({"mode 2 with neither covers the whole project",
                   modal,
                   {{"一", "一包", "甲", "未录入"}, {"一", "二包", "甲", "未录入"}, {"二", "一包", "乙", "未录入"},
                    {"二", "二包", "乙", "未录入"}, {"三", "", "丙", "未录入"}, attach},
                   "", "", 2});
  // Same filters as the first modal case but mode 0, and the rows are those of an unfiltered call:
  // dirId and pkgId count only in mode 2.
  cases.push_back({"another mode ignores the filters",
                   modal,
                   {{"一", "一包", "甲", "未录入"}, {"一", "二包", "甲", "未录入"}, {"二", "一包", "乙", "未录入"},
                    {"二", "二包", "乙", "未录入"}, {"三", "", "丙", "未录入"}, attach},
                   "D2", "P2", 0});
  // LX is converted to an integer only when the walk reaches the content. Converting it for all
  // sections up front would make this call throw.
  cases.push_back({"a section filtered out is not read: its bad LX is no error",
                   Project(kTwoPackages, Section("D1", "一", {}, Content("x", "0", "甲", "")) +
                                             Section("D2", "二", {}, Content("1", "0", "乙", ""))),
                   {{"二", "", "乙", "未录入"}}, "D2", "", 2});
  // Written out by hand because the fixture's helpers give upper-case tags only. It also has no
  // XMLB and its item no NRLB, which this rule does without.
  cases.push_back({"element names are matched ignoring case",
                   "<Project><packages><Package><id>P1</id><bmc>一包</bmc><sfxy>1</sfxy></Package></packages>"
                   "<Directories><directory><Id>D1</Id><zlmc>一</zlmc><Sybds><bid>P1</bid></Sybds><contents>"
                   "<content><lx>1</lx><nrlb>0</nrlb><nrmc>甲</nrmc><postdata><post><bbh>P1</bbh><xxnrs><xxnr>"
                   "<nrz></nrz></xxnr></xxnrs></post></postdata></content></contents></directory></Directories></Project>",
                   {{"一", "一包", "甲", "内容缺录"}}});
  return cases;
}

TEST(BidCheckWalk, EachCaseGivesItsRowsInOrder)
{
  for (const WalkCase& c : WalkCases()) {
    SCOPED_TRACE(c.name);
    TempDir work;
    for (const auto& f : c.files)
      WriteBytes(work / f, "x");
    // Puts a real file one level above the work folder, so that ../up.xls in the attachment case
    // names something that exists. The case expects it to be reported as missing all the same.
    WriteBytes(work.path().parent_path() / "up.xls", "outside the work folder");
    MainDM dm;
    // No case has a content of kind 8, so the check gets no workbooks object.
    bool found = checkBidData(c.xml, work.path(), dm.jyMemTable, nullptr, c.dirId, c.pkgId, c.mode);
    EXPECT_EQ(TableRows(dm.jyMemTable), c.rows);
    // The return value must agree with the table: true exactly when there is at least one row.
    EXPECT_EQ(found, !c.rows.empty());
    // The check turns the table's controls off while it fills it, and they must be on again when
    // it returns.
    EXPECT_FALSE(dm.jyMemTable.controlsDisabled());
  }
}

TEST(BidCheckWalk, EachCallEmptiesTheTableFirst)
{
  MainDM dm;
  TempDir work;
  const std::string incomplete = Project("", Section("D1", "一", {}, Content("1", "0", "甲", "")));
  const std::string complete = Project("", Section("D1", "一", {}, Content("0", "0", "甲", "")));
  EXPECT_TRUE(checkBidData(incomplete, work.path(), dm.jyMemTable, nullptr, "", "", 0));
  // Repeated on the same table: if the rows of the first call stayed, the count below would be 2.
  EXPECT_TRUE(checkBidData(incomplete, work.path(), dm.jyMemTable, nullptr, "", "", 0));
  EXPECT_EQ(dm.jyMemTable.recordCount(), 1);
  EXPECT_FALSE(checkBidData(complete, work.path(), dm.jyMemTable, nullptr, "", "", 0));
  EXPECT_EQ(dm.jyMemTable.recordCount(), 0);
  // Emptying must leave the table open, also when the call adds no row.
  EXPECT_TRUE(dm.jyMemTable.active());
}

// Bad input ends the call with an exception instead of a row in the table. The cases cover LX,
// NRLB, SFXY and the agent NRZ as integers, and the elements XXNRS and BBH where a rule has to
// read them.
TEST(BidCheckWalk, IntegersThatAreNoneAndMissingElementsEndTheCall)
{
  struct Case {
    const char* name;
    std::string xml;
  } cases[] = {
      {"LX not an integer", Project("", Section("D1", "一", {}, Content("1.5", "0", "甲", "")))},
      {"LX empty", Project("", Section("D1", "一", {}, Content("", "0", "甲", "")))},
      {"LX missing", Project("", Section("D1", "一", {}, El("CONTENT", El("NRLB", "0"))))},
      {"NRLB not an integer", Project("", Section("D1", "一", {}, Content("1", "x", "甲", "")))},
      {"SFXY not an integer", Project(Package("P1", "一包", "yes"), Section("D1", "一", {"P1"}, Content("1", "0", "甲", "")))},
      {"agent NRZ not an integer",
       Project(Package("P1", "一包"), Section("D1", "一", {"P1"}, Content("1", "11", "代理", Post("P1", Item("11", "无")))))},
      {"agent entry without XXNRS",
       Project(Package("P1", "一包"), Section("D1", "一", {"P1"}, Content("1", "11", "代理", El("POST", El("BBH", "P1")))))},
      {"entry without BBH where the package is compared",
       Project(Package("P1", "一包"), Section("D1", "一", {"P1"}, Content("1", "0", "甲", El("POST", ""))))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MainDM dm;
    TempDir work;
    EXPECT_THROW(checkBidData(c.xml, work.path(), dm.jyMemTable, nullptr, "", "", 0), model::ConversionError);
    // Checked after the throw: the controls must be turned on again on the error path as well, or
    // the table would stay frozen for its viewers.
    EXPECT_FALSE(dm.jyMemTable.controlsDisabled());
  }
}

} // namespace
} // namespace corvane::generate
