// Writing the entry form into the model: which POST is kept per package, the items of text,
// picture and attachment groups in the order shown, a template form's values by kind, the carried
// fields, the contents left alone, the frame's lock and flags, the work log, a content whose
// save fails, and the saved XML read back by xmllint.

#include "entryform/formsave.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/formatting.h"
#include "core/textfile.h"
#include "entryform/formhandlers.h"
#include "entryform/templateform.h"
#include "support/testdirs.h"
#include "support/xmllint.h"

namespace corvane::entryform {
namespace {

using model::XMLCONTENT;
using model::XMLDIRECTORY;
using model::XMLPROJECT;

// The POSTs of a content as "BBH:kind=NRZ,kind=NRZ" each, in order.
std::vector<std::string> Posts(const XMLCONTENT& content)
{
  std::vector<std::string> out;
  for (model::XMLPOST post : content.POSTDATA()) {
    std::string line = post.BBH() + ":";
    bool first = true;
    for (model::XMLXXNR x : post.XXNRS()) {
      line += (first ? "" : ",") + x.NRLB() + "=" + x.NRZ();
      first = false;
    }
    out.push_back(line);
  }
  return out;
}

class FormSave : public ::testing::Test {
protected:
  XMLDIRECTORY Section(const std::string& mbtg)
  {
    XMLDIRECTORY d = project_.DIRECTORIES().Add();
    d.setID("d1");
    d.setMBTG(mbtg);
    return d;
  }

  static XMLCONTENT Content(const XMLDIRECTORY& d, const std::string& kind, const std::string& id)
  {
    XMLCONTENT c = d.CONTENTS().Add();
    c.setID(id);
    c.setNRLB(kind);
    c.setSXH(std::to_string(d.CONTENTS().Count()));
    return c;
  }

  static model::XMLXXNR Posted(const XMLCONTENT& c, const std::string& bbh, const std::string& kind,
                               const std::string& nrz)
  {
    model::XMLPOST post = c.POSTDATA().Add();
    post.setID(c.ID());
    post.setBBH(bbh);
    model::XMLXXNR x = post.XXNRS().Add();
    x.setNRLB(kind);
    x.setNRZ(nrz);
    return x;
  }

  static void Column(const XMLCONTENT& c, const std::string& zdmc, const std::string& kind, const std::string& cd,
                     int xsw)
  {
    model::XMLCOLUMN col = c.GRID().Add();
    col.setID("id" + zdmc);
    col.setZDMC(zdmc);
    col.setSJLX(kind);
    col.setZDSM("字段" + zdmc);
    col.setCD(cd);
    col.setXSW(xsw);
  }

  // Builds the form of section d1 for `pkg`, as the window does.
  void Show(const XMLDIRECTORY& d, const std::string& pkg)
  {
    state_ = FormState{};
    state_.CurrentDirId = d.ID();
    state_.CurrentPkgId = pkg;
    state_.plan = BuildFormPlan(project_, d, pkg, work_.path());
    state_.Fill(state_.plan);
  }

  FormSaveResult Save(const std::string& pkg, bool callerLock = false)
  {
    FormSaveContext context;
    context.project = project_;
    context.workItem = workItem_;
    context.clock = [] { return model::LocalDateTime{2026, 12, 19, 11, 30, 5}; };
    context.hooks = hooks_;
    context.lockHeldByCaller = callerLock;
    context.refresh = [this] { ++refreshes_; };
    return SaveContentForm(state_, "d1", pkg, context, {locked_, state_.FjdnrChange, saved_});
  }

  XMLPROJECT project_ = model::ParseRoot<XMLPROJECT>("<PROJECT><ZBJGBZ>2</ZBJGBZ><DIRECTORIES/></PROJECT>");
  model::XMLTBWORK log_ = model::NewTBWORK();
  model::XMLTBWORK_WORKITEM workItem_ = log_.WORKITEM().Add();
  testing::TempDir work_;
  FormState state_;
  FormSaveHooks hooks_;
  bool locked_ = false;
  bool saved_ = false;
  int refreshes_ = 0;
};

TEST_F(FormSave, KeepsTheLastPostOfThePackageAndDropsWhatTheSectionDoesNotHold)
{
  struct Case {
    const char* name;
    std::string mbtg;
    std::vector<std::string> before; // BBH of each POST, each holding one text "old<i>"
    std::string pkg;
    std::vector<std::string> after; // the form shows every text of the package's POSTs: all go to the kept one
  };
  const std::vector<Case> cases = {
      {"per package: P, another, empty, P", "1", {"P", "Q", "", "P"}, "P", {"Q:0=old1", "P:0=new,0=old3"}},
      {"per package: only another", "1", {"Q"}, "P", {"Q:0=old0", "P:0=new"}},
      {"per package: none", "1", {}, "P", {"P:0=new"}},
      {"common: packages dropped, last empty kept", "0", {"P", "", "Q", ""}, "", {":0=new,0=old3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    project_.DIRECTORIES().Clear();
    XMLDIRECTORY d = Section(c.mbtg);
    XMLCONTENT text = Content(d, "0", "c1");
    for (std::size_t i = 0; i < c.before.size(); ++i)
      Posted(text, c.before[i], "0", "old" + std::to_string(i));
    Show(d, c.pkg);
    ASSERT_FALSE(state_.blocks[0].entries.empty());
    state_.blocks[0].entries.front().text = "new";
    state_.FjdnrChange = true;
    EXPECT_EQ(Save(c.pkg), FormSaveResult::Saved);
    EXPECT_EQ(Posts(text), c.after);
    // The kept POST of the package keeps its place (the last one met); a new one names the content.
    for (model::XMLPOST post : text.POSTDATA()) {
      if (post.BBH() == c.pkg) {
        EXPECT_EQ(post.ID(), "c1");
      }
    }
  }
}

TEST_F(FormSave, EntriesGoInTheOrderShownAndASecondSaveWritesTheSame)
{
  XMLDIRECTORY d = Section("1");
  XMLCONTENT files = Content(d, "3", "c1");
  for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) {
    testing::WriteBytes(work_.path() / "resources/tb" / name, "%PDF");
    model::XMLXXNR x = Posted(files, "P", "3", std::string("resources/tb/") + name);
    x.setNRMC(std::string("显示") + name);
  }
  XMLCONTENT text = Content(d, "0", "c2");
  Posted(text, "P", "0", "a&amp;lt;b");
  Show(d, "P");
  ASSERT_EQ(state_.blocks[0].entries.size(), 3u);
  ASSERT_EQ(MoveRow(state_, 0, state_.blocks[0].entries[2].id, true), HandlerOutcome::Done);
  EXPECT_TRUE(state_.FjdnrChange);
  Save("P");
  EXPECT_EQ(Posts(files), (std::vector<std::string>{"P:3=resources/tb/a.pdf,3=resources/tb/c.pdf,3=resources/tb/b.pdf"}));
  EXPECT_EQ(files.POSTDATA()[0].XXNRS()[1].NRMC(), "显示c.pdf");
  // The unchanged text keeps its stored form.
  EXPECT_EQ(Posts(text), (std::vector<std::string>{"P:0=a&amp;lt;b"}));
  const std::string once = project_.Xml();
  state_.FjdnrChange = true;
  Save("P");
  EXPECT_EQ(project_.Xml(), once);
  // The state follows the items written: a new build shows the same rows.
  Show(d, "P");
  EXPECT_EQ(state_.blocks[0].entries[1].text, "显示c.pdf");
}

TEST_F(FormSave, LoadedItemsAndCellsKeepWhatTheFormDoesNotEdit)
{
  XMLDIRECTORY d = Section("1");
  XMLCONTENT text = Content(d, "0", "c1");
  model::XMLXXNR x = Posted(text, "P", "0", "旧");
  x.setSFQZ("1");
  x.setZHWJ("resources/tb/t.pdf");
  x.setPZWJ("cfg.xml");
  x.DLSMD().Add().setID("agent1");
  XMLCONTENT form = Content(d, "2", "c2");
  form.setBGFS("1");
  form.setNR("{C01}");
  Column(form, "C01", "C", "20", 0);
  model::XMLXXNR item = Posted(form, "P", "2", "");
  item.setNRMC("表单");
  model::XMLCELL cell = item.ROWDATA().Add().Add();
  cell.setLJBM("L1");
  cell.setID("idC01");
  cell.setZDZ("旧值");
  cell.MZDZS().MZDZ().Add("resources/tb/m.jpg");
  Show(d, "P");
  state_.blocks[0].entries[0].text = "新";
  state_.setValue(1, "C01", "新值");
  Save("P");
  const model::XMLXXNR saved = text.POSTDATA()[0].XXNRS()[0];
  EXPECT_EQ(saved.NRZ(), "新");
  EXPECT_EQ(saved.SFQZ(), "1");
  EXPECT_EQ(saved.ZHWJ(), "resources/tb/t.pdf");
  EXPECT_EQ(saved.PZWJ(), "cfg.xml");
  EXPECT_EQ(saved.DLSMD()[0].ID(), "agent1");
  const model::XMLXXNR savedForm = form.POSTDATA()[0].XXNRS()[0];
  EXPECT_EQ(savedForm.NRMC(), "表单");
  ASSERT_EQ(savedForm.ROWDATA().Count(), 1);
  const model::XMLCELL savedCell = savedForm.ROWDATA()[0][0];
  EXPECT_EQ(savedCell.ZDZ(), "新值");
  EXPECT_EQ(savedCell.SJLX(), "C");
  EXPECT_EQ(savedCell.LJBM(), "L1");
  EXPECT_EQ(savedCell.MZDZS().MZDZ()[0], "resources/tb/m.jpg");
}

TEST_F(FormSave, TemplateValuesAreWrittenByKind)
{
  XMLDIRECTORY d = Section("1");
  XMLCONTENT form = Content(d, "2", "c1");
  form.setBGFS("1");
  form.setNR("{C01}{C02}{C03}{C04}{C05}{C06}{C07}{C08}");
  Column(form, "C01", "A", "10", 2);
  Column(form, "C02", "A", "24", 0);
  Column(form, "C03", "C", "20", 0);
  Column(form, "C04", "C", "20", 0);
  Column(form, "C05", "Y", "10", 2);  // brand rows 0.1, 0.2, 0.25
  Column(form, "C06", "Y", "10", 2);  // no rows: the typed text
  Column(form, "C07", "N", "10", 2);  // a start of typing only
  Column(form, "C08", "B", "10", 2);  // two currencies
  model::XMLXXNR item = Posted(form, "P", "2", "");
  model::XMLCELL rates = item.ROWDATA().Add().Add();
  rates.setID("idC05");
  for (const char* yhl : {"0.1", "0.2", "0.25"}) {
    rates.GPPYHL().PMXH().Add("M");
    rates.GPPYHL().PPXH().Add("B");
    rates.GPPYHL().YHL().Add(yhl);
  }
  Show(d, "P");
  ASSERT_FALSE(state_.plan.blocks[0].failed()) << state_.plan.blocks[0].error;
  state_.setValue(0, "C01", "1234.50");
  state_.setValue(0, "C02", std::string(22, '9'));
  state_.setValue(0, "C03", "");
  state_.setValue(0, "C04", "<&");
  state_.setValue(0, "C06", "0.9");
  state_.setValue(0, "C07", "1.");
  hooks_.quoteLines = [](const FormState&, std::size_t, const std::string& field)
      -> std::optional<std::vector<QuoteLine>> {
    EXPECT_EQ(field, "C08");
    return std::vector<QuoteLine>{{"100", "人民币", "CNY"}, {"50", "美元", "USD"}};
  };
  Save("P");
  const model::XMLROW row = form.POSTDATA()[0].XXNRS()[0].ROWDATA()[0];
  std::vector<std::string> cells;
  for (model::XMLCELL c : row)
    cells.push_back(c.ID() + "=" + c.ZDZ() + "/" + c.SJLX());
  EXPECT_EQ(cells, (std::vector<std::string>{"idC01=1234.5/A", "idC02=" + std::string(22, '9') + "/A",
                                             "idC04=&lt;&amp;/C", "idC05=0.18/Y", "idC06=0.9/Y",
                                             "idC08=100(人民币);50(美元)/B"}));
  const model::XMLCELL rate = row[3];
  EXPECT_EQ(rate.GPPYHL().YHL().Count(), 3);
  EXPECT_EQ(rate.GPPYHL().YHL()[2], "0.25");
  const model::XMLCELL quote = row[5];
  ASSERT_EQ(quote.DBZBJS().Count(), 2);
  EXPECT_EQ(quote.DBZBJS()[1].BZMC(), "美元");
  EXPECT_EQ(quote.DBZBJS()[1].BZDM(), "USD");
  EXPECT_EQ(quote.DBZBJS()[1].BJ(), "50");
  // Escaped once in the model: the file holds it escaped twice.
  EXPECT_NE(project_.Xml().find("&amp;lt;&amp;amp;"), std::string::npos);
}

TEST(SavedCurrency, IsTheShortestExactDecimal)
{
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1234.50", "1234.5"}, {"1234.00", "1234"}, {"007", "7"}, {"0.10", "0.1"}, {"-0", "0"},
      {"-12.30", "-12.3"},   {"", ""},            {"abc", ""},  {std::string(22, '9'), std::string(22, '9')},
      {"12345678901234567.25", "12345678901234567.25"}};
  for (const auto& [typed, saved] : cases)
    EXPECT_EQ(SavedCurrencyText(typed), saved) << typed;
}

TEST(DiscountMeanRate, RoundsHalvesToEven)
{
  auto rows = [](std::initializer_list<const char*> rates) {
    std::vector<DiscountRow> out;
    for (const char* r : rates)
      out.push_back({"M", "B", r, ""});
    return out;
  };
  EXPECT_EQ(DiscountMean(rows({"0.1", "0.2", "0.25"})), "0.18");
  EXPECT_EQ(DiscountMean(rows({"0.125"})), "0.12");
  EXPECT_EQ(DiscountMean(rows({"0.135"})), "0.14");
  EXPECT_EQ(DiscountMean(rows({})), "");
}

TEST_F(FormSave, KindsWithoutAnEditorFailedContentsAndUnpluggedLayoutsStayAsTheyAre)
{
  XMLDIRECTORY d = Section("1");
  XMLCONTENT doc = Content(d, "6", "c1");
  Posted(doc, "P", "6", "resources/tb/doc.doc");
  XMLCONTENT list = Content(d, "10", "c2");
  Posted(list, "P", "10", "x");
  XMLCONTENT broken = Content(d, "2", "c3");
  broken.setBGFS("1");
  broken.setNR("{Cx1}");
  Posted(broken, "P", "2", "");
  XMLCONTENT grid = Content(d, "2", "c4");
  grid.setBGFS("0");
  Posted(grid, "P", "2", "").ROWDATA().Add().Add().setID("g");
  XMLCONTENT text = Content(d, "0", "c5");
  Show(d, "P");
  ASSERT_TRUE(state_.plan.blocks[2].failed());
  const std::string before[] = {doc.Xml(), list.Xml(), broken.Xml(), grid.Xml()};
  state_.blocks[4].entries[0].text = "文字";
  Save("P");
  EXPECT_EQ(doc.Xml(), before[0]);
  EXPECT_EQ(list.Xml(), before[1]);
  EXPECT_EQ(broken.Xml(), before[2]);
  EXPECT_EQ(grid.Xml(), before[3]);
  EXPECT_EQ(Posts(text), (std::vector<std::string>{"P:0=文字"}));
  // One work-log entry per content, at the save's time.
  ASSERT_EQ(workItem_.CONTENTS().Count(), 5);
  for (int i = 0; i < 5; ++i) {
    const auto entry = workItem_.CONTENTS()[i];
    EXPECT_EQ(entry.ID(), "c" + std::to_string(i + 1));
    EXPECT_EQ(entry.TIME(), "20261219113005");
    EXPECT_EQ(entry.TYPE(), "1");
    EXPECT_EQ(entry.PKGID(), "P");
  }
}

TEST_F(FormSave, TheFrameTurnsAwayOnlyAnotherOperationsLockAndResetsTheFlags)
{
  XMLDIRECTORY d = Section("1");
  XMLCONTENT text = Content(d, "0", "c1");
  Show(d, "P");
  state_.blocks[0].entries[0].text = "文字";
  state_.FjdnrChange = true;
  const std::string before = project_.Xml();

  locked_ = true; // another command runs
  EXPECT_EQ(Save("P"), FormSaveResult::Skipped);
  EXPECT_EQ(project_.Xml(), before);
  EXPECT_TRUE(state_.FjdnrChange);
  EXPECT_FALSE(saved_);
  EXPECT_EQ(workItem_.CONTENTS().Count(), 0);

  // The project save's own lock: written, still held.
  EXPECT_EQ(Save("P", true), FormSaveResult::Saved);
  EXPECT_TRUE(locked_);
  EXPECT_FALSE(state_.FjdnrChange);
  EXPECT_TRUE(saved_);
  EXPECT_EQ(Posts(text), (std::vector<std::string>{"P:0=文字"}));
  EXPECT_EQ(refreshes_, 1);

  // Free: taken and released.
  locked_ = false;
  saved_ = false;
  state_.FjdnrChange = true;
  EXPECT_EQ(Save("P"), FormSaveResult::Saved);
  EXPECT_FALSE(locked_);
  EXPECT_FALSE(state_.FjdnrChange);
  EXPECT_TRUE(saved_);

  // A form goes only where it was built for; an empty id does nothing at all.
  const std::string now = project_.Xml();
  state_.FjdnrChange = true;
  EXPECT_EQ(Save("Q"), FormSaveResult::Skipped);
  EXPECT_EQ(project_.Xml(), now);
  FormSaveContext context;
  context.project = project_;
  saved_ = false;
  state_.FjdnrChange = true;
  EXPECT_EQ(SaveContentForm(state_, "", "P", context, {locked_, state_.FjdnrChange, saved_}), FormSaveResult::Skipped);
  EXPECT_TRUE(state_.FjdnrChange);
  EXPECT_FALSE(saved_);
}

TEST_F(FormSave, APageCheckThatSaysNoStopsBeforeItsContent)
{
  XMLDIRECTORY d = Section("1");
  XMLCONTENT first = Content(d, "0", "c1");
  XMLCONTENT page = Content(d, "2", "c2");
  page.setBGFS("2");
  XMLCONTENT last = Content(d, "0", "c3");
  Show(d, "P");
  state_.blocks[0].entries[0].text = "一";
  state_.blocks[2].entries[0].text = "三";
  state_.FjdnrChange = true;
  std::vector<std::size_t> checked;
  hooks_.checkPage = [&](const FormState&, std::size_t block) {
    checked.push_back(block);
    return false;
  };
  hooks_.writeRows = [](const FormState&, std::size_t, const XMLCONTENT&, const model::XMLXXNR&) {
    ADD_FAILURE() << "a refused page is not written";
  };
  EXPECT_EQ(Save("P"), FormSaveResult::Stopped);
  EXPECT_EQ(checked, std::vector<std::size_t>{1});
  EXPECT_EQ(Posts(first), (std::vector<std::string>{"P:0=一"}));
  EXPECT_EQ(last.POSTDATA().Count(), 0);
  ASSERT_EQ(workItem_.CONTENTS().Count(), 1);
  EXPECT_EQ(workItem_.CONTENTS()[0].ID(), "c1");
  EXPECT_FALSE(state_.FjdnrChange);
  EXPECT_FALSE(locked_);
  EXPECT_TRUE(saved_);
  EXPECT_EQ(refreshes_, 0);
}

TEST_F(FormSave, AContentWhoseSaveFailsKeepsItsEntriesAndTheFormStaysChanged)
{
  XMLDIRECTORY d = Section("1");
  XMLCONTENT first = Content(d, "0", "c1");
  XMLCONTENT grid = Content(d, "2", "c2");
  grid.setBGFS("0");
  Posted(grid, "P", "2", "").ROWDATA().Add().Add().setID("keep");
  Posted(grid, "P", "2", "");
  Posted(grid, "", "2", "");
  XMLCONTENT last = Content(d, "0", "c3");
  Show(d, "P");
  state_.blocks[0].entries[0].text = "一";
  state_.blocks[2].entries[0].text = "三";
  const std::string gridBefore = grid.Xml();
  hooks_.writeRows = [](const FormState&, std::size_t, const XMLCONTENT&, const model::XMLXXNR& item) {
    item.ROWDATA().Add().Add().setID("half");
    throw std::runtime_error("row unreadable");
  };
  EXPECT_THROW(Save("P"), std::runtime_error);
  EXPECT_EQ(grid.Xml(), gridBefore);
  EXPECT_EQ(Posts(first), (std::vector<std::string>{"P:0=一"}));
  EXPECT_EQ(last.POSTDATA().Count(), 0);
  EXPECT_TRUE(state_.FjdnrChange);
  EXPECT_FALSE(locked_);
  EXPECT_TRUE(saved_);
}

TEST_F(FormSave, TheSavedProjectReadsBackInXmllint)
{
  XMLDIRECTORY d = Section("1");
  XMLCONTENT text = Content(d, "0", "c1");
  Show(d, "P");
  state_.blocks[0].entries[0].text = "<甲&乙>\"'";
  Save("P");
  const std::filesystem::path file = work_.path() / "saved.xml";
  ASSERT_TRUE(SaveXmlToFile(project_.Xml(), file));
  EXPECT_EQ(testing::XmllintErrors(file), "");
  const XMLPROJECT again = model::LoadPROJECT(file);
  const XMLCONTENT read = again.DIRECTORIES()[0].CONTENTS()[0];
  EXPECT_EQ(XmlUnescape(read.POSTDATA()[0].XXNRS()[0].NRZ()), "<甲&乙>\"'");
}

} // namespace
} // namespace corvane::entryform
