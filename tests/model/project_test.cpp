/*
 * Pins how the PROJECT and ANNEX bindings map properties onto XML. A binding is a handle on a node
 * of a live document, so a getter can change that document by creating what it failed to find, and
 * many cases therefore check the XML after the call as well as the value returned. Tables cover
 * single rules, golden files cover the names and nesting of whole property sets, and temporary
 * folders cover saving, loading and resolving file names.
 */
#include "core/textfile.h"
#include "model/annex.h"
#include "model/project.h"

#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "support/testdirs.h"

namespace corvane::model {
namespace {

// Prints the node and everything below it with two-space indents, so that a golden file can be
// read and compared line by line.
std::string Indented(const Node& node)
{
  std::ostringstream out;
  node.raw().print(out, "  ", pugi::format_indent, pugi::encoding_utf8);
  return std::move(out).str();
}

// Compares with a reviewed file under tests/model/golden; on a difference the actual text is
// written beside the build so that it can be reviewed and, when right, copied over.
void ExpectGolden(const std::string& actual, const std::string& name)
{
  // Both directory macros come from the build: golden files are read from the source tree, while
  // the actual text goes to the build tree.
  const auto golden = std::filesystem::path(MODEL_TEST_SOURCE_DIR) / "tests/model/golden" / name;
  const std::string expected = testing::ReadBytes(golden);
  // The comparison is byte for byte, so a changed line ending or a missing final newline in the
  // golden file also counts as a difference.
  if (actual != expected) {
    const auto out = std::filesystem::path(MODEL_TEST_BINARY_DIR) / (name + ".actual");
    testing::WriteBytes(out, actual);
    ADD_FAILURE() << "differs from " << golden << "; actual text in " << out;
  }
}

// The binding is all that is returned, so it has to keep the parsed document alive by itself.
XMLPROJECT Project(const std::string& xml) { return ParseRoot<XMLPROJECT>(xml); }

TEST(Project, ReadsAndWritesFollowTheBindingRules)
{
  struct Row {
    const char* name;
    const char* xml;
    // Takes a const reference yet may still change the XML, because the setters are const members
    // that write through to the document.
    std::function<std::string(const XMLPROJECT&)> act;
    const char* result;
    const char* after;
  } rows[] = {
      {"missing HASKEY reads empty and is appended", "<PROJECT><ID>P1</ID><GYSMC>甲</GYSMC></PROJECT>",
       [](const XMLPROJECT& p) { return p.HASKEY(); }, "",
       "<PROJECT><ID>P1</ID><GYSMC>甲</GYSMC><HASKEY></HASKEY></PROJECT>"},
      {"two GYSMC: the first is read", "<PROJECT><GYSMC>第一</GYSMC><GYSMC>第二</GYSMC></PROJECT>",
       [](const XMLPROJECT& p) { return p.GYSMC(); }, "第一", "<PROJECT><GYSMC>第一</GYSMC><GYSMC>第二</GYSMC></PROJECT>"},
      {"two GYSMC: the first is written", "<PROJECT><GYSMC>第一</GYSMC><GYSMC>第二</GYSMC></PROJECT>",
       [](const XMLPROJECT& p) {
         // Only the first GYSMC changes to 新; the second keeps 第二 and stays where it is.
         p.setGYSMC("新");
         return p.GYSMC();
       },
       "新", "<PROJECT><GYSMC>新</GYSMC><GYSMC>第二</GYSMC></PROJECT>"},
      {"PDFWATER written twice stays one element", "<PROJECT><ID>P1</ID></PROJECT>",
       [](const XMLPROJECT& p) {
         // The first call appends PDFWATER after ID; the second finds that element and replaces 一
         // with 二.
         p.setPDFWATER("一");
         p.setPDFWATER("二");
         return p.PDFWATER();
       },
       "二", "<PROJECT><ID>P1</ID><PDFWATER>二</PDFWATER></PROJECT>"},
      {"PMCSDY Insert(0) goes before ID", "<PROJECT><ID>P1</ID><PMCSDY/></PROJECT>",
       [](const XMLPROJECT& p) {
         // Index 0 means the first child of PROJECT, not the place of the first PMCSDY, so the new
         // element lands ahead of ID. The comparison then shows that the list sees it as item 0.
         XMLPROJECT_PMCSDY made = p.PMCSDY().Insert(0);
         return std::to_string(made == p.PMCSDY()[0]);
       },
       "1",
       "<PROJECT><PMCSDY/><ID>P1</ID><PMCSDY/></PROJECT>"},
      {"PACKAGES counts PACKAGE elements only",
       "<PROJECT><PACKAGES><PACKAGE/><!-- 注释 --><BD/><PACKAGE/></PACKAGES></PROJECT>",
       [](const XMLPROJECT& p) { return std::to_string(p.PACKAGES().Count()); }, "2",
       "<PROJECT><PACKAGES><PACKAGE/><!-- 注释 --><BD/><PACKAGE/></PACKAGES></PROJECT>"},
      {"a child getter creates the element", "<PROJECT><ID>P1</ID></PROJECT>",
       [](const XMLPROJECT& p) { return p.VERSION().NodeName(); }, "VERSION",
       "<PROJECT><ID>P1</ID><VERSION/></PROJECT>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    XMLPROJECT p = Project(row.xml);
    // The action has to run before Xml() is taken, since the expected text includes whatever the
    // action created, even when it was just a read.
    EXPECT_EQ(row.act(p), row.result);
    EXPECT_EQ(p.Xml(), row.after);
  }
}

TEST(Project, AnElementCreatedByAReadIsSaved)
{
  testing::TempDir dir;
  testing::WriteBytes(dir / "data.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><PROJECT><ID>P1</ID></PROJECT>");
  XMLPROJECT p = LoadPROJECT(dir / "data.xml");
  // This read is the sole change made to the document, so the HASKEY in the saved file can come
  // from nowhere else.
  EXPECT_EQ(p.HASKEY(), "");
  ASSERT_TRUE(SaveXmlToFile(p.Xml(), dir / "data.xml"));
  // Saving lays the text out afresh: the declaration gets its own line, children are indented by
  // two spaces, and the empty element is written as <HASKEY />.
  EXPECT_EQ(testing::ReadBytes(dir / "data.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROJECT>\n  <ID>P1</ID>\n  <HASKEY />\n</PROJECT>\n");
}

TEST(Project, LoadRefusesAnotherRoot)
{
  testing::TempDir dir;
  testing::WriteBytes(dir / "filelist.xml", "<ANNEX><FILE WJM=\"a.xml\" WJLB=\"1\"/></ANNEX>");
  // The same file then loads as an ANNEX with one entry, which shows that the root's name caused
  // the refusal and not malformed XML.
  EXPECT_THROW(LoadPROJECT(dir / "filelist.xml"), RootMismatchError);
  EXPECT_EQ(LoadANNEX(dir / "filelist.xml").Count(), 1);
}

// Every property of PROJECT set or read on an empty root, in declaration order: the golden
// text pins each element's name, its nesting and that each setter writes its own element.
TEST(Project, PropertyNamesAndNestingMatchTheGoldenText)
{
  XMLPROJECT p = NewDocument<XMLPROJECT>();
  // Setters and getters are paired by position, so a new property must go at the same index in
  // both lists. The order here is also the order in which the elements are created, and so their
  // order in the golden text.
  const std::vector<void (XMLPROJECT::*)(std::string_view) const> setters = {
      &XMLPROJECT::setID, &XMLPROJECT::setZBBH, &XMLPROJECT::setXMMC, &XMLPROJECT::setLXSJ,
      &XMLPROJECT::setCGFS, &XMLPROJECT::setGGRQ, &XMLPROJECT::setKBSJ, &XMLPROJECT::setKBDD,
      &XMLPROJECT::setXMJJ, &XMLPROJECT::setDLJGMC, &XMLPROJECT::setLXDH, &XMLPROJECT::setCZ,
      &XMLPROJECT::setXMLB, &XMLPROJECT::setXMFZR, &XMLPROJECT::setBMGYSXH, &XMLPROJECT::setGYSBH,
      &XMLPROJECT::setGYSMC, &XMLPROJECT::setDLJGLXR, &XMLPROJECT::setDLJG_CERT,
      &XMLPROJECT::setJD_GYSXX_ZZDM, &XMLPROJECT::setZB_BMGYS_GYSLXR, &XMLPROJECT::setZB_BMGYS_GYSLXDH,
      &XMLPROJECT::setHASKEY, &XMLPROJECT::setUPLOADWJMC, &XMLPROJECT::setFWCN, &XMLPROJECT::setCXBZ,
      &XMLPROJECT::setRandomNum, &XMLPROJECT::setPSLB, &XMLPROJECT::setZBJGBZ, &XMLPROJECT::setTbwjPdfScfs,
      &XMLPROJECT::setGysKeyid, &XMLPROJECT::setSfdcXdoc, &XMLPROJECT::setYWLB, &XMLPROJECT::setFBKB,
      &XMLPROJECT::setJMLX, &XMLPROJECT::setDBDCLX, &XMLPROJECT::setSFQZ, &XMLPROJECT::setSFQM,
      &XMLPROJECT::setSERVER_CERT, &XMLPROJECT::setGysKeybz, &XMLPROJECT::setDljgKeybz,
      &XMLPROJECT::setServerKeybz, &XMLPROJECT::setAppId, &XMLPROJECT::setAppSecret, &XMLPROJECT::setInitInfo,
      &XMLPROJECT::setTBWJZDZ, &XMLPROJECT::setSCXM, &XMLPROJECT::setPBMS, &XMLPROJECT::setXMXZ,
      &XMLPROJECT::setYDZSBZ, &XMLPROJECT::setGYS_CERT, &XMLPROJECT::setmachine_code, &XMLPROJECT::setPDFWATER,
  };
  const std::vector<std::string (XMLPROJECT::*)() const> getters = {
      &XMLPROJECT::ID, &XMLPROJECT::ZBBH, &XMLPROJECT::XMMC, &XMLPROJECT::LXSJ, &XMLPROJECT::CGFS,
      &XMLPROJECT::GGRQ, &XMLPROJECT::KBSJ, &XMLPROJECT::KBDD, &XMLPROJECT::XMJJ, &XMLPROJECT::DLJGMC,
      &XMLPROJECT::LXDH, &XMLPROJECT::CZ, &XMLPROJECT::XMLB, &XMLPROJECT::XMFZR, &XMLPROJECT::BMGYSXH,
      &XMLPROJECT::GYSBH, &XMLPROJECT::GYSMC, &XMLPROJECT::DLJGLXR, &XMLPROJECT::DLJG_CERT,
      &XMLPROJECT::JD_GYSXX_ZZDM, &XMLPROJECT::ZB_BMGYS_GYSLXR, &XMLPROJECT::ZB_BMGYS_GYSLXDH,
      &XMLPROJECT::HASKEY, &XMLPROJECT::UPLOADWJMC, &XMLPROJECT::FWCN, &XMLPROJECT::CXBZ,
      &XMLPROJECT::RandomNum, &XMLPROJECT::PSLB, &XMLPROJECT::ZBJGBZ, &XMLPROJECT::TbwjPdfScfs,
      &XMLPROJECT::GysKeyid, &XMLPROJECT::SfdcXdoc, &XMLPROJECT::YWLB, &XMLPROJECT::FBKB, &XMLPROJECT::JMLX,
      &XMLPROJECT::DBDCLX, &XMLPROJECT::SFQZ, &XMLPROJECT::SFQM, &XMLPROJECT::SERVER_CERT,
      &XMLPROJECT::GysKeybz, &XMLPROJECT::DljgKeybz, &XMLPROJECT::ServerKeybz, &XMLPROJECT::AppId,
      &XMLPROJECT::AppSecret, &XMLPROJECT::InitInfo, &XMLPROJECT::TBWJZDZ, &XMLPROJECT::SCXM,
      &XMLPROJECT::PBMS, &XMLPROJECT::XMXZ, &XMLPROJECT::YDZSBZ, &XMLPROJECT::GYS_CERT,
      &XMLPROJECT::machine_code, &XMLPROJECT::PDFWATER,
  };
  // Asserted before the loops because the second one indexes getters with numbers written through
  // setters. The literal count also catches a property dropped from both lists, which comparing
  // the sizes alone would miss.
  ASSERT_EQ(setters.size(), 53u);
  ASSERT_EQ(getters.size(), setters.size());
  for (size_t i = 0; i < setters.size(); ++i)
    (p.*setters[i])(std::to_string(i + 1));
  // Reading starts after every write is done. If the second setter wrote to ID by mistake, ID
  // would now read "2" instead of "1".
  for (size_t i = 0; i < getters.size(); ++i)
    EXPECT_EQ((p.*getters[i])(), std::to_string(i + 1)) << "property " << i + 1;
  // The results are dropped on purpose: calling a child getter is what creates its element. PMCSDY
  // items sit directly under PROJECT with no wrapper, so that list needs Add() to leave anything
  // in the text.
  p.BDS();
  p.PACKAGES();
  p.PMCSDY().Add();
  p.POSTPMXYWJ().Add();
  p.PRODUCTS();
  p.XYZBGHS();
  p.DIRECTORIES();
  p.POSTFBXXS();
  p.VERSION();
  // The collections and lists bind their item tags.
  p.BDS().Add();
  p.PACKAGES().Add();
  p.PRODUCTS().Add();
  p.XYZBGHS().Add();
  p.DIRECTORIES().Add();
  p.POSTFBXXS().Add();
  ExpectGolden(Indented(p), "project-properties.xml");
}

TEST(Annex, PropertyNamesMatchTheGoldenText)
{
  XMLANNEX annex = NewANNEX();
  XMLFILE_ f = annex.Add();
  f.setWJM("1");
  f.setNRMC("2");
  f.setWJLB(3);
  f.setBXH("4");
  f.setQMSJ("5");
  f.setXZDZ("6");
  f.setXDLJ("7");
  // Each attribute holds its own digit, so two getters that were swapped, or that read the same
  // attribute, would break the sequence 1234567.
  EXPECT_EQ(f.WJM() + f.NRMC() + std::to_string(f.WJLB()) + f.BXH() + f.QMSJ() + f.XZDZ() + f.XDLJ(), "1234567");
  // A second entry with just its name set shows in the golden text that attributes nobody touched
  // are not written.
  annex.Add().setWJM("second");
  ExpectGolden(Indented(annex), "annex-properties.xml");
}

TEST(Annex, FileListRules)
{
  struct Row {
    const char* name;
    const char* xml;
    std::function<std::string(const XMLANNEX&)> act;
    const char* result;
    const char* after; // nullptr: unchanged
  } rows[] = {
      {"the later of two kind-1 entries names the data file",
       "<ANNEX><FILE WJM=\"a.xml\" WJLB=\"1\"/><FILE WJM=\"p.doc\" WJLB=\"0\"/><FILE WJM=\"b.xml\" WJLB=\"1\"/></ANNEX>",
       [](const XMLANNEX& a) { return LastFileOfKind(a, FileKind::ProjectData)->WJM(); }, "b.xml", nullptr},
      {"no kind-1 entry", "<ANNEX><FILE WJM=\"p.doc\" WJLB=\"0\"/></ANNEX>",
       [](const XMLANNEX& a) { return std::to_string(LastFileOfKind(a, FileKind::ProjectData).has_value()); }, "0",
       nullptr},
      {"a missing BXH reads empty and is added", "<ANNEX><FILE WJM=\"a\" WJLB=\"2\"/></ANNEX>",
       [](const XMLANNEX& a) { return a[0].BXH(); }, "", "<ANNEX><FILE WJM=\"a\" WJLB=\"2\" BXH=\"\"/></ANNEX>"},
      {"a FILE without WJLB ends the walk", "<ANNEX><FILE WJM=\"a\"/><FILE WJM=\"b\" WJLB=\"1\"/></ANNEX>",
       [](const XMLANNEX& a) {
         // Reading WJLB on the first FILE adds it as an empty attribute, and converting the empty
         // text to a number then throws. The attribute stays behind, as the expected XML shows.
         // The second FILE is of kind 1, so a search that began at the end and stopped at a match
         // would have returned "walked".
         try {
           LastFileOfKind(a, FileKind::ProjectData);
           return "walked";
         } catch (const ConversionError&) {
           return "conversion error";
         }
       },
       "conversion error", "<ANNEX><FILE WJM=\"a\" WJLB=\"\"/><FILE WJM=\"b\" WJLB=\"1\"/></ANNEX>"},
      {"kind 50 plus a part code is carried", "<ANNEX><FILE WJLB=\"53\"/></ANNEX>",
       [](const XMLANNEX& a) { return std::to_string(a[0].WJLB()); }, "53", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    XMLANNEX annex = ParseRoot<XMLANNEX>(row.xml);
    // Taken before the action, since a read may add attributes. Rows with a null after compare
    // with this serialized form rather than with the literal they were parsed from.
    const std::string before = annex.Xml();
    EXPECT_EQ(row.act(annex), row.result);
    EXPECT_EQ(annex.Xml(), row.after ? row.after : before.c_str());
  }
}

TEST(Annex, KindsThatMayBeMissingAtOpen)
{
  // The answer does not follow one range: 3 must be present although 2 and 4 may be missing. Above
  // that, 7, 11 and 12 may be missing, while 16 and the higher kinds listed must be there.
  struct Row {
    std::int32_t kind;
    bool mayBeMissing;
  } rows[] = {{0, true}, {1, false}, {2, true}, {3, false}, {4, true}, {7, true}, {11, true}, {12, true},
              {16, false}, {20, false}, {21, false}, {50, false}, {204, false}, {225, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.kind);
    EXPECT_EQ(KindMayBeMissingAtOpen(row.kind), row.mayBeMissing);
  }
}

TEST(Annex, FileNamesReachTheDiskOnlyThroughTheWorkFolder)
{
  testing::TempDir dir;
  // Stored in mixed case so that the row with other case and backslashes has to be matched to the
  // real name, even on a case-sensitive disk.
  testing::WriteBytes(dir / "resources" / "tb" / "Pic.PNG", "png");
  struct Row {
    const char* name;
    const char* wjm;
    bool resolves;
    bool exists;
  } rows[] = {
      {"slash separated", "resources/tb/Pic.PNG", true, true},
      {"backslash separated, other case", "Resources\\TB\\pic.png", true, true},
      {"not there yet", "resources/tb/new.png", true, false},
      {"climbing out", "../outside.xml", false, false},
      {"absolute", "/etc/passwd", false, false},
      {"drive letter", "C:\\data.xml", false, false},
      {"empty", "", false, false},
  };
  XMLANNEX annex = NewANNEX();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    XMLFILE_ f = annex.Add();
    f.setWJM(row.wjm);
    // FullPath judges the name alone and does not ask whether the file exists: new.png resolves
    // although nothing is there. A name that would leave the folder gives no value.
    const auto full = f.FullPath(dir.path());
    EXPECT_EQ(full.has_value(), row.resolves);
    if (full) {
      // Every name that resolves has three parts, such as resources/tb/new.png, so three steps up
      // must end at the work folder. This also proves that backslashes were treated as separators.
      // A row of another depth would need a different number of steps.
      EXPECT_EQ(full->parent_path().parent_path().parent_path(), dir.path());
    }
    // Refused names must give no value here either, even where the path they spell, such as
    // /etc/passwd, is a real file on the machine.
    EXPECT_EQ(f.ExistingPath(dir.path()).has_value(), row.exists);
  }
}

TEST(Annex, ANewListSavesItsFilesInTheOrderAdded)
{
  testing::TempDir dir;
  XMLANNEX annex = NewANNEX();
  for (const char* name : {"data.xml", "zbwj/招标文件.pdf"}) {
    XMLFILE_ f = annex.Add();
    f.setWJM(name);
    // The first letter tells the two names apart: data.xml is stored as kind 1 and the PDF as kind
    // 0.
    f.setWJLB(name[0] == 'd' ? FileKind::ProjectData : FileKind::TenderDocument);
  }
  ASSERT_TRUE(SaveXmlToFile(annex.Xml(), dir / "filelist.xml"));
  EXPECT_EQ(testing::ReadBytes(dir / "filelist.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ANNEX>\n  <FILE WJM=\"data.xml\" WJLB=\"1\" />\n"
            "  <FILE WJM=\"zbwj/招标文件.pdf\" WJLB=\"0\" />\n</ANNEX>\n");
  // Reading the file back shows that the Chinese name survives the round trip as UTF-8 and that
  // the entries keep their order.
  XMLANNEX back = LoadANNEX(dir / "filelist.xml");
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back[1].WJM(), "zbwj/招标文件.pdf");
}

} // namespace
} // namespace corvane::model
