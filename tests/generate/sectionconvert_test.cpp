// Section contents to PDF over small projects built here, both modes, with scripted
// converters (sectionrig.h): the order of the listed PDFs, the messages and the starts.
#include "sectionrig.h"

namespace corvane::generate {
namespace {

using namespace sectiontesting;

// Rows are filled by position, so a new field goes at the end or every row has to change. With a
// message set, result and marks are not checked, and the rows leave them at 0 and {}.
struct WalkRow {
  const char* name;
  bool office;
  std::string contents;
  std::vector<std::pair<std::string, std::string>> files; // work-folder files and their bytes
  // 0 when PDFs were listed, 1 when there was nothing to convert; in the second case marks is not
  // compared either.
  int result;
  std::vector<std::string> marks; // the listed PDFs in order
  std::string message;            // the one box shown, "" for none
  // Starts of the page converter, compared after an abort too, so input refused before conversion
  // expects 0 here and in officeStarts.
  int pageStarts;
  int officeStarts;
};

// Gives each row its own rig, so no file, message or start count carries over to the next. An
// ASSERT in here returns from this function, which skips the rows after it.
void RunWalkRows(const std::vector<WalkRow>& rows)
{
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Rig rig(row.office);
    for (const auto& [name, bytes] : row.files)
      WriteBytes(rig.work / name, bytes);
    // The placeholder proves that a run with nothing to convert leaves the caller's list alone.
    // The -1 below is neither of the two results, so a call that never returned cannot pass as one
    // that did.
    std::string list = "unchanged";
    int result = -1;
    bool aborted = false;
    try {
      result = rig.convert(row.contents, "节", list);
    } catch (const office::SilentAbort&) {
      // Only the abort that follows a message box is caught; another exception type leaves the
      // function and fails the test.
      aborted = true;
    }
    const auto shown = rig.prompts.shownTexts();
    if (row.message.empty()) {
      EXPECT_FALSE(aborted);
      // GoogleTest evaluates the streamed part only when the check fails, so front() is not called
      // on an empty vector.
      EXPECT_TRUE(shown.empty()) << shown.front();
      EXPECT_EQ(result, row.result);
      if (row.result == 1) {
        EXPECT_EQ(list, "unchanged");
      } else {
        EXPECT_EQ(rig.marks(list), row.marks);
      }
    } else {
      EXPECT_TRUE(aborted);
      // Must be fatal, because the next line reads shown[0].
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0], row.message);
      // Picks the messages of the form "节:转换PDF文件出错！". "wkhtmltopdf转换PDF文件出错！" has no colon before
      // 转换 and stays out. For the chosen ones the box carries the error caption and the caller's
      // output path has been emptied.
      if (row.message.find("文件") != std::string::npos && row.message.find(":转换") != std::string::npos) {
        EXPECT_EQ(rig.prompts.events.back().caption, "错误");
        EXPECT_EQ(rig.outputPdf, "");
      }
    }
    EXPECT_EQ(rig.pages.starts, row.pageStarts);
    EXPECT_EQ(static_cast<int>(rig.runner.calls.size()), row.officeStarts);
  }
}

// Marks name the source of each listed PDF: page: for a converted HTML page, doc: for a section
// document, file: for a file taken or converted as it is. Headings are numbered only where the
// section has several contents, hence "1.TA" in the first row but "TA" where T stands alone.
TEST(SectionConversionWalk, OrderMessagesAndStarts)
{
  const std::string pdfA = MarkedPdf("file:a"), pdfB = MarkedPdf("file:b");
  // In the fall-through row a.pdf is found and gone.pdf is not, so the shortcut gives up and the
  // walk starts again; file:a must then appear once, not twice. The literal before "fix" is split
  // because f is a hex digit and would be read as part of the \xE1 escape.
  const std::vector<WalkRow> rows = {
      {"text, table, text: in document order", false,
       Content("0", "T", Post(Item("0", "A"))) + Content("2", "B", Post(TableItem("v")), kTable) +
           Content("0", "C", Post(Item("0", "C"))),
       {}, 0, {"page:1.TA", "page:2.B表v", "page:3.CC"}, "", 1, 0},
      {"office: text, Word attachment, text", true,
       Content("0", "T", Post(Item("0", "甲") + Item("6", "w.docx") + Item("0", "乙"))),
       {{"w.docx", "PK\x03\x04word"}}, 0, {"doc:节|T|甲", "file:word", "doc:节|T|乙"}, "", 0, 1},
      {"whole-section shortcut: every entry's converted file, no walk", false,
       Content("0", "T",
               Post(Item("0", "A", "<ZHWJ>a.pdf</ZHWJ>")) + Post(Item("0", "P"), "<BBH>1</BBH>") +
                   Post(Item("0", "B", "<ZHWJ>b.pdf</ZHWJ>") + Item("0", "C"))) +
           Content("0", "U", Post(Item("0", "U"))),
       {{"a.pdf", pdfA}, {"b.pdf", pdfB}}, 0, {"file:a", "file:b"}, "", 0, 0},
      {"shortcut falls through: its copies are dropped", false,
       Content("0", "T", Post(Item("0", "A", "<ZHWJ>a.pdf</ZHWJ>")) + Post(Item("0", "B", "<ZHWJ>gone.pdf</ZHWJ>"))),
       {{"a.pdf", pdfA}}, 0, {"file:a", "page:TB"}, "", 1, 0},
      {"entry ZZHWJ wins over its items, item ZHWJ ends its entry", false,
       Content("0", "T",
               Post(Item("0", "X"), "<ZZHWJ>a.pdf</ZZHWJ><BBH>1</BBH>") +
                   Post(Item("0", "Y") + Item("0", "Z", "<ZHWJ>b.pdf</ZHWJ>") + Item("0", "W"), "<BBH>2</BBH>")),
       {{"a.pdf", pdfA}, {"b.pdf", pdfB}}, 0, {"file:a", "page:TY", "file:b"}, "", 1, 0},
      {"kind 10 item only flushes", false, Content("0", "T", Post(Item("0", "A") + Item("10", "") + Item("0", "B"))),
       {}, 0, {"page:TA", "page:TB"}, "", 1, 0},
      {"kind 10 content: its NR, else the supplier's import", false,
       "<CONTENT><NRLB>10</NRLB><NRMC>F</NRMC><NR>a.pdf</NR></CONTENT>"
       "<CONTENT><NRLB>10</NRLB><NRMC>G</NRMC><NR>a.pdf</NR><POSTDATA>" +
           Post(Item("6", "b.pdf")) + "</POSTDATA></CONTENT>",
       {{"a.pdf", pdfA}, {"b.pdf", pdfB}}, 0, {"file:a", "file:b"}, "", 0, 0},
      {"office: text, then a fixed document of Word", true,
       Content("0", "T", Post(Item("0", "甲"))) + "<CONTENT><NRLB>10</NRLB><NRMC>F</NRMC><NR>f.doc</NR></CONTENT>",
       {{"f.doc", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "fix"}}, 0,
       {"doc:节|1.T|甲", "file:\xA1\xB1\x1A\xE1" "fix"}, "", 0, 1},
      {"nothing to convert", false, Content("1", "T", Post(Item("1", ""))) + "<CONTENT><NRLB>0</NRLB></CONTENT>", {},
       1, {}, "", 0, 0},
      {"table mode 2 is refused", true, Content("2", "T", Post(TableItem("v")), "<BGFS>2</BGFS>"), {}, 0, {},
       "不支持的表格方式，不能转换PDF文件！\r\n节", 0, 0},
      {"grid mode on a text content without Office", false, Content("0", "T", Post(TableItem("v")), "<BGFS>0</BGFS>"),
       {}, 0, {}, "不支持的表格方式，不能转换PDF文件！\r\n节", 0, 0},
      {"a table page that is empty", false, Content("2", "T", Post(TableItem("v")), "<BGFS>0</BGFS>"), {}, 0, {},
       "wkhtmltopdf转换PDF文件出错！\r\n节", 0, 0},
      {"a name outside the work folder", false, Content("6", "T", Post(Item("6", "../x.pdf"))), {}, 0, {},
       "节:转换PDF文件出错！\r\n文件不存在：../x.pdf", 0, 0},
      {"an absolute name", false, Content("6", "T", Post(Item("6", "/etc/hosts"))), {}, 0, {},
       "节:转换PDF文件出错！\r\n文件不存在：/etc/hosts", 0, 0},
      {"a folder", false, Content("1", "T", Post(Item("1", "dir"))), {{"dir/x", "x"}}, 0, {},
       "节:转换PDF文件出错！\r\n文件不存在：dir", 0, 0},
      {"a .pdf of text", false, Content("6", "T", Post(Item("6", "t.pdf"))), {{"t.pdf", "just text"}}, 0, {},
       "节:转换PDF文件出错！\r\n文件不能转换：t.pdf", 0, 0},
      {"kind 17", true, Content("17", "T", Post(Item("17", "x"))), {}, 0, {}, "不支持的类型：ruvOVE！\r\n节", 0, 0},
      {"a Word file without Office", false, Content("6", "T", Post(Item("6", "w.docx"))), {{"w.docx", "PK\x03\x04w"}},
       0, {}, "不能使用office转换PDF文件，请导入PDF格式的文件！\r\n节", 0, 0},
  };
  RunWalkRows(rows);
}

// What a file becomes depends on the item's kind, the extension and the leading bytes together.
// The start counts show when a file is refused: the picture named .doc costs no start, while the
// truncated .docx looks right at first and fails only in the converter.
TEST(SectionConversionAttachments, ByKindTypeAndContent)
{
  // Marks of converted files begin after the first four bytes of the source: "PK\x03\x04show"
  // reads back as file:show, and these eight bytes plus "wps" as file:\xA1\xB1\x1A\xE1wps.
  const std::string ole("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  const std::string png("\x89PNG\r\n\x1A\n", 8);
  // Uses one kind for the content and its item, so these rows never mix the two.
  const auto one = [](const std::string& kind, const std::string& name) {
    return Content(kind, "T", Post(Item(kind, name)));
  };
  // Kinds 3, 7 and 8 share this message when Office is off. A Word file of kind 6 gets a different
  // one, covered by the last row of the walk test.
  const std::string b = "因本机office环境问题不能生成投标PDF文件，请导入PDF格式的文件！\r\n节";
  // Workbooks take one start to import and one to export, however many there are: a.xlsx with
  // sheets A and B and b.xls with C make three PDFs in 2 starts. A workbook without sheets stops
  // after the import, so it counts 1 and returns 1.
  const std::vector<WalkRow> rows = {
      {"a PDF in capitals", true, one("6", "a.PDF"), {{"a.PDF", MarkedPdf("file:a")}}, 0, {"file:a"}, "", 0, 0},
      {"kind 8 PDF without Office", false, one("8", "a.pdf"), {{"a.pdf", MarkedPdf("file:a")}}, 0, {"file:a"}, "", 0, 0},
      {"a presentation .pptx", true, one("3", "p.pptx"), {{"p.pptx", "PK\x03\x04show"}}, 0, {"file:show"}, "", 0, 1},
      {"a WPS document", true, one("6", "w.wps"), {{"w.wps", ole + "wps"}}, 0, {"file:\xA1\xB1\x1A\xE1wps"}, "", 0, 1},
      {"kind 6 of another extension is Word", true, one("6", "w.dat"), {{"w.dat", "....dat"}}, 0, {"file:dat"}, "", 0, 1},
      {"a picture named .doc", true, one("6", "x.doc"), {{"x.doc", png + "pic"}}, 0, {},
       "节:转换PDF文件出错！\r\n文件不能转换：x.doc", 0, 0},
      {"a truncated .docx", true, one("6", "t.docx"), {{"t.docx", "PK\x03\x04" "broken"}}, 0, {},
       "节:转换PDF文件出错！\r\n文件不能转换：t.docx", 0, 1},
      {"a workbook with nothing to print", true, one("8", "e.xlsx"), {{"e.xlsx", "PK\x03\x04sheets:"}}, 1, {}, "", 0, 1},
      {"an unreadable workbook", true, one("7", "u.xlsx"), {{"u.xlsx", "PK\x03\x04nothing"}}, 0, {},
       "节:转换PDF文件出错！\r\n文件不能转换：u.xlsx", 0, 1},
      {"two workbooks: one import start, one export start", true,
       Content("7", "T", Post(Item("7", "a.xlsx") + Item("8", "b.xls"))),
       {{"a.xlsx", "PK\x03\x04sheets:A,B"}, {"b.xls", ole + "sheets:C"}}, 0, {"sheet:A", "sheet:B", "sheet:C"}, "", 0, 2},
      {"kind 3 of no printing kind", true, one("3", "n.txt"), {{"n.txt", "text"}}, 1, {}, "", 0, 0},
      {"kind 7 without a file", true, one("7", ""), {}, 1, {}, "", 0, 0},
      {"kind 7 without Office, even without a file", false, one("7", ""), {}, 0, {}, b, 0, 0},
      {"kind 8 workbook without Office", false, one("8", "a.xlsx"), {{"a.xlsx", "PK\x03\x04sheets:A"}}, 0, {}, b, 0, 0},
      {"kind 3 Word file without Office", false, one("3", "w.doc"), {{"w.doc", ole}}, 0, {}, b, 0, 0},
      {"a missing attachment", true, one("3", "gone.doc"), {}, 0, {}, "节:转换PDF文件出错！\r\n文件不存在：gone.doc", 0, 0},
  };
  RunWalkRows(rows);
}

// The readable workbook comes first, so its sheet is accepted before the second file stops the
// section.
TEST(SectionConversionAttachments, AStoppedConversionLeavesNothingQueued)
{
  Rig rig(true);
  WriteBytes(rig.work / "a.xlsx", "PK\x03\x04sheets:A");
  WriteBytes(rig.work / "u.xlsx", "PK\x03\x04nothing");
  std::string list;
  EXPECT_THROW(rig.convert(Content("7", "T", Post(Item("7", "a.xlsx") + Item("7", "u.xlsx"))), "节", list),
               office::SilentAbort);
  EXPECT_EQ(rig.prompts.shownTexts(), (std::vector<std::string>{"节:转换PDF文件出错！\r\n文件不能转换：u.xlsx"}));
  // The session outlives the aborted call, so a PDF still queued for a.xlsx would remain there
  // after its section had failed.
  EXPECT_EQ(rig.session->queuedPdfs(), 0u);
}

// The target is a valid PDF, so the refusal can only come from where the link leads. The message
// is the one for a missing file and repeats the name as the content gives it.
TEST(SectionConversionWalk, ASymlinkOutOfTheWorkFolderIsRefused)
{
  Rig rig(false);
  WriteBytes(rig.dir / "outside.pdf", MarkedPdf("file:secret"));
  fs::create_symlink(rig.dir / "outside.pdf", rig.work / "s.pdf");
  std::string list;
  EXPECT_THROW(rig.convert(Content("6", "T", Post(Item("6", "s.pdf"))), "节", list), office::SilentAbort);
  ASSERT_EQ(rig.prompts.shownTexts().size(), 1u);
  EXPECT_EQ(rig.prompts.shownTexts()[0], "节:转换PDF文件出错！\r\n文件不存在：s.pdf");
}

// Follows the batch order: plan every section, convert once, then ask for each result by the
// number its planning returned.
TEST(SectionConversionWalk, SectionsPlannedTogetherConvertWithOneStartOfEach)
{
  Rig rig(true);
  WriteBytes(rig.work / "w.doc", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "one");
  WriteBytes(rig.work / "p.pptx", "PK\x03\x04show");
  // Loaded before the run is built, because the run and the planning take nodes of this document
  // and loading it again would invalidate them.
  rig.project.load_string(("<PROJECT><XMLB>1</XMLB><DIRECTORIES><DIRECTORY><CONTENTS>" +
                           Content("0", "A", Post(Item("0", "甲") + Item("3", "w.doc"))) +
                           "</CONTENTS></DIRECTORY><DIRECTORY><CONTENTS>" +
                           Content("0", "B", Post(Item("0", "乙") + Item("3", "p.pptx"))) +
                           "</CONTENTS></DIRECTORY></DIRECTORIES></PROJECT>")
                              .c_str());
  rig.run.emplace(rig.project.child("PROJECT"), rig.paths, true, rig.prompts, &*rig.session, rig.dm, rig.outputPdf,
                  &rig.pages);
  const auto contents = rig.project.select_nodes("//CONTENTS");
  const int one = rig.run->planContentToPdf(contents[0].node(), "一");
  const int two = rig.run->planContentToPdf(contents[1].node(), "二");
  EXPECT_TRUE(rig.runner.calls.empty()); // planning converts nothing
  rig.run->convertPlanned();
  EXPECT_EQ(rig.runner.calls.size(), 1u);
  // Two section documents plus w.doc and p.pptx: four files of three sorts go through a single
  // start.
  EXPECT_EQ(rig.runner.calls[0].inputs.size(), 4u);
  std::string a, b;
  EXPECT_EQ(rig.run->result(one, a), 0);
  EXPECT_EQ(rig.run->result(two, b), 0);
  // Each section gets back only its own PDFs, in its own order, although all four were converted
  // together.
  EXPECT_EQ(rig.marks(a), (std::vector<std::string>{"doc:一|A|甲", "file:\xA1\xB1\x1A\xE1one"}));
  EXPECT_EQ(rig.marks(b), (std::vector<std::string>{"doc:二|B|乙", "file:show"}));
  // Item kind 3 does not settle the piece kind: the .pptx is planned as a presentation.
  EXPECT_EQ(rig.run->plan(two).back().kind, PieceKind::Presentation);
}

// a.pdf stands between two texts of the same content, so the text before it is closed as one page
// and the text after it begins another, which repeats the heading "1.T".
TEST(SectionConversionPages, OneStartWithALinePerPageOurNamesOnly)
{
  Rig rig(false);
  WriteBytes(rig.work / "a.pdf", MarkedPdf("file:a"));
  std::string list;
  ASSERT_EQ(rig.convert(Content("0", "T", Post(Item("0", "A") + Item("6", "a.pdf") + Item("0", "B"))) +
                            Content("2", "B", Post(TableItem("v")), kTable),
                        "", list),
            0);
  EXPECT_EQ(rig.marks(list), (std::vector<std::string>{"page:1.TA", "file:a", "page:1.TB", "page:2.B表v"}));
  ASSERT_EQ(rig.pages.starts, 1);
  // Four PDFs are listed but only three lines are sent, since a.pdf needs no conversion.
  ASSERT_EQ(rig.pages.lines[0].size(), 3u);
  // Both file names on a line are 32 hex digits, so no text from the contents reaches the
  // converter's argument lines.
  const std::regex guidLine("[0-9A-F]{32}\\.html [0-9A-F]{32}\\.pdf");
  for (const auto& line : rig.pages.lines[0])
    EXPECT_TRUE(std::regex_match(line, guidLine)) << line;
  const auto& args = rig.pages.arguments[0];
  // --read-args-from-stdin is what lets one process convert a page per input line. Only the
  // presence of each option is checked, not its place or its value.
  for (const char* option : {"--quiet", "--disable-local-file-access", "--read-args-from-stdin", "--proxy"})
    EXPECT_NE(std::find(args.begin(), args.end(), option), args.end()) << option;
}

// A page added by the caller joins the end of the section's plan, after the pages made from its
// contents.
TEST(SectionConversionPages, ACallersPageWithItsOwnOptions)
{
  Rig rig(false);
  const pugi::xml_node contents = rig.load(Content("0", "T", Post(Item("0", "A"))));
  const int section = rig.run->planContentToPdf(contents, "节");
  rig.run->planPage(section, "<html><body>宽页</body></html>", {"--page-width", "297mm", "--page-height", "210mm"});
  // Options are joined with spaces into one input line, so an option containing a space would
  // arrive as two arguments and an empty one would vanish. Both are refused, and the two lines
  // counted below show that neither call left a page behind.
  EXPECT_THROW(rig.run->planPage(section, "x", {"--page-width 1mm"}), std::invalid_argument);
  EXPECT_THROW(rig.run->planPage(section, "x", {""}), std::invalid_argument);
  rig.run->convertPlanned();
  std::string list;
  ASSERT_EQ(rig.run->result(section, list), 0);
  EXPECT_EQ(rig.marks(list), (std::vector<std::string>{"page:TA", "page:宽页"}));
  ASSERT_EQ(rig.pages.lines.size(), 1u);
  ASSERT_EQ(rig.pages.lines[0].size(), 2u);
  EXPECT_TRUE(std::regex_match(rig.pages.lines[0][1],
                               std::regex("--page-width 297mm --page-height 210mm [0-9A-F]{32}\\.html [0-9A-F]{32}\\.pdf")))
      << rig.pages.lines[0][1];
}

// The kind 10 item splits the text into pages TA and TB, so the batch holds one good page and one
// that fails.
TEST(SectionConversionPages, APageThatStopsTheBatchIsRetriedAloneAndMissingProgramIsTold)
{
  {
    Rig rig(false);
    rig.pages.failing = {"TB"};
    std::string list;
    EXPECT_THROW(rig.convert(Content("0", "T", Post(Item("0", "A") + Item("10", "") + Item("0", "B"))), "节", list),
                 office::SilentAbort);
    EXPECT_EQ(rig.prompts.shownTexts(), (std::vector<std::string>{"wkhtmltopdf转换PDF文件出错！\r\n节"}));
    // TA is not converted a second time: 1 batch + 1 retry = 2 starts.
    EXPECT_EQ(rig.pages.starts, 2); // the batch, then the failing page alone
  }
  {
    Rig rig(false);
    // The file and the program name must both be missing, because a missing file alone still lets
    // the configured program be used.
    rig.paths.wkhtmltopdfFile = rig.dir / "none";
    rig.paths.wkhtmltopdfProgram = rig.dir / "none either";
    std::string list;
    EXPECT_THROW(rig.convert(Content("0", "T", Post(Item("0", "A"))), "节", list), office::SilentAbort);
    EXPECT_EQ(rig.prompts.shownTexts(), (std::vector<std::string>{"wkhtmltopdf文件不存在！\r\n节"}));
  }
}

// Three ways for a run to end: success, an abort after a message, and an automation error that
// reaches the caller.
TEST(SectionConversionRunFolder, PrivateAndGoneWhenTheRunEnds)
{
  // Declared outside the blocks so that the path can still be checked once the rig is gone.
  fs::path folder;
  {
    Rig rig(false);
    std::string list;
    ASSERT_EQ(rig.convert(Content("0", "T", Post(Item("0", "A"))), "", list), 0);
    folder = rig.run->runFolder();
    // The mask keeps the nine rwx bits, so the folder must be exactly 0700. The files inside may
    // differ in the owner's bits but must give nothing to group or others.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    for (const auto& e : fs::directory_iterator(folder))
      EXPECT_EQ(e.status().permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none)
          << e.path();
    EXPECT_TRUE(fs::exists(folder));
  }
  EXPECT_FALSE(fs::exists(folder));
  {
    Rig rig(false);
    std::string list;
    EXPECT_THROW(rig.convert(Content("17", "T", Post(Item("17", "x"))), "", list), office::SilentAbort);
    folder = rig.run->runFolder();
  }
  EXPECT_FALSE(fs::exists(folder));
  {
    // An automation error passes to the caller; the folder goes all the same.
    Rig rig(true);
    WriteBytes(rig.work / "x.png", "no picture");
    std::string list;
    EXPECT_THROW(rig.convert(Content("1", "T", Post(Item("1", "x.png"))), "", list), office::AutomationError);
    folder = rig.run->runFolder();
    EXPECT_TRUE(fs::exists(folder));
    // Ends the run while the rig stays alive, which shows that the run itself removes the folder
    // and not the rig's own cleanup.
    rig.run.reset();
    EXPECT_FALSE(fs::exists(folder));
  }
}

// An idle limit of 0 is raised to 1 second, while one that is no number falls back to the default
// of 60.
TEST(SectionConversionSettings, WkhtmltopdfProgramAndIdleLimit)
{
  TempDir dir;
  // The variable belongs to the whole process, so its old value is put back for later tests. It is
  // copied because setenv may invalidate the pointer from getenv, and the optional tells an unset
  // variable from an empty one.
  std::optional<std::string> saved;
  if (const char* old = std::getenv("CORVANE_CONFIG"))
    saved = old;
  struct Row {
    const char* ini;
    const char* program;
    int seconds;
  } rows[] = {
      {"", "wkhtmltopdf", 60},
      {"[wkhtmltopdf]\nprogram=/opt/wk/bin/wkhtmltopdf\nidle_seconds=5\n", "/opt/wk/bin/wkhtmltopdf", 5},
      {"[wkhtmltopdf]\nidle_seconds=0\n", "wkhtmltopdf", 1},
      {"[wkhtmltopdf]\nidle_seconds=x\n", "wkhtmltopdf", 60},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.ini);
    // Every row overwrites the same path, so the settings have to be read afresh on each call.
    WriteBytes(dir / "c.ini", row.ini);
    setenv("CORVANE_CONFIG", (dir / "c.ini").c_str(), 1);
    SectionConversionPaths paths;
    ReadWkhtmltopdfSettings(paths);
    EXPECT_EQ(paths.wkhtmltopdfProgram, row.program);
    EXPECT_EQ(paths.pageIdleLimit, std::chrono::seconds(row.seconds));
  }
  // The loop uses only EXPECT checks, so a failing row still gets here.
  if (saved)
    setenv("CORVANE_CONFIG", saved->c_str(), 1);
  else
    unsetenv("CORVANE_CONFIG");
}

TEST(SectionConversionMoney, TemplateAmounts)
{
  struct Row {
    const char* value;
    // Number of decimals to write; -1 writes 1234567 without a fraction.
    int decimals;
    bool ok;
    const char* text;
  } rows[] = {
      {"1234.5", 2, true, "￥1,234.50"},   {"1234.56", 0, true, "￥1,235"},   {"-1234.5", 2, true, "-￥1,234.50"},
      {"999.995", 2, true, "￥1,000.00"},  {"0.004", 2, true, "￥0.00"},     {"-0.004", 2, true, "￥0.00"},
      {"1234567", -1, true, "￥1,234,567"}, {" 12 ", 1, true, "￥12.0"},     {".5", 0, true, "￥1"},
      {"abc", 2, false, ""},               {"", 2, false, ""},              {"1,234", 2, false, ""},
      {"1e3", 2, false, ""},               {"-", 2, false, ""},             {".", 2, false, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    std::string text;
    EXPECT_EQ(FormatMoney(row.value, row.decimals, text), row.ok);
    // The text is compared only for accepted values, so what a refusal leaves in it is not tested.
    if (row.ok) {
      EXPECT_EQ(text, row.text);
    }
  }
}

} // namespace
} // namespace corvane::generate
