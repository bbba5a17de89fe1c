// The entry form's frame: one block per content in list order, the boxes of the kinds that
// are not entered here, the document page's PDF button, and the lookup by group number.

#include "entryform/formplan.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/testdirs.h"

namespace corvane::entryform {
namespace {

using model::XMLCONTENT;
using model::XMLDIRECTORY;
using model::XMLPROJECT;

struct Content {
  std::string NRLB;
  std::string SXH;
  std::string NRMC;
};

XMLPROJECT NewProject() { return model::ParseRoot<XMLPROJECT>("<PROJECT><DIRECTORIES/></PROJECT>"); }

XMLDIRECTORY AddDirectory(const XMLPROJECT& project, const std::vector<Content>& contents)
{
  XMLDIRECTORY dir = project.DIRECTORIES().Add();
  dir.setID("d01");
  dir.setMBTG("1");
  for (const Content& c : contents) {
    XMLCONTENT content = dir.CONTENTS().Add();
    content.setNRLB(c.NRLB);
    content.setSXH(c.SXH);
    content.setNRMC(c.NRMC);
  }
  return dir;
}

// Adds the package's entry for `content` with one posted item of the content's kind.
void Post(const XMLCONTENT& content, const std::string& bbh, const std::string& nrz,
          const std::string& zhwj)
{
  model::XMLPOST post = content.POSTDATA().Add();
  post.setBBH(bbh);
  model::XMLXXNR item = post.XXNRS().Add();
  item.setNRLB(content.NRLB());
  item.setNRZ(nrz);
  item.setZHWJ(zhwj);
}

TEST(EntryFormPlan, BlocksFollowTheContentsAndTheBoxesDoNotStopTheBuild)
{
  XMLPROJECT project = NewProject();
  XMLDIRECTORY dir = AddDirectory(project, {{"0", "1", "文字"},
                                            {"7", "2", "清单"},
                                            {"1", "x", "图片"},
                                            {"17", "3", "源文件"},
                                            {"3", "25", "附件"}});
  testing::TempDir work;
  const FormPlan plan = BuildFormPlan(project, dir, "pkg01", work.path());

  ASSERT_EQ(plan.blocks.size(), 5u); // the contents after each box are still built
  const std::vector<std::string> kinds = {"0", "7", "1", "17", "3"};
  const std::vector<std::string> captions = {"文字", "清单", "图片", "源文件", "附件"};
  const std::vector<int> groups = {1, 2, 1, 3, 25}; // "x" reads 1; 25 is kept, out of 0..20
  for (size_t i = 0; i < plan.blocks.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(plan.blocks[i].index, static_cast<int>(i));
    EXPECT_EQ(plan.blocks[i].kind, kinds[i]);
    EXPECT_EQ(plan.blocks[i].caption, captions[i]);
    EXPECT_EQ(plan.blocks[i].groupNumber, groups[i]);
    EXPECT_FALSE(plan.blocks[i].pdfEnabled.has_value());
  }
  const FormMessage box{"招标文件错误！", "错误提示"};
  EXPECT_EQ(plan.messages, (std::vector<FormMessage>{box, box})); // one for "7", one for "17"
  EXPECT_EQ(plan.page, FormPage::Form);
}

TEST(EntryFormPlan, EmptyOrMissingSectionGivesAnEmptyPlan)
{
  XMLPROJECT project = NewProject();
  testing::TempDir work;
  for (const XMLDIRECTORY& dir : {AddDirectory(project, {}), XMLDIRECTORY()}) {
    const FormPlan plan = BuildFormPlan(project, dir, "pkg01", work.path());
    EXPECT_TRUE(plan.blocks.empty());
    EXPECT_TRUE(plan.messages.empty());
    EXPECT_EQ(plan.page, FormPage::Unchanged);
    EXPECT_FALSE(plan.pdfEnabled);
  }
}

TEST(EntryFormPlan, PageToShow)
{
  struct PageCase {
    std::vector<std::string> kinds;
    FormPage page;
  };
  const std::vector<PageCase> cases = {
      {{"7", "17", "99"}, FormPage::Unchanged},
      {{"6"}, FormPage::Document},
      {{"6", "0"}, FormPage::Form},     // the last content's page
      {{"3", "10"}, FormPage::Document},
      {{"2", "8"}, FormPage::Form},     // a built entry form wins at the end
  };
  testing::TempDir work;
  for (const PageCase& c : cases) {
    std::vector<Content> contents;
    for (const std::string& kind : c.kinds)
      contents.push_back({kind, "1", "内容"});
    SCOPED_TRACE(contents.front().NRLB + ".." + contents.back().NRLB);
    XMLPROJECT project = NewProject();
    EXPECT_EQ(BuildFormPlan(project, AddDirectory(project, contents), "pkg01", work.path()).page, c.page);
  }
}

TEST(EntryFormPlan, PackageFoundByIdWhenEntriesArePerPackage)
{
  XMLPROJECT project = NewProject();
  for (const char* id : {"pkg01", "pkg02"})
    project.PACKAGES().Add().setID(id);
  XMLDIRECTORY dir = AddDirectory(project, {{"2", "1", "表单"}});
  testing::TempDir work;
  const FormPlan plan = BuildFormPlan(project, dir, "pkg02", work.path());
  ASSERT_TRUE(plan.package);
  EXPECT_EQ(plan.package, project.PACKAGES()[1]);
  dir.setMBTG("0");
  EXPECT_FALSE(BuildFormPlan(project, dir, "pkg02", work.path()).package);
}

struct PdfCase {
  const char* name;
  std::string kind;
  std::string NRZ;
  std::string ZHWJ;
  bool enabled;
};

TEST(EntryFormPlan, DocumentPdfButton)
{
  const std::vector<PdfCase> cases = {
      {"upper-case extension in NRZ", "6", "resources/tb/A.PDF", "", true},
      {"backslashes and other letter case", "8", "Resources\\TB\\a.pdf", "", true},
      {"NRZ a Word file, ZHWJ its PDF", "10", "resources/tb/a.doc", "resources/tb/A.PDF", true},
      {"NRZ a Word file, no ZHWJ", "6", "resources/tb/a.doc", "", false},
      {"missing file", "6", "resources/tb/gone.pdf", "", false},
      {"empty NRZ names the work folder, no file", "6", "", "", false},
      {"outside the work folder", "6", "../a.pdf", "", false},
      {"a folder ending .pdf", "6", "resources/tb/dir.pdf", "", false},
  };
  testing::TempDir root;
  const std::filesystem::path work = root / "work";
  testing::WriteBytes(work / "resources" / "tb" / "A.PDF", "%PDF-1.4\n");
  testing::WriteBytes(work / "resources" / "tb" / "a.doc", "doc");
  std::filesystem::create_directories(work / "resources" / "tb" / "dir.pdf");
  testing::WriteBytes(root / "a.pdf", "%PDF-1.4\n"); // beside the work folder, not in it

  for (const PdfCase& c : cases) {
    SCOPED_TRACE(c.name);
    XMLPROJECT project = NewProject();
    XMLDIRECTORY dir = AddDirectory(project, {{c.kind, "1", "文档"}});
    XMLCONTENT content = dir.CONTENTS()[0];
    Post(content, "pkg02", "resources/tb/A.PDF", ""); // another package's entry is not read
    Post(content, "pkg01", c.NRZ, c.ZHWJ);
    const FormPlan plan = BuildFormPlan(project, dir, "pkg01", work);
    ASSERT_EQ(plan.blocks.size(), 1u);
    EXPECT_EQ(plan.page, FormPage::Document);
    EXPECT_EQ(plan.blocks[0].pdfEnabled, c.enabled);
    EXPECT_EQ(plan.pdfEnabled, c.enabled);
  }
}

TEST(EntryFormPlan, PdfButtonReadsTheLastMatchingEntryAndItem)
{
  testing::TempDir work;
  testing::WriteBytes(work / "a.pdf", "%PDF-1.4\n");
  XMLPROJECT project = NewProject();
  XMLDIRECTORY dir = AddDirectory(project, {{"6", "1", "文档"}});
  XMLCONTENT content = dir.CONTENTS()[0];
  Post(content, "pkg01", "a.pdf", "");
  // A later entry of the package with items wins; within it the last item of the content's
  // kind, not an item of another kind after it.
  model::XMLPOST later = content.POSTDATA().Add();
  later.setBBH("pkg01");
  later.XXNRS().Add().setNRLB("6"); // NRZ empty
  model::XMLXXNR last = later.XXNRS().Add();
  last.setNRLB("6");
  last.setNRZ("a.pdf");
  later.XXNRS().Add().setNRLB("0");
  EXPECT_TRUE(BuildFormPlan(project, dir, "pkg01", work.path()).pdfEnabled);
  last.setNRZ("missing.pdf");
  EXPECT_FALSE(BuildFormPlan(project, dir, "pkg01", work.path()).pdfEnabled);
  // An entry without items is passed over: the earlier entry with a.pdf is read again.
  content.POSTDATA().Delete(1);
  content.POSTDATA().Add().setBBH("pkg01");
  EXPECT_TRUE(BuildFormPlan(project, dir, "pkg01", work.path()).pdfEnabled);
}

TEST(EntryFormState, DuplicateGroupNumbersGetBlocksOfTheirOwn)
{
  XMLPROJECT project = NewProject();
  XMLDIRECTORY dir = AddDirectory(project, {{"0", "2", "其他"}, {"0", "1", "第一"}, {"1", "1", "第二"}});
  testing::TempDir work;
  FormState state;
  state.plan = BuildFormPlan(project, dir, "pkg01", work.path());
  ASSERT_EQ(state.plan.blocks.size(), 3u);
  EXPECT_EQ(state.plan.blocks[1].caption, "第一");
  EXPECT_EQ(state.plan.blocks[2].caption, "第二");

  // Group number 1 finds the first content that has it (block 1, "第一"): the handlers were
  // always given the first match, so they keep acting on the same content; the second content
  // with the same number is reached through its own block (index 2), never through the lookup.
  const ContentBlock* found = state.FindContentBySXH(1);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->index, 1);
  EXPECT_EQ(found, &state.plan.blocks[1]);
  EXPECT_EQ(state.FindContentBySXH(2), &state.plan.blocks[0]);
  EXPECT_EQ(state.FindContentBySXH(3), nullptr);
  EXPECT_EQ(FormState{}.FindContentBySXH(1), nullptr);
}

TEST(EntryFormPlan, AFailedContentIsIsolatedAndTheStateHoldsTheValues)
{
  XMLPROJECT project = NewProject();
  XMLDIRECTORY dir = AddDirectory(project, {{"2", "1", "坏模板"}, {"2", "2", "报价"}, {"0", "3", "说明"}});
  XMLCONTENT broken = dir.CONTENTS()[0];
  broken.setBGFS("1");
  broken.setNR("单价{C01}\n数量{Cx1}");
  XMLCONTENT quote = dir.CONTENTS()[1];
  quote.setBGFS("1");
  quote.setNR("{C01}元");
  for (XMLCONTENT c : {broken, quote}) {
    model::XMLCOLUMN col = c.GRID().Add();
    col.setID("col01");
    col.setZDMC("C01");
    col.setSJLX("Q");
    col.setCD("12");
    col.setXSW(2);
  }
  model::XMLPOST post = quote.POSTDATA().Add();
  post.setBBH("pkg01");
  model::XMLXXNR item = post.XXNRS().Add();
  item.setNRLB("2");
  model::XMLCELL cell = item.ROWDATA().Add().Add();
  cell.setID("col01");
  cell.setZDZ("1780000.00");
  Post(dir.CONTENTS()[2], "pkg01", "已填文字", "");

  testing::TempDir work;
  FormState state;
  state.plan = BuildFormPlan(project, dir, "pkg01", work.path());
  ASSERT_EQ(state.plan.blocks.size(), 3u);
  EXPECT_TRUE(state.plan.blocks[0].failed());
  EXPECT_TRUE(state.plan.blocks[0].rows.empty());
  EXPECT_FALSE(state.plan.blocks[1].failed());
  EXPECT_EQ(state.plan.blocks[1].rows.size(), 1u);
  ASSERT_EQ(state.plan.blocks[2].entries.size(), 1u); // the content after the failed one is built
  EXPECT_EQ(state.plan.blocks[2].entries[0].text, "已填文字");

  state.Fill(state.plan);
  EXPECT_FALSE(state.FjdnrChange);                  // a fresh form is unchanged
  EXPECT_EQ(state.value(1, "C01"), "1780000.00");   // keyed by block, not by group number
  EXPECT_EQ(state.value(0, "C01"), "");
  EXPECT_EQ(state.nrFlowNo, 1);
  ASSERT_NE(state.entry(2, 1), nullptr);
  EXPECT_EQ(state.entry(2, 1)->xxnr, dir.CONTENTS()[2].POSTDATA()[0].XXNRS()[0]);
  state.setValue(1, "C01", "1780000.00");
  EXPECT_FALSE(state.FjdnrChange); // the same value is no change
  state.setValue(1, "C01", "1");
  EXPECT_TRUE(state.FjdnrChange);

  // A state kept for the next build of the same section is filled again from the new plan.
  EXPECT_TRUE(state.Filled(state.plan));
  state.plan = BuildFormPlan(project, dir, "pkg01", work.path());
  EXPECT_FALSE(state.Filled(state.plan));
  state.Fill(state.plan);
  EXPECT_EQ(state.value(1, "C01"), "1780000.00");
  EXPECT_FALSE(state.Filled(FormPlan{}));
}

} // namespace
} // namespace corvane::entryform
