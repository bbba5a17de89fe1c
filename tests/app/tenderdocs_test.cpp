// The tender document page without widgets: its rows, the names it proposes, the widths and
// the copy.
#include "app/tenderdocs.h"

#include "docfixtures.h"
#include "support/fakeprompts.h"
#include "support/testdirs.h"

#include <gtest/gtest.h>

#include <system_error>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::FakePrompts;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// The names hold escaped characters on purpose: parsing turns &lt; into <, and the expected rows
// show it escaped again for the cell.
constexpr const char* kProject = R"(<PROJECT><ID>P1</ID><XMMC>江城&lt;医院&gt;采购</XMMC><PACKAGES>
<PACKAGE><ID>pkg01</ID><BMC>一包 &amp; 附件</BMC></PACKAGE></PACKAGES></PROJECT>)";

// One line per row: the cells joined by "|", "#" in front of a heading.
std::vector<std::string> Lines(const std::vector<TenderFileRow>& rows)
{
  std::vector<std::string> out;
  for (const TenderFileRow& row : rows) {
    // A heading's first cell is empty, so its line begins "#|". Both kinds of row have six cells:
    // number, name, an empty one, package, link and file name.
    std::string line = row.heading ? "#" : "";
    for (std::size_t c = 0; c < row.cells.size(); ++c)
      line += (c ? "|" : "") + row.cells[c];
    out.push_back(line);
  }
  return out;
}

TEST(TenderFileRows, TableOfFileLists)
{
  // WJLB 0 gives a document and 20 an attachment; the files with 1 and 4 give no row. An empty or
  // absent BXH shows 项目相关, a known package ID shows that package's name, and an unknown one such
  // as pkg09 leaves the cell empty.
  struct Row {
    const char* name;
    const char* files; // FILE elements
    std::vector<std::string> lines;
  } rows[] = {
      {"no documents and no attachments: no heading rows",
       R"(<FILE WJM="a.xml" NRMC="数据" WJLB="1" BXH="" XZDZ=""/><FILE WJM="d.pdf" NRMC="x" WJLB="4" BXH="" XZDZ=""/>)",
       {}},
      {"documents, numbered, with the name falling back to XMMC and then 招标文件",
       R"(<FILE WJM="d.pdf" NRMC="招标文件正文" WJLB="0" BXH="" XZDZ=""/>)"
       R"(<FILE WJM="e.pdf" NRMC="" WJLB="0" BXH="pkg01" XZDZ="https://x.example/e?a=1&amp;b=&quot;2&quot;"/>)",
       {"#|<b>招标文件列表：</b>||||", "1|招标文件正文||项目相关| <a href=\"#\">下载查看</a>|d.pdf",
        "2|江城&lt;医院&gt;采购||一包 &amp; 附件| <a href=\"https://x.example/e?a=1&amp;b=&quot;2&quot;\">下载查看</a>|e.pdf"}},
      {"attachments: their own heading and link form, the name falling back to 招标文件 directly",
       R"(<FILE WJM="f.pdf" NRMC="" WJLB="20" BXH="pkg09" XZDZ=""/><FILE WJM="d.pdf" NRMC="&lt;i&gt;附&lt;/i&gt;" WJLB="20" XZDZ=""/>)",
       {"#|<b>招标附件列表：</b>||||", "1|招标文件|||<A HREF = \"#\" >下载查看</A>|f.pdf",
        "2|&lt;i&gt;附&lt;/i&gt;||项目相关|<A HREF = \"#\" >下载查看</A>|d.pdf"}},
      {"a missing file is listed only with a download address; a blank one does not count",
       R"(<FILE WJM="gone.pdf" NRMC="有地址" WJLB="0" BXH="" XZDZ="http://x/g"/>)"
       R"(<FILE WJM="gone2.pdf" NRMC="空白地址" WJLB="0" BXH="" XZDZ="  "/>)",
       {"#|<b>招标文件列表：</b>||||", "1|有地址||项目相关| <a href=\"http://x/g\">下载查看</a>|gone.pdf"}},
      {"a name leaving the work folder counts as missing",
       R"(<FILE WJM="../outside.pdf" NRMC="外" WJLB="0" BXH="" XZDZ=""/>)", {}},
      {"a blank BXH is a package ID, not the whole project (no trimming)",
       R"(<FILE WJM="d.pdf" NRMC="空格" WJLB="20" BXH=" " XZDZ=""/>)",
       {"#|<b>招标附件列表：</b>||||", "1|空格|||<A HREF = \"#\" >下载查看</A>|d.pdf"}},
  };
  TempDir dir;
  const fs::path work = dir / "work";
  for (const char* name : {"d.pdf", "e.pdf", "f.pdf"})
    WriteBytes(work / name, "%PDF-1.4");
  // This file exists beside the work folder, so its row is dropped for leaving the folder and not
  // because nothing is there.
  WriteBytes(dir / "outside.pdf", "%PDF-1.4");
  const model::XMLPROJECT project = model::ParseRoot<model::XMLPROJECT>(kProject);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const model::XMLANNEX annex = model::ParseRoot<model::XMLANNEX>(std::string("<ANNEX>") + row.files + "</ANNEX>");
    EXPECT_EQ(Lines(TenderFileRows(annex, project, work)), row.lines);
  }
}

TEST(ProposedTenderFileName, TableOfNames)
{
  // The extension comes from the stored file unless the name already ends in it, in either case.
  // Characters Windows forbids and control characters each become "_", and blanks and dots at the
  // end go. A device name is judged by the part before the dot, so "lpt1.说明" gets a "_" in front
  // while "com0" is left alone.
  struct Row {
    const char* name;
    const char* file;
    const char* proposed;
  } rows[] = {
      {"招标文件", "zbwj/x.pdf", "招标文件.pdf"},
      {"招标文件.PDF", "zbwj/x.pdf", "招标文件.PDF"},
      {"第1:2/3章", "zbwj/x.pdf", "第1_2_3章.pdf"},
      {"a<b>c\\d\"e?f|g*h", "x.doc", "a_b_c_d_e_f_g_h.doc"},
      {"CON", "x.pdf", "_CON.pdf"},
      {"lpt1.说明", "x", "_lpt1.说明"},
      {"说明 .", "x", "说明"},
      {"com0", "x.pdf", "com0.pdf"},
      {"带\x01控制", "x.pdf", "带_控制.pdf"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ProposedTenderFileName(row.name, row.file), row.proposed);
  }
}

TEST(TenderColumnWidths, ShareOfTheGridWithTheirLeast)
{
  // The shares are 5, 35, 10, 20 and 20 percent, rounded to the nearest pixel: 20 percent of 1003
  // is 200.6, so 201, and of 1001 it is 200.2, so 200. At 150 the shares would be 7.5, 52.5, 15,
  // 30 and 30, and each column gets its least width instead.
  EXPECT_EQ(TenderColumnWidths(1000), (std::array<int, 5>{50, 350, 100, 200, 200}));
  EXPECT_EQ(TenderColumnWidths(1001), (std::array<int, 5>{50, 350, 100, 200, 200}));
  EXPECT_EQ(TenderColumnWidths(1003), (std::array<int, 5>{50, 351, 100, 201, 201}));
  EXPECT_EQ(TenderColumnWidths(150), (std::array<int, 5>{50, 100, 20, 100, 100}));
}

TEST(SaveTenderFile, CopiesWhereThePersonChoosesAndSaysSo)
{
  struct Row {
    const char* name;
    const char* wjm;
    bool existing;
    bool failing;
    std::vector<std::string> shown;
    // nullptr also stands for a save dialog that never opened, since the source is checked before
    // the person is asked.
    const char* target; // what the chosen file holds afterwards; nullptr: nothing
  } rows[] = {
      {"a new file", "zbwj/招标.pdf", false, false, {TenderText::kDone}, "%PDF-tender"},
      {"an existing file is replaced", "zbwj/招标.pdf", true, false, {TenderText::kDone}, "%PDF-tender"},
      {"the copy fails: the old file stays", "zbwj/招标.pdf", true, true, {TenderText::kCopyFailed}, "old"},
      {"a missing file", "zbwj/无.pdf", false, false, {TenderText::kFileMissing}, nullptr},
      {"a name leaving the work folder", "../secret.pdf", false, false, {TenderText::kFileMissing}, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    WriteBytes(dir / "work/zbwj/招标.pdf", "%PDF-tender");
    // The file outside the work folder is there, so that row tests the refusal of the path and not
    // a missing file.
    WriteBytes(dir / "secret.pdf", "secret");
    const fs::path target = dir / "out" / "保存.pdf";
    fs::create_directories(target.parent_path());
    if (row.existing)
      WriteBytes(target, "old");
    FakePrompts prompts;
    // The answer the fake dialog will give; it stays unused in the rows that fail before asking.
    prompts.files.push_back(target.string());
    TenderFileRow tenderRow;
    tenderRow.name = "招标文件";
    // The last cell is where the source is read from, relative to the work folder; the proposed
    // name is built from `name` and this file's extension.
    tenderRow.cells[5] = row.wjm;
    // Left empty for the ordinary rows, in which SaveTenderFile does the copying itself.
    std::function<void(const fs::path&, const fs::path&)> copy;
    if (row.failing)
      copy = [](const fs::path&, const fs::path& to) {
        // Half a file is written before the error. "old" can survive in the target only if the
        // copy goes to another path first, and that path must then be cleaned up.
        WriteBytes(to, "half");
        throw std::system_error(ENOSPC, std::generic_category(), "write");
      };
    SaveTenderFile(tenderRow, dir / "work", prompts, {}, copy);
    EXPECT_EQ(prompts.shownTexts(), row.shown);
    for (const auto& e : prompts.events) {
      if (e.kind == "message") {
        EXPECT_EQ(e.caption, TenderText::kHint);
      }
    }
    if (row.target) {
      ASSERT_EQ(prompts.of("chooseSaveFile").size(), 1u);
      EXPECT_EQ(prompts.of("chooseSaveFile")[0].text, "招标文件.pdf");
      EXPECT_EQ(ReadBytes(target), row.target);
    } else {
      EXPECT_TRUE(prompts.of("chooseSaveFile").empty());
      EXPECT_FALSE(fs::exists(target));
    }
    // Counts everything in the target's folder, so a leftover under whatever name shows up.
    std::size_t left = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(target.parent_path()))
      ++left;
    EXPECT_EQ(left, fs::exists(target) ? 1u : 0u) << "no temporary file is left";
  }
}

} // namespace
} // namespace corvane
