// The sample tender made by scripts/make-sample, loaded through the file list as the open step
// does, and carried through load, edit, save and reload.

#include "core/textfile.h"
#include "model/annex.h"
#include "model/project.h"
#include "model/tbwork.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <iterator>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "support/sampletender.h"
#include "support/testdirs.h"
#include "support/xmllint.h"

extern char** environ;

namespace corvane::model {
namespace {

// Both indexes count from zero in document order. The handle refers to the live tree, so setNR on
// it shows up in the next p.Xml().
XMLCONTENT Content(const XMLPROJECT& p, int directory, int content)
{
  return p.DIRECTORIES()[directory].CONTENTS()[content];
}

// GoogleTest builds a fresh fixture for each test, so each one gets its own temporary folder with
// its own copy of the sample. A test can overwrite the project file, the file list or the work log
// without disturbing the others.
class Sample : public ::testing::Test {
protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test runs against a half-made
  // folder.
  void SetUp() override { ASSERT_TRUE(testing::MakeSampleTender(dir.path())); }

  // Finds the project the indirect way: reads filelist.xml, takes its last entry of kind
  // ProjectData, resolves that to an existing path under the temporary folder and loads it. The
  // checks are EXPECTs because ASSERT macros cannot be used in a function that returns a value. On
  // failure the caller gets an empty XMLPROJECT, so callers follow up with ASSERT_TRUE(p) before
  // using it.
  XMLPROJECT Open(XMLANNEX* annexOut = nullptr)
  {
    XMLANNEX annex = LoadANNEX(dir / "filelist.xml");
    // Hands out the list the project was found through, for tests that check its entries or edit
    // and save it together with the project.
    if (annexOut)
      *annexOut = annex;
    auto data = LastFileOfKind(annex, FileKind::ProjectData);
    EXPECT_TRUE(data.has_value());
    // Without an entry there is nothing to dereference, so the missing path is passed on as
    // nullopt and reported by the next check.
    auto path = data ? data->ExistingPath(dir.path()) : std::nullopt;
    EXPECT_TRUE(path.has_value());
    return path ? LoadPROJECT(*path) : XMLPROJECT();
  }

  testing::TempDir dir;
};

TEST_F(Sample, OpensThroughItsFileListAndEveryListedFileExists)
{
  XMLANNEX annex;
  XMLPROJECT p = Open(&annex);
  ASSERT_TRUE(p);
  EXPECT_EQ(p.XMMC(), "江城市人民医院医疗设备采购项目");
  EXPECT_EQ(p.PACKAGES().Count(), 2);
  // A lower bound is enough here: the sample may list more files, but a nearly empty list would
  // let the loop below pass without checking much.
  ASSERT_GE(annex.Count(), 6);
  for (int i = 0; i < annex.Count(); ++i) {
    SCOPED_TRACE(annex[i].WJM());
    EXPECT_TRUE(annex[i].ExistingPath(dir.path()).has_value());
    EXPECT_EQ(annex[i].QMSJ().size(), 32u);
  }
  // Loading the project by its fixed name must give the same ID, which ties the entry found
  // through the list to the file that the other tests overwrite.
  EXPECT_EQ(LoadRoot<XMLPROJECT>(dir / "HNZC2026-0158.xml").ID(), p.ID());
}

TEST_F(Sample, SavingUnchangedDataLosesNothing)
{
  XMLPROJECT p = Open();
  // The text is taken before the save, so the comparison also covers white space and element
  // order, not just the values the bindings read.
  const std::string before = p.Xml();
  ASSERT_TRUE(SaveXmlToFile(p.Xml(), dir / "HNZC2026-0158.xml"));
  EXPECT_EQ(LoadPROJECT(dir / "HNZC2026-0158.xml").Xml(), before);
}

// What the binding accepts, the save writes as text every XML reader opens, and the reload gives
// back exactly what the binding stored: in element values, attributes, text list items, a CDATA
// body and the work log, through the writer the save uses.
TEST_F(Sample, EveryValueTheBindingAcceptsReadsBackAfterTheSave)
{
  XMLANNEX annex;
  XMLPROJECT p = Open(&annex);
  ASSERT_TRUE(p);
  XMLTBWORK log = LoadTBWORK(dir / "TBWorkList.xml");
  // U+FFFD, the replacement character, as its three UTF-8 bytes.
  const std::string fffd = "\xEF\xBF\xBD";
  // Two kinds of bad input are treated differently: an ill-formed byte becomes U+FFFD, so "bad",
  // FF, "text" keeps a visible mark, while a control character is dropped, so a, 01, b, 1F is
  // stored as "ab". Blanks, tabs and line ends are kept as they are. The control character literal
  // is split in two because b is a hex digit and would otherwise become part of the \x01 escape.
  struct Row {
    const char* name;
    std::string value;  // what is set
    std::string stored; // what the model holds, and every reload gives back
  } rows[] = {
      {"ill-formed UTF-8", "bad\xFFtext", "bad" + fffd + "text"},
      {"a control character", "a\x01" "b\x1F", "ab"},
      {"nothing but a control character", "\x01", ""},
      {"blanks only", "   ", "   "},
      {"a leading and a trailing blank", " a ", " a "},
      {"CR LF", "a\r\nb", "a\r\nb"},
      {"a lone CR, tabs and a trailing LF", "\ta\rb\t\n", "\ta\rb\t\n"},
      {"a CR LF of blanks", " \r\n ", " \r\n "},
      {"markup and entities", "<b>&amp;</b> \"'", "<b>&amp;</b> \"'"},
  };
  p.setXMMC("bad\xFFtext");
  XMLCONTENT html = Content(p, 3, 0);
  // The body must already be CDATA, otherwise the next write would not exercise the CDATA path at
  // all.
  ASSERT_EQ(html.raw().child("NR").first_child().type(), pugi::node_cdata);
  // The hard case for line ends: an XML reader turns a literal CR or CR LF into LF, and character
  // references are not recognised inside CDATA. The CR LF and the lone final CR must still come
  // back, while the 01 must be gone.
  html.setNR("<p>\r\n响应时间\x01</p>\r");
  XMLXXNRS texts = Content(p, 0, 0).POSTDATA()[0].XXNRS();
  // A new directory at the end gives the text list a place that holds nothing but the rows, and
  // lets the reloaded tree find it as its last directory.
  XMLDIRECTORY probe = p.DIRECTORIES().Add();
  // Counts taken before anything is added, so row i later sits at firstText + i and firstFile + i.
  // With one text already present, row 0 is at index 1.
  const int firstText = texts.Count();
  const int firstFile = annex.Count();
  // Each row goes to four places: a posted text item, a file list entry, the directory's text list
  // and a work log item.
  for (const Row& row : rows) {
    XMLXXNR item = texts.Add();
    item.setNRLB(ContentKind::Text);
    item.setNRZ(row.value);
    XMLFILE_ f = annex.Add();
    f.setWJM("resources/tb/probe.pdf");
    // These entries come after the project's own entry, and Open takes the last one of kind
    // ProjectData, so they need another kind for the reopening below to find the project.
    f.setWJLB(FileKind::OfficeSectionFile);
    f.setNRMC(row.value);
    probe.SYBDS().Add(row.value);
    log.WORKITEM().Add().PARAMETERS().setOS(row.value);
  }
  // Checked before anything is saved, so a wrong value here points at the setters, and a mismatch
  // after the reload points at writing or reading.
  for (int i = 0; i < static_cast<int>(std::size(rows)); ++i) {
    SCOPED_TRACE(std::string("in memory: ") + rows[i].name);
    EXPECT_EQ(texts[firstText + i].NRZ(), rows[i].stored);
    EXPECT_EQ(annex[firstFile + i].NRMC(), rows[i].stored);
  }

  // The three files the save writes.
  const std::filesystem::path files[] = {dir / "HNZC2026-0158.xml", dir / "filelist.xml", dir / "TBWorkList.xml"};
  ASSERT_TRUE(SaveXmlToFile(p.Xml(), files[0]));
  ASSERT_TRUE(SaveXmlToFile(annex.Xml(), files[1]));
  ASSERT_TRUE(SaveXmlToFile(log.Xml(), files[2]));
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    // An independent XML reader must accept the file; a reload alone would not show an error that
    // our own writer and parser both tolerate.
    EXPECT_EQ(testing::XmllintErrors(file), "");
    const std::string bytes = testing::ReadBytes(file);
    // XML 1.0 forbids this character both as a raw byte and as a character reference, so both
    // spellings are searched for. The byte FF cannot occur in well-formed UTF-8.
    EXPECT_EQ(bytes.find('\x01'), std::string::npos);
    EXPECT_EQ(bytes.find("&#01;"), std::string::npos);
    EXPECT_EQ(bytes.find('\xFF'), std::string::npos);
  }

  XMLANNEX annex2;
  // Reopens through the file list that was just rewritten, so the list has to stay usable as well
  // as well-formed.
  XMLPROJECT back = Open(&annex2);
  ASSERT_TRUE(back);
  XMLTBWORK log2 = LoadTBWORK(files[2]);
  EXPECT_EQ(back.XMMC(), "bad" + fffd + "text");
  EXPECT_EQ(Content(back, 3, 0).NR(), "<p>\r\n响应时间</p>\r");
  XMLXXNRS texts2 = Content(back, 0, 0).POSTDATA()[0].XXNRS();
  XMLSYBDS probe2 = back.DIRECTORIES()[back.DIRECTORIES().Count() - 1].SYBDS();
  // The log may have held items before the rows were added, so their start is counted back from
  // the end: with 9 rows and 10 items the first one is at index 1.
  const int firstItem = log2.WORKITEM().Count() - static_cast<int>(std::size(rows));
  // The counts are fatal checks because the loop below indexes by them.
  ASSERT_EQ(texts2.Count(), firstText + static_cast<int>(std::size(rows)));
  ASSERT_EQ(annex2.Count(), firstFile + static_cast<int>(std::size(rows)));
  ASSERT_EQ(probe2.Count(), static_cast<int>(std::size(rows)));
  for (int i = 0; i < static_cast<int>(std::size(rows)); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(texts2[firstText + i].NRZ(), rows[i].stored);
    EXPECT_EQ(annex2[firstFile + i].NRMC(), rows[i].stored);
    EXPECT_EQ(probe2[i], rows[i].stored);
    EXPECT_EQ(log2.WORKITEM()[firstItem + i].PARAMETERS().OS(), rows[i].stored);
  }
}

TEST_F(Sample, EditsSurviveSaveAndReload)
{
  XMLANNEX annex;
  XMLPROJECT p = Open(&annex);
  ASSERT_TRUE(p);
  // Edits of every kind: a Chinese value, a value needing escapes, a value created by its
  // first write, a CDATA body, a double-escaped text, a hosted item and a new list entry.
  p.setGYSMC("江城康达医疗器械股份有限公司");
  p.setXMJJ("含安装 & 培训 <三年> 质保 \"整机\"");
  p.setPDFWATER("投标专用");
  EXPECT_EQ(p.HASKEY(), "0");
  XMLCONTENT html = Content(p, 3, 0);
  html.setNR("<p>响应时间：<input name=\"XYSJ\"/></p>");
  XMLCONTENT text = Content(p, 0, 0);
  XMLXXNR typed = text.POSTDATA()[0].XXNRS()[0];
  ASSERT_EQ(typed.NRLB(), "0");
  // rfind with position 0 can match only at the start, so this is a starts-with test. It shows
  // that the sample holds the angle brackets in escaped form.
  EXPECT_EQ(typed.NRZ().rfind("本公司成立于2010年，注册资本&lt;5000万元&gt;", 0), 0u);
  typed.setNRZ("注册资本&lt;5000万元&gt;&amp;无违法记录");
  // Inserting at index 0 puts the new entry ahead of the existing one; the count after the reload
  // is 2.
  p.PMCSDY().Insert(0);
  XMLFILE_ f = annex.Add();
  f.setWJM("resources/tb/1F2E3D4C5B6A79880716253443526170.pdf");
  f.setNRMC("质量管理体系认证证书");
  f.setWJLB(FileKind::ContentFile);
  // Snapshots of both trees after the last edit, for comparison with what the reload gives.
  const std::string edited = p.Xml();
  const std::string editedAnnex = annex.Xml();

  ASSERT_TRUE(SaveXmlToFile(p.Xml(), dir / "HNZC2026-0158.xml"));
  ASSERT_TRUE(SaveXmlToFile(annex.Xml(), dir / "filelist.xml"));

  XMLANNEX annex2;
  XMLPROJECT back = Open(&annex2);
  ASSERT_TRUE(back);
  // Equal text alone would also pass if an edit had never reached the tree, so the single values
  // are read back one by one as well.
  EXPECT_EQ(back.Xml(), edited);
  EXPECT_EQ(annex2.Xml(), editedAnnex);
  EXPECT_EQ(back.GYSMC(), "江城康达医疗器械股份有限公司");
  EXPECT_EQ(back.XMJJ(), "含安装 & 培训 <三年> 质保 \"整机\"");
  EXPECT_EQ(back.PDFWATER(), "投标专用");
  EXPECT_EQ(back.PMCSDY().Count(), 2);
  // Entries of this list sit directly under the root without a wrapper, so the inserted one has to
  // be the root's first child.
  EXPECT_EQ(back.raw().first_child().name(), std::string("PMCSDY"));
  XMLCONTENT html2 = Content(back, 3, 0);
  EXPECT_EQ(html2.NR(), "<p>响应时间：<input name=\"XYSJ\"/></p>");
  // The rewritten body must still be CDATA after the reload, not ordinary escaped text.
  EXPECT_EQ(html2.raw().child("NR").first_child().type(), pugi::node_cdata);
  EXPECT_EQ(Content(back, 0, 0).POSTDATA()[0].XXNRS()[0].NRZ(), "注册资本&lt;5000万元&gt;&amp;无违法记录");
  // Looks at the bytes on disk: the model's &lt; has its ampersand escaped once more and becomes
  // &amp;lt; in the file.
  EXPECT_NE(testing::ReadBytes(dir / "HNZC2026-0158.xml").find("注册资本&amp;lt;5000万元&amp;gt;&amp;amp;"),
            std::string::npos);
  EXPECT_EQ(annex2[annex2.Count() - 1].NRMC(), "质量管理体系认证证书");
  // The untouched per-package entry keeps its package and values.
  XMLPOST quote = Content(back, 2, 0).POSTDATA()[0];
  EXPECT_EQ(quote.BBH(), "pkg01");
}


// Walks the directories in order and returns the first content with this ID. When there is none it
// records a failure and returns an empty handle, so the test goes on and the message names the
// missing ID.
XMLCONTENT ContentById(const XMLPROJECT& p, const std::string& id)
{
  for (XMLDIRECTORY d : p.DIRECTORIES())
    for (XMLCONTENT c : d.CONTENTS())
      if (c.ID() == id)
        return c;
  ADD_FAILURE() << "no content " << id;
  return {};
}

// Collects the text of each node in the order of the set; a node without text gives an empty
// string, so the count still shows.
std::vector<std::string> Texts(const pugi::xpath_node_set& found)
{
  std::vector<std::string> out;
  for (const pugi::xpath_node& n : found)
    out.push_back(n.node().text().get());
  return out;
}

// The path queries that the renderer and the section tree run on a content's posted entries,
// exactly as they write them: over the content's XML text parsed on its own ("//POST..."), and
// over the live content element relative to it (".//POST...").
TEST_F(Sample, PathQueriesOnPostedEntriesFindTheEnteredValues)
{
  XMLPROJECT p = Open();
  ASSERT_TRUE(p);
  // An empty expected list means the query must find nothing, as for pkg02, which has no value in
  // c0201, or for col99. Two expected values, as for col14 of c0203, must come in row order. The
  // &lt; and &amp; in the col12 values are stored text, since the parser has already undone the
  // file's own escaping.
  struct Row {
    const char* content;
    std::string query; // without the leading "//" or ".//"
    std::vector<std::string> expected;
  } rows[] = {
      {"c0201", "POST[BBH='pkg01']/XXNRS/XXNR[NRLB='2']/ROWDATA/ROW/CELL[ID='col01']/ZDZ", {"1780000.00"}},
      {"c0201", "POST[BBH='pkg01']/XXNRS/XXNR[NRLB='2']/ROWDATA/ROW/CELL[ID='col02']/ZDZ", {"30"}},
      {"c0201", "POST[BBH='pkg02']/XXNRS/XXNR[NRLB='2']/ROWDATA/ROW/CELL[ID='col01']/ZDZ", {}},
      {"c0203", "POST[BBH='pkg01']/XXNRS/XXNR[NRLB='2']/ROWDATA/ROW/CELL[ID='col14']/ZDZ", {"1700000.00", "80000.00"}},
      {"c0203", "POST[BBH='pkg01']/XXNRS/XXNR[NRLB='2']/ROWDATA/ROW/CELL[ID='col12']/ZDZ",
       {"Resona 7 彩色多普勒超声诊断仪 &lt;含4把探头&gt;", "图像工作站 &amp; 报告系统"}},
      {"c0203", "POST[BBH='pkg01']/XXNRS/XXNR[NRLB='2']/ROWDATA/ROW/CELL[ID='col16']/ZDZ", {"A02320101"}},
      {"c0203", "POST[BBH='pkg01']/XXNRS/XXNR[NRLB='2']/ROWDATA/ROW/CELL[ID='col99']/ZDZ", {}},
      {"c0202", "POST[BBH='']/XXNRS/XXNR[NRLB='2']/ROWDATA/ROW/CELL[ID='col03']/ZDZ", {"2"}},
      {"c0101", "POST[BBH='']/XXNRS/XXNR/NRLB", {"0"}},
      {"c0102", "POST[BBH='']/XXNRS/XXNR/NRLB", {"1"}},
      {"c0301", "POST[BBH='pkg01']/XXNRS/XXNR/NRLB", {"6"}},
      {"c0301", "POST[BBH='pkg02']/XXNRS/XXNR/NRLB", {}},
      {"c0403", "POST[BBH='']/XXNRS/XXNR/NRLB", {"18"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.content) + " " + row.query);
    XMLCONTENT c = ContentById(p, row.content);
    // The content's text becomes a document of its own, so a query starting with // sees only this
    // content. On the live node the same query would start at the root of the whole project, which
    // is why the second form begins with a dot.
    pugi::xml_document own;
    ASSERT_TRUE(own.load_string(c.Xml().c_str()));
    EXPECT_EQ(Texts(own.select_nodes(("//" + row.query).c_str())), row.expected);
    EXPECT_EQ(Texts(c.raw().select_nodes((".//" + row.query).c_str())), row.expected);
  }
  // A removed entry lives on detached: a query relative to the root no longer finds it.
  XMLPOSTDATA posts = ContentById(p, "c0201").POSTDATA();
  // The first posted entry of c0201 is the one for pkg01, which the first row of the table found.
  posts.Delete(0);
  EXPECT_TRUE(p.raw().select_nodes(".//POST[BBH='pkg01']/XXNRS/XXNR[NRLB='2']/ROWDATA/ROW/CELL[ID='col01']/ZDZ").empty());
}

// The sample exercises every content kind, every entry-form layout and every posted element.
TEST_F(Sample, HoldsEveryContentKindAndEveryPostedElement)
{
  XMLPROJECT p = Open();
  ASSERT_TRUE(p);
  // Sets drop duplicates, and comparing them for equality fails on an unexpected kind as well as
  // on a missing one.
  std::set<std::string> kinds, layouts;
  for (XMLDIRECTORY d : p.DIRECTORIES())
    for (XMLCONTENT c : d.CONTENTS()) {
      kinds.insert(c.raw().child("NRLB").text().get());
      // Wrapping the constant in std::string makes this a comparison of characters. The layout is
      // collected for entry forms only.
      if (c.raw().child("NRLB").text().get() == std::string(ContentKind::EntryForm))
        layouts.insert(c.raw().child("BGFS").text().get());
    }
  EXPECT_EQ(kinds, (std::set<std::string>{"0", "1", "2", "3", "6", "7", "8", "10", "17", "18"}));
  EXPECT_EQ(layouts, (std::set<std::string>{"0", "1", "2"}));
  // Paths with [text()] need an element that has text; the others are satisfied by the element or
  // the attributes being there.
  const char* paths[] = {
      "POST/NRYM[text()]", "POST/ZZHWJ[text()]", "XXNR/PZWJ[text()]", "XXNR/ZHWJ[text()]", "XXNR/SFQZ[text()]",
      "XXNR/NRMC[text()]", "CELL/LJBM[text()]", "CELL/LJZJ[text()]", "CELL/MZDZS/MZDZ", "CELL/MZDZS/ZDMC",
      "CELL/GPPYHL/PMXH", "CELL/GPPYHL/PPXH", "CELL/GPPYHL/YHL", "CELL/DBZBJS/DBZBJ/BZMC", "CELL/DBZBJS/DBZBJ/BZDM",
      "CELL/DBZBJS/DBZBJ/BJ", "XXNR/DLSMD/DLSXX/ID", "DLSXX/GHXXS/PMXH", "DLSXX/GHXXS/PPXH",
      "XXNR/DISCOUNTS/DISCOUNT/ID", "DISCOUNT/YHL", "DISCOUNT/SPXH", "XXNR/JHTMLS/JHTML/NRMC", "XXNR/JHTMLS/JHTML/SXH",
      "XXNR/JHTMLS/JHTML/ZHWJ", "XXNR/JHTMLS/JHTML/JTABLES/JTABLE[@TNAME and @PK]/JROWS/JROW/JCOLUMN[@JNAME and @JTYPE and @JVALUE]",
      "CONTENT/JHTMLS/JHTML/ZHBZ", "CONTENT/JHTMLS/JHTML/HTITLE",
      "CONTENT/JHTMLS/JHTML/JTABLES/JTABLE/JROWS/JROW/JCOLUMN", "COLUMN/YTSJ/YTZ", "COLUMN/BZS/BZ/BZDM",
      "COLUMN/SJXX[text()]", "CONTENT/DATA/GCLQD/FBFX/ZGJ[@LIE]", "GCLQD/CSXM/JE[@LIE]", "GCLQD/ZYCL/HJ[@LIE]",
      "DIRECTORY/GLPSXS/GLPSX/PSXMC",
  };
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(p.raw().select_nodes((std::string(".//") + path).c_str()).empty());
  }
}

// Every file the posted entries, the contents and the catalogue name is in the sample's work
// folder and in its file list.
TEST_F(Sample, EveryNamedFileExistsAndIsListed)
{
  XMLANNEX annex;
  XMLPROJECT p = Open(&annex);
  ASSERT_TRUE(p);
  std::set<std::string> listed;
  for (XMLFILE_ f : annex)
    listed.insert(f.WJM());
  // Pairs each name as stored with the path it resolves to, or nullopt when no such file exists.
  // Checking waits until all names are collected.
  std::vector<std::pair<std::string, std::optional<std::filesystem::path>>> named;
  for (XMLDIRECTORY d : p.DIRECTORIES())
    for (XMLCONTENT c : d.CONTENTS()) {
      const std::string kind = c.NRLB();
      // Only for these kinds is NR taken as a file name.
      if (kind == ContentKind::Document || kind == ContentKind::Document8 || kind == ContentKind::Document10)
        named.emplace_back(c.NR(), c.NRExistingPath(dir.path()));
      for (XMLPOST post : c.POSTDATA()) {
        if (!post.ZZHWJ().empty())
          named.emplace_back(post.ZZHWJ(), post.ZZHWJExistingPath(dir.path()));
        for (XMLXXNR x : post.XXNRS()) {
          // For a posted item the rule is turned round: NRZ is a file name unless the item is text
          // or an entry form.
          if (x.NRLB() != ContentKind::Text && x.NRLB() != ContentKind::EntryForm)
            named.emplace_back(x.NRZ(), x.NRZExistingPath(dir.path()));
          if (!x.PZWJ().empty())
            named.emplace_back(x.PZWJ(), x.PZWJExistingPath(dir.path()));
          if (!x.ZHWJ().empty())
            named.emplace_back(x.ZHWJ(), x.ZHWJExistingPath(dir.path()));
          for (XMLROW row : x.ROWDATA())
            for (XMLCELL cell : row) {
              // Cells without this element name no files of this sort and are passed over.
              if (!cell.raw().child("MZDZS"))
                continue;
              for (int i = 0; i < cell.MZDZS().MZDZ().Count(); ++i)
                named.emplace_back(cell.MZDZS().MZDZ()[i], cell.MZDZS().MZDZExistingPath(i, dir.path()));
            }
        }
      }
    }
  named.emplace_back(p.PRODUCTS()[0].TRADEMARKS()[0].MODELS()[0].CPTP(),
                     p.PRODUCTS()[0].TRADEMARKS()[0].MODELS()[0].CPTPExistingPath(dir.path()));
  // Guards against a pass by default: if the loops above stopped finding names, the checks below
  // would have nothing to fail on.
  EXPECT_GE(named.size(), 16u);
  for (const auto& [name, path] : named) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(path.has_value());
    // A set holds a name at most once, so a count of 1 simply means that it is listed.
    EXPECT_EQ(listed.count(name), 1u);
  }
}

// Typed values are stored escaped once by the entry forms; the saved file escapes them again,
// and a reload gives back the once-escaped text that readers unescape.
TEST_F(Sample, TypedValuesStayEscapedTwiceThroughSaveAndReload)
{
  XMLPROJECT p = Open();
  ASSERT_TRUE(p);
  // The second escape changes only ampersands, because the stored form has no bare angle brackets
  // or quotes left. For a<b the steps are a&lt;b and then a&amp;lt;b. The last row shows that a
  // typed &lt; stays distinct from a typed < at each stage.
  struct Row {
    const char* typed;  // what the supplier typed (for the reader of this table)
    const char* stored; // after XmlEscape: what the model holds
    const char* inFile; // what the saved file holds
  } rows[] = {
      {"a<b", "a&lt;b", "a&amp;lt;b"},
      {"a>b", "a&gt;b", "a&amp;gt;b"},
      {"甲&乙", "甲&amp;乙", "甲&amp;amp;乙"},
      {"\"整机\"", "&quot;整机&quot;", "&amp;quot;整机&amp;quot;"},
      {"O'Neil", "O&apos;Neil", "O&amp;apos;Neil"},
      {"&lt; typed literally", "&amp;lt; typed literally", "&amp;amp;lt; typed literally"},
  };
  XMLXXNRS texts = ContentById(p, "c0101").POSTDATA()[0].XXNRS();
  XMLROW row = ContentById(p, "c0201").POSTDATA()[0].XXNRS()[0].ROWDATA()[0];
  for (const auto& r : rows) {
    XMLXXNR item = texts.Add();
    item.setNRLB(ContentKind::Text);
    item.setNRZ(r.stored);
    XMLCELL cell = row.Add();
    // The ID takes the typed text without the forms' escaping, so it passes through the writer's
    // single escape and must come back exactly as typed.
    cell.setID(std::string("esc-") + r.typed);
    cell.setZDZ(r.stored);
  }
  ASSERT_TRUE(SaveXmlToFile(p.Xml(), dir / "HNZC2026-0158.xml"));
  const std::string file = testing::ReadBytes(dir / "HNZC2026-0158.xml");
  XMLPROJECT back = Open();
  ASSERT_TRUE(back);
  XMLXXNRS texts2 = ContentById(back, "c0101").POSTDATA()[0].XXNRS();
  XMLROW row2 = ContentById(back, "c0201").POSTDATA()[0].XXNRS()[0].ROWDATA()[0];
  // The rows were appended last, so their start is counted back from the end in both the text list
  // and the grid row.
  const int firstText = texts2.Count() - static_cast<int>(std::size(rows));
  const int firstCell = row2.Count() - static_cast<int>(std::size(rows));
  for (int i = 0; i < static_cast<int>(std::size(rows)); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(r.typed);
    // The search includes the tags, so a value that is escaped once too often or has extra text
    // around it does not match.
    EXPECT_NE(file.find(std::string("<NRZ>") + r.inFile + "</NRZ>"), std::string::npos);
    EXPECT_NE(file.find(std::string("<ZDZ>") + r.inFile + "</ZDZ>"), std::string::npos);
    EXPECT_EQ(texts2[firstText + i].NRZ(), r.stored);
    EXPECT_EQ(row2[firstCell + i].ID(), std::string("esc-") + r.typed);
    EXPECT_EQ(row2[firstCell + i].ZDZ(), r.stored);
  }
}

} // namespace
} // namespace corvane::model
