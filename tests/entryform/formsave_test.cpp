// Writing the entry form into the model: which POST is kept per package, the items of text,
// picture and attachment groups in the order shown, a template form's values by kind, the carried
// fields, the contents left alone, the frame's lock and flags, the work log, a content whose
// save fails, and the saved XML read back by xmllint.

#include "entryform/formsave.h"

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/formatting.h"
#include "core/textfile.h"
#include "entryform/formhandlers.h"
#include "entryform/tablesave.h"
#include "entryform/templateform.h"
#include "support/fakeprompts.h"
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
  // A POST without items comes out as its BBH and a bare colon, so an empty POST left behind still
  // shows in a comparison. NRZ is copied as the model stores it, so escaped text appears here in
  // its escaped form.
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

// Each test builds a section with Section, Content, Posted and Column, calls Show, edits state_
// and then calls Save. The model has to be complete before Show, because the plan is built from it
// at that moment. Save works on the shared project_, log and flags, so a test can look at all of
// them afterwards.
class FormSave : public ::testing::Test {
protected:
  // The ID is fixed at "d1" because Save passes that same literal. A test that needs a second
  // section therefore clears DIRECTORIES first, or two sections would share the ID.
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
    // Count is read after Add, so the first content gets group number "1", the second "2", and the
    // numbers within a section do not repeat.
    c.setSXH(std::to_string(d.CONTENTS().Count()));
    return c;
  }

  // Every call adds a POST of its own, even for a package that already has one, which is how tests
  // set up several POSTs for one package. The returned item refers to the node in the model, so
  // fields set on it later are part of the content.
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
    // The ID differs from the field name on purpose: template tags and state_ values use "C01",
    // while saved cells and grid fields use "idC01". A mix-up of the two shows up as a failed
    // comparison.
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
    // Starting from an empty state drops the entries, values and tables of the previous build.
    // Pointers and references into the old state must be fetched again after this.
    state_ = FormState{};
    state_.CurrentDirId = d.ID();
    // The package is remembered because the save compares it with the one it is asked to write: a
    // form shown for "P" and saved for "Q" is skipped.
    state_.CurrentPkgId = pkg;
    state_.plan = BuildFormPlan(project_, d, pkg, work_.path());
    state_.Fill(state_.plan);
  }

  FormSaveResult Save(const std::string& pkg, bool callerLock = false)
  {
    FormSaveContext context;
    context.project = project_;
    context.workItem = workItem_;
    // A fixed clock makes the work log's time predictable: 19 December 2026, 11:30:05 is expected
    // as "20261219113005".
    context.clock = [] { return model::LocalDateTime{2026, 12, 19, 11, 30, 5}; };
    context.hooks = hooks_;
    context.lockHeldByCaller = callerLock;
    context.refresh = [this] { ++refreshes_; };
    // The last argument ties the save to the fixture's lock, the form's change flag and the saved
    // flag, so the tests see what the save does to them. The change flag is no condition for
    // writing: several tests edit an entry's text directly, leave the flag false, and still expect
    // the text in the model.
    return SaveContentForm(state_, "d1", pkg, context, {locked_, state_.FjdnrChange, saved_});
  }

  XMLPROJECT project_ = model::ParseRoot<XMLPROJECT>("<PROJECT><ZBJGBZ>2</ZBJGBZ><DIRECTORIES/></PROJECT>");
  // This has to be declared before workItem_, whose initialiser adds an entry to it; members are
  // initialised in the order of declaration. The log is a document apart from project_, so log
  // entries do not disturb comparisons of the project's XML.
  model::XMLTBWORK log_ = model::NewTBWORK();
  model::XMLTBWORK_WORKITEM workItem_ = log_.WORKITEM().Add();
  testing::TempDir work_;
  FormState state_;
  FormSaveHooks hooks_;
  bool locked_ = false;
  bool saved_ = false;
  int refreshes_ = 0;
};

// In a per-package section the POSTs of other packages stay and those with an empty BBH go; in a
// common section only the POST with the empty BBH is left.
TEST_F(FormSave, KeepsTheLastPostOfThePackageAndDropsWhatTheSectionDoesNotHold)
{
  struct Case {
    const char* name;
    std::string mbtg;
    std::vector<std::string> before; // BBH of each POST, each holding one text "old<i>"
    std::string pkg;
    std::vector<std::string> after; // the form shows every text of the package's POSTs: all go to the kept one
  };
  // In the first case the form shows old0 and old3, the texts of the two P entries. The first is
  // changed to "new", both go into the last P entry, and the earlier P and the empty one are
  // removed, leaving "Q:0=old1" followed by "P:0=new,0=old3".
  const std::vector<Case> cases = {
      {"per package: P, another, empty, P", "1", {"P", "Q", "", "P"}, "P", {"Q:0=old1", "P:0=new,0=old3"}},
      {"per package: only another", "1", {"Q"}, "P", {"Q:0=old0", "P:0=new"}},
      {"per package: none", "1", {}, "P", {"P:0=new"}},
      {"common: packages dropped, last empty kept", "0", {"P", "", "Q", ""}, "", {":0=new,0=old3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The section of the previous case has the same ID, so it must go before this case adds its
    // own.
    project_.DIRECTORIES().Clear();
    XMLDIRECTORY d = Section(c.mbtg);
    XMLCONTENT text = Content(d, "0", "c1");
    for (std::size_t i = 0; i < c.before.size(); ++i)
      Posted(text, c.before[i], "0", "old" + std::to_string(i));
    Show(d, c.pkg);
    // This holds for the case without any POST too: a text content always shows a default row, and
    // that row is the one edited below.
    ASSERT_FALSE(state_.blocks[0].entries.empty());
    state_.blocks[0].entries.front().text = "new";
    state_.FjdnrChange = true;
    EXPECT_EQ(Save(c.pkg), FormSaveResult::Saved);
    EXPECT_EQ(Posts(text), c.after);
    // The kept POST of the package keeps its place (the last one met); a new one names the content.
    for (model::XMLPOST post : text.POSTDATA()) {
      // Posted gives its POSTs the content's ID already, so this check matters most where the save
      // has to create the POST, as in the "none" case.
      if (post.BBH() == c.pkg) {
        EXPECT_EQ(post.ID(), "c1");
      }
    }
  }
}

// Three POSTs of one package hold one file each; after the save a single POST holds all three
// items in the order of the rows.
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
  // The stored text contains an escaped ampersand of its own. Unescaping and escaping it again on
  // each save could change it, so the save is expected to leave an unedited text exactly as it
  // was.
  Posted(text, "P", "0", "a&amp;lt;b");
  Show(d, "P");
  ASSERT_EQ(state_.blocks[0].entries.size(), 3u);
  // Moving the third row up turns a, b, c into a, c, b. The shown name must travel with its file,
  // which the NRMC check on the second item confirms.
  ASSERT_EQ(MoveRow(state_, 0, state_.blocks[0].entries[2].id, true), HandlerOutcome::Done);
  EXPECT_TRUE(state_.FjdnrChange);
  Save("P");
  EXPECT_EQ(Posts(files), (std::vector<std::string>{"P:3=resources/tb/a.pdf,3=resources/tb/c.pdf,3=resources/tb/b.pdf"}));
  EXPECT_EQ(files.POSTDATA()[0].XXNRS()[1].NRMC(), "显示c.pdf");
  // The unchanged text keeps its stored form.
  EXPECT_EQ(Posts(text), (std::vector<std::string>{"P:0=a&amp;lt;b"}));
  // Comparing the whole project catches whatever a repeated save might add: a second POST, doubled
  // items, or one more layer of escaping.
  const std::string once = project_.Xml();
  state_.FjdnrChange = true;
  Save("P");
  EXPECT_EQ(project_.Xml(), once);
  // The state follows the items written: a new build shows the same rows.
  Show(d, "P");
  EXPECT_EQ(state_.blocks[0].entries[1].text, "显示c.pdf");
}

// The save must carry over the fields that the form has no editor for. Each of them is set here
// before Show, and only the text and the value of C01 are edited.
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
  // One row means the loaded row was replaced by the new values, not joined by a second one.
  ASSERT_EQ(savedForm.ROWDATA().Count(), 1);
  const model::XMLCELL savedCell = savedForm.ROWDATA()[0][0];
  EXPECT_EQ(savedCell.ZDZ(), "新值");
  // The loaded cell had no SJLX; the save takes it from the column's kind, here "C".
  EXPECT_EQ(savedCell.SJLX(), "C");
  EXPECT_EQ(savedCell.LJBM(), "L1");
  EXPECT_EQ(savedCell.MZDZS().MZDZ()[0], "resources/tb/m.jpg");
}

// One column per rule: number, long number, empty text, special characters, mean of brand rates,
// typed rate, unfinished number and quote lines. Values that are empty or unfinished produce no
// cell.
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
  // Each pass adds one entry to all three lists, because a brand row is spread over PMXH, PPXH and
  // YHL at the same index.
  for (const char* yhl : {"0.1", "0.2", "0.25"}) {
    rates.GPPYHL().PMXH().Add("M");
    rates.GPPYHL().PPXH().Add("B");
    rates.GPPYHL().YHL().Add(yhl);
  }
  Show(d, "P");
  ASSERT_FALSE(state_.plan.blocks[0].failed()) << state_.plan.blocks[0].error;
  state_.setValue(0, "C01", "1234.50");
  // Twenty-two digits fit neither a 64-bit integer nor a double exactly, so the value survives
  // only if it is handled as text or as an exact decimal.
  state_.setValue(0, "C02", std::string(22, '9'));
  state_.setValue(0, "C03", "");
  state_.setValue(0, "C04", "<&");
  state_.setValue(0, "C06", "0.9");
  // "1." is not a finished number, so no cell for C07 is expected, in the same way as for the
  // empty C03.
  state_.setValue(0, "C07", "1.");
  // The hook stands in for the quote table. The check inside it makes the test fail if the save
  // asks for quote lines of a column other than C08, the one of kind "B".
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
  // The rate of C05 is the mean of its brand rows: 0.1 + 0.2 + 0.25 is 0.55, a third of that is
  // 0.1833, and two decimals give 0.18. C08 joins its lines as amount and currency name, separated
  // by semicolons.
  EXPECT_EQ(cells, (std::vector<std::string>{"idC01=1234.5/A", "idC02=" + std::string(22, '9') + "/A",
                                             "idC04=&lt;&amp;/C", "idC05=0.18/Y", "idC06=0.9/Y",
                                             "idC08=100(人民币);50(美元)/B"}));
  // Positions count written cells, not columns. C03 has no cell, so the order is C01, C02, C04,
  // C05 and index 3 is C05; with C07 missing as well, index 5 is C08.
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

// Trailing zeros, leading zeros and a minus sign on zero are dropped, and text that is no number
// gives an empty string. The value 12345678901234567.25 has nineteen digits, more than a double
// can keep, so a detour through floating point would change it.
TEST(SavedCurrency, IsTheShortestExactDecimal)
{
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1234.50", "1234.5"}, {"1234.00", "1234"}, {"007", "7"}, {"0.10", "0.1"}, {"-0", "0"},
      {"-12.30", "-12.3"},   {"", ""},            {"abc", ""},  {std::string(22, '9'), std::string(22, '9')},
      {"12345678901234567.25", "12345678901234567.25"}};
  for (const auto& [typed, saved] : cases)
    EXPECT_EQ(SavedCurrencyText(typed), saved) << typed;
}

// 0.125 lies halfway between 0.12 and 0.13 and goes to the even 0.12; 0.135 lies between 0.13 and
// 0.14 and goes to the even 0.14. Without rows the result is empty, not zero, so "no rate" stays
// distinct from a rate of 0.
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

// Four contents must come through the save byte for byte: two of kinds without an editor, one
// whose template has an invalid tag, and a grid for which no writeRows hook is set. The text
// content after them is still written.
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
  // The cell with ID "g" is there to be lost: if the save rebuilt the item without a hook to write
  // its rows, the comparison with the earlier XML would fail.
  Posted(grid, "P", "2", "").ROWDATA().Add().Add().setID("g");
  XMLCONTENT text = Content(d, "0", "c5");
  Show(d, "P");
  ASSERT_TRUE(state_.plan.blocks[2].failed());
  const std::string before[] = {doc.Xml(), list.Xml(), broken.Xml(), grid.Xml()};
  // Blocks follow the contents one to one, the failed one included, so the fifth content is block
  // 4.
  state_.blocks[4].entries[0].text = "文字";
  Save("P");
  EXPECT_EQ(doc.Xml(), before[0]);
  EXPECT_EQ(list.Xml(), before[1]);
  EXPECT_EQ(broken.Xml(), before[2]);
  EXPECT_EQ(grid.Xml(), before[3]);
  EXPECT_EQ(Posts(text), (std::vector<std::string>{"P:0=文字"}));
  // One work-log entry per content, at the save's time.
  ASSERT_EQ(workItem_.CONTENTS().Count(), 5);
  // The log has an entry for each of the five contents, also for the four that were left as they
  // were, and the IDs follow the order of the contents.
  for (int i = 0; i < 5; ++i) {
    const auto entry = workItem_.CONTENTS()[i];
    EXPECT_EQ(entry.ID(), "c" + std::to_string(i + 1));
    EXPECT_EQ(entry.TIME(), "20261219113005");
    EXPECT_EQ(entry.TYPE(), "1");
    EXPECT_EQ(entry.PKGID(), "P");
  }
}

// The lock decides first: held by someone else, the save does nothing; held by the caller, it
// writes and leaves the lock to the caller; free, it takes the lock and gives it back.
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
  // A skipped save has to leave the change flag set, because the edits exist only in the form and
  // would otherwise no longer count as unsaved.
  EXPECT_TRUE(state_.FjdnrChange);
  EXPECT_FALSE(saved_);
  EXPECT_EQ(workItem_.CONTENTS().Count(), 0);

  // The project save's own lock: written, still held.
  EXPECT_EQ(Save("P", true), FormSaveResult::Saved);
  EXPECT_TRUE(locked_);
  EXPECT_FALSE(state_.FjdnrChange);
  EXPECT_TRUE(saved_);
  EXPECT_EQ(Posts(text), (std::vector<std::string>{"P:0=文字"}));
  // One refresh after two calls: the skipped save did not ask for one.
  EXPECT_EQ(refreshes_, 1);

  // Free: taken and released.
  locked_ = false;
  // The flag is cleared again so that the check below proves this save sets it, not the one
  // before.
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
  // Both flags are given known values again, since the two checks at the end must show that the
  // call with an empty ID touches neither. For package "Q" only the result and the XML are
  // checked.
  saved_ = false;
  state_.FjdnrChange = true;
  EXPECT_EQ(SaveContentForm(state_, "", "P", context, {locked_, state_.FjdnrChange, saved_}), FormSaveResult::Skipped);
  EXPECT_TRUE(state_.FjdnrChange);
  EXPECT_FALSE(saved_);
}

// A refusal stops the loop over the contents but takes nothing back: the content before the page
// stays written and logged, the page and everything after it are untouched.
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
  // The hook is set only to report a failure, which proves that the page check runs before rows
  // are written.
  hooks_.writeRows = [](const FormState&, std::size_t, const XMLCONTENT&, const model::XMLXXNR&, const model::XMLXXNR&) {
    ADD_FAILURE() << "a refused page is not written";
  };
  EXPECT_EQ(Save("P"), FormSaveResult::Stopped);
  EXPECT_EQ(checked, std::vector<std::size_t>{1});
  EXPECT_EQ(Posts(first), (std::vector<std::string>{"P:0=一"}));
  EXPECT_EQ(last.POSTDATA().Count(), 0);
  ASSERT_EQ(workItem_.CONTENTS().Count(), 1);
  EXPECT_EQ(workItem_.CONTENTS()[0].ID(), "c1");
  // A stopped save still resets the change flag, releases the lock and sets the saved flag, as a
  // complete one does. The missing refresh and the result value are what tell them apart here.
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
  // A successful save would merge this second P entry and remove the empty one below. Both must be
  // back after the failure, so restoring just the item being written is not enough.
  Posted(grid, "P", "2", "");
  Posted(grid, "", "2", "");
  XMLCONTENT last = Content(d, "0", "c3");
  Show(d, "P");
  state_.blocks[0].entries[0].text = "一";
  state_.blocks[2].entries[0].text = "三";
  const std::string gridBefore = grid.Xml();
  hooks_.writeRows = [](const FormState&, std::size_t, const XMLCONTENT&, const model::XMLXXNR&,
                        const model::XMLXXNR& item) {
    // A half-written row is added before the throw so that the model really has something to undo.
    item.ROWDATA().Add().Add().setID("half");
    throw std::runtime_error("row unreadable");
  };
  EXPECT_THROW(Save("P"), std::runtime_error);
  EXPECT_EQ(grid.Xml(), gridBefore);
  EXPECT_EQ(Posts(first), (std::vector<std::string>{"P:0=一"}));
  EXPECT_EQ(last.POSTDATA().Count(), 0);
  // The texts above were set directly, which does not raise the flag, so it is the failing save
  // that sets it. The lock is released even though the exception travels on to the caller, and
  // saved_ is true with the first content already written.
  EXPECT_TRUE(state_.FjdnrChange);
  EXPECT_FALSE(locked_);
  EXPECT_TRUE(saved_);
}

TEST_F(FormSave, TheSavedProjectReadsBackInXmllint)
{
  XMLDIRECTORY d = Section("1");
  XMLCONTENT text = Content(d, "0", "c1");
  Show(d, "P");
  // The text holds all five characters that XML treats specially.
  state_.blocks[0].entries[0].text = "<甲&乙>\"'";
  Save("P");
  const std::filesystem::path file = work_.path() / "saved.xml";
  ASSERT_TRUE(SaveXmlToFile(project_.Xml(), file));
  EXPECT_EQ(testing::XmllintErrors(file), "");
  const XMLPROJECT again = model::LoadPROJECT(file);
  const XMLCONTENT read = again.DIRECTORIES()[0].CONTENTS()[0];
  // Reading the file removes one layer of escaping and the model's own layer remains, so the value
  // must be unescaped once more to equal what was typed.
  EXPECT_EQ(XmlUnescape(read.POSTDATA()[0].XXNRS()[0].NRZ()), "<甲&乙>\"'");
}

// The grids' rows of a content: per ROW "ID=ZDZ,..." then per DISCOUNT "SPXH/ID=YHL" (a missing
// DISCOUNTS is not made by the reading).
std::vector<std::string> GridRows(const model::XMLXXNR& item)
{
  std::vector<std::string> out;
  for (model::XMLROW row : item.ROWDATA()) {
    std::string line;
    for (model::XMLCELL c : row)
      line += (line.empty() ? "" : ",") + c.ID() + "=" + c.ZDZ();
    out.push_back(line);
  }
  if (!item.raw().child("DISCOUNTS"))
    return out;
  for (model::XMLDISCOUNT d : item.DISCOUNTS())
    out.push_back(d.SPXH() + "/" + d.ID() + "=" + d.YHL());
  return out;
}

// The rows of a grid table as "field=text,..." over its non-empty fields.
std::vector<std::string> TableRows(const MemTable& table)
{
  std::vector<std::string> out;
  // Records are counted from 0 in valueAt but from 1 in moveTo and recNo, so the first row here is
  // the one SetRow calls 1.
  for (int r = 0; r < table.recordCount(); ++r) {
    std::string line;
    for (std::size_t f = 0; f < table.fields().size(); ++f) {
      const std::string text = FieldValueText(table.valueAt(r, static_cast<int>(f)));
      if (!text.empty())
        line += (line.empty() ? "" : ",") + table.fields()[f].name + "=" + text;
    }
    out.push_back(line);
  }
  return out;
}

// A number past the end appends exactly one record, so new rows have to be filled in ascending
// order without gaps. The row is left in editing; the caller posts the last one or relies on the
// save to do it. A failed ASSERT leaves only this helper, and the test goes on.
void SetRow(MemTable& table, int recNo, const std::map<std::string, std::string>& values)
{
  if (recNo > table.recordCount())
    ASSERT_TRUE(table.append());
  else
    ASSERT_TRUE(table.moveTo(recNo) && table.edit());
  for (const auto& [field, text] : values)
    ASSERT_TRUE(table.setText(field, text)) << field;
}

// The package has two subsections, s1 and s2, which give a discount column its two fields, such as
// "idC03|s1" and "idC03|s2". The hooks of the real table save replace the empty ones of the base
// fixture, and Save hands them on through the context.
class TableSave : public FormSave {
protected:
  void SetUp() override
  {
    project_ = model::ParseRoot<XMLPROJECT>(
        "<PROJECT><ZBJGBZ>2</ZBJGBZ><PACKAGES><PACKAGE><ID>P</ID><CATALOGS><CATALOG><ID>cat</ID><SUBSECTIONS>"
        "<SUBSECTION><ID>s1</ID><MC>一标段</MC></SUBSECTION><SUBSECTION><ID>s2</ID><MC>二标段</MC></SUBSECTION>"
        "</SUBSECTIONS></CATALOG></CATALOGS></PACKAGE></PACKAGES><DIRECTORIES/></PROJECT>");
    hooks_ = TableSaveHooks(&prompts_);
  }
  testing::FakePrompts prompts_;
};

TEST_F(TableSave, GridRowsAreSavedWithTheirDiscountsAndReadBackTheSame)
{
  XMLDIRECTORY d = Section("1");
  XMLCONTENT grid = Content(d, "2", "c1");
  grid.setBGFS("0");
  Column(grid, "C01", "X", "20", 0);
  model::XMLCOLUMN preset = grid.GRID()[0];
  // The two preset values give the table two rows although only one row is posted, hence the
  // record count of 2 below. Row 1 joins the preset with the loaded quote cell.
  preset.setSFYT("1");
  preset.YTSJ().Add("甲");
  preset.YTSJ().Add("乙");
  Column(grid, "C02", "P", "20", 0);
  Column(grid, "C03", "R", "20", 0);
  Column(grid, "C04", "B", "40", 0);
  // The loaded first row: its quote cell carries its DBZBJS.
  model::XMLXXNR loaded = Posted(grid, "P", "2", "");
  loaded.setNRMC("表一");
  model::XMLROW row0 = loaded.ROWDATA().Add();
  model::XMLCELL quote = row0.Add();
  quote.setID("idC04");
  quote.setZDZ("100(人民币)");
  quote.setSJLX("B");
  model::XMLCELL_DBZBJ q = quote.DBZBJS().Add();
  q.setBZMC("人民币");
  q.setBZDM("CNY");
  q.setBJ("100");
  Show(d, "P");
  ASSERT_FALSE(state_.plan.blocks[0].failed()) << state_.plan.blocks[0].error;
  // The reference belongs to the present state_. The next Show replaces that state, which is why
  // the table is fetched anew after it.
  MemTable& table = state_.tables.grid(0)->table();
  ASSERT_EQ(table.recordCount(), 2);
  SetRow(table, 1, {{"idC02", "p1"}, {"idC03", "p1"}, {"idC03|s1", "0.1"}, {"idC03|s2", "0.2"}});
  SetRow(table, 2, {{"idC02", "p2"}, {"idC03", "p2"}});
  SetRow(table, 3, {{"idC01", "无编号"}, {"idC03", "p0"}, {"idC03|s1", "0.9"}}); // no "P": skipped
  SetRow(table, 4, {{"idC01", "<新&>"}, {"idC02", "p4"}, {"idC03", "p4"}, {"idC03|s2", "0.4"}});
  SetRow(table, 5, {{"idC03|s1", "0.5"}}); // only a discount: empty
  ASSERT_TRUE(table.post());
  // The save walks through the records, so the cursor is put on a row that is neither first nor
  // last to see that it comes back there.
  ASSERT_TRUE(table.moveTo(3));
  ASSERT_EQ(Save("P"), FormSaveResult::Saved);
  EXPECT_EQ(table.recNo(), 3);

  ASSERT_EQ(grid.POSTDATA().Count(), 1);
  ASSERT_EQ(grid.POSTDATA()[0].XXNRS().Count(), 1);
  const model::XMLXXNR item = grid.POSTDATA()[0].XXNRS()[0];
  EXPECT_EQ(item.NRMC(), "表一");
  // Rows 3 and 5 are left out, and so is the 0.9 discount for p0. Each saved row gets a discount
  // per subsection even where the rate is empty, as "p2/s1=" shows, so three rows make six
  // entries.
  EXPECT_EQ(GridRows(item),
            (std::vector<std::string>{"idC01=甲,idC02=p1,idC03=p1,idC04=100(人民币)", "idC01=乙,idC02=p2,idC03=p2",
                                      "idC01=&lt;新&amp;&gt;,idC02=p4,idC03=p4", "p1/s1=0.1", "p1/s2=0.2",
                                      "p2/s1=", "p2/s2=", "p4/s1=", "p4/s2=0.4"}));
  // The quote cell was not edited, and its currency lines must still be there; rebuilding the cell
  // from its text alone would lose the code CNY.
  const model::XMLCELL kept = item.ROWDATA()[0][3];
  ASSERT_EQ(kept.DBZBJS().Count(), 1);
  EXPECT_EQ(kept.DBZBJS()[0].BZDM(), "CNY");
  // The second row has no quote, and an empty field makes no cell, so three cells remain of four
  // columns.
  EXPECT_EQ(item.ROWDATA()[1].Count(), 3);

  // Read back: the rows in order, the discounts by product number, also after the skipped row.
  Show(d, "P");
  EXPECT_EQ(TableRows(state_.tables.grid(0)->table()),
            (std::vector<std::string>{"M_YTZS=idC01,idC01=甲,idC02=p1,idC03=p1,idC03|s1=0.1,idC03|s2=0.2,idC04=100(人民币)",
                                      "M_YTZS=idC01,idC01=乙,idC02=p2,idC03=p2",
                                      "idC01=<新&>,idC02=p4,idC03=p4,idC03|s2=0.4"}));
  const std::string once = grid.Xml();
  ASSERT_EQ(Save("P"), FormSaveResult::Saved);
  EXPECT_EQ(grid.Xml(), once);
  EXPECT_TRUE(prompts_.events.empty());

  const std::filesystem::path file = work_.path() / "grid.xml";
  ASSERT_TRUE(SaveXmlToFile(project_.Xml(), file));
  EXPECT_EQ(testing::XmllintErrors(file), "");
  const XMLPROJECT again = model::LoadPROJECT(file);
  EXPECT_EQ(GridRows(again.DIRECTORIES()[0].CONTENTS()[0].POSTDATA()[0].XXNRS()[0]),
            GridRows(grid.POSTDATA()[0].XXNRS()[0]));
}

TEST_F(TableSave, QuoteLinesGoIntoTheCellAndItsDBZBJS)
{
  XMLDIRECTORY d = Section("1");
  XMLCONTENT form = Content(d, "2", "c1");
  form.setBGFS("1");
  form.setNR("报价：{C01}");
  Column(form, "C01", "B", "12", 2);
  Show(d, "P");
  ASSERT_FALSE(state_.plan.blocks[0].failed()) << state_.plan.blocks[0].error;
  // Quote tables are found by block index and field name, not by column ID.
  QuoteData* quotes = state_.tables.quote(0, "C01");
  ASSERT_NE(quotes, nullptr);
  SetRow(quotes->table(), 1, {{kQuoteAmountField, "100"}, {kQuoteNameField, "人民币"}, {kQuoteCodeField, "CNY"}});
  SetRow(quotes->table(), 2, {{kQuoteAmountField, "50"}, {kQuoteNameField, "美元"}, {kQuoteCodeField, "USD"}});
  // The second row is still being edited: the save posts it.
  ASSERT_EQ(Save("P"), FormSaveResult::Saved);
  const model::XMLCELL cell = form.POSTDATA()[0].XXNRS()[0].ROWDATA()[0][0];
  EXPECT_EQ(cell.ZDZ(), "100(人民币);50(美元)");
  ASSERT_EQ(cell.DBZBJS().Count(), 2);
  EXPECT_EQ(cell.DBZBJS()[1].BJ(), "50");
  EXPECT_EQ(cell.DBZBJS()[1].BZMC(), "美元");
  EXPECT_EQ(cell.DBZBJS()[1].BZDM(), "USD");
  Show(d, "P");
  EXPECT_EQ(state_.tables.quote(0, "C01")->rows(),
            (std::vector<QuoteRow>{{"100", "人民币", "CNY"}, {"50", "美元", "USD"}}));
}

// A page port answering checkForm as told, with fields by name.
class FakePage : public WebPage {
public:
  // An empty optional stands for a script that gave no answer, which the save treats differently
  // from the answer "false".
  std::optional<std::string> answer = "true";
  std::map<std::string, HtmlField> fields;
  std::vector<std::string> calls;

  PageLoad load(const std::string&) override { return PageLoad::Loaded; }
  std::optional<std::string> callFunction(const std::string& name, const std::string& argument) override
  {
    // Recording name and argument lets a test check that the page was asked once, or not at all.
    calls.push_back(name + "(" + argument + ")");
    return answer;
  }
  std::optional<HtmlField> findField(const std::string& name) override
  {
    const auto it = fields.find(name);
    return it == fields.end() ? std::nullopt : std::optional<HtmlField>(it->second);
  }
  bool setInputValue(const std::string&, const std::string&) override { return false; }
  std::string bodyHtml() override { return {}; }
};

// Build is a separate method and not part of SetUp because one test builds the page anew for every
// case.
class PageSave : public TableSave {
protected:
  void Build()
  {
    d_ = Section("1");
    page_ = Content(d_, "2", "c1");
    page_.setBGFS("2");
    page_.setNR("<input name=\"C01\"/><select name=\"C02\"></select>");
    Column(page_, "C01", "X", "20", 0);
    Column(page_, "C02", "X", "20", 0);
    // C03 has a column but no input in the page's HTML or in the fake's fields, so the save meets
    // a field it cannot find.
    Column(page_, "C03", "X", "20", 0);
    model::XMLXXNR old = Posted(page_, "P", "2", "");
    model::XMLCELL cell = old.ROWDATA().Add().Add();
    cell.setID("idC01");
    cell.setZDZ("旧");
    text_ = Content(d_, "0", "c2");
    Show(d_, "P");
    browser_ = std::make_shared<FakePage>();
    browser_->fields["C01"] = {"INPUT", "<值&>"};
    browser_->fields["C02"] = {"SELECT", "选项"};
    // The page is attached after Show, since Show starts a new state and would drop it. The shared
    // pointer lets the test keep changing and reading the fake.
    state_.tables.pages[0] = browser_;
    state_.blocks[1].entries[0].text = "正文";
  }
  XMLDIRECTORY d_;
  XMLCONTENT page_;
  XMLCONTENT text_;
  std::shared_ptr<FakePage> browser_;
};

TEST_F(PageSave, APageSaysTrueAndItsInputsAreSaved)
{
  Build();
  ASSERT_EQ(Save("P"), FormSaveResult::Saved);
  EXPECT_EQ(browser_->calls, std::vector<std::string>{"checkForm()"});
  // Only C01 is written. C02 has a value but is a SELECT, not an INPUT, and C03 is not found; that
  // brings up a message but does not stop the save.
  EXPECT_EQ(GridRows(page_.POSTDATA()[0].XXNRS()[0]), std::vector<std::string>{"idC01=&lt;值&amp;&gt;"});
  EXPECT_EQ(prompts_.shownTexts(), std::vector<std::string>{"文件有问题，未找到指定的输入框：C03"});
  EXPECT_EQ(Posts(text_), (std::vector<std::string>{"P:0=正文"}));
  const std::string once = project_.Xml();
  ASSERT_EQ(Save("P"), FormSaveResult::Saved);
  EXPECT_EQ(project_.Xml(), once);
}

TEST_F(PageSave, APageThatSaysNoOrCannotBeSavedIsLeftAsItWas)
{
  struct Case {
    const char* name;
    std::optional<std::string> answer;
    bool pageFailed;
    FormSaveResult result;
    std::vector<std::string> shown;
    std::vector<std::string> textPosts; // the text content after it
  };
  // An answer of "false" stops the save without a message, and no answer stops it with one; in
  // both cases the text content that follows gets no POST. A page that failed to show is passed
  // over without being asked, and the text after it is saved.
  const std::vector<Case> cases = {
      {"checkForm false", "false", false, FormSaveResult::Stopped, {}, {}},
      {"checkForm not answering", std::nullopt, false, FormSaveResult::Stopped, {"保存时出错，请重新保存。"}, {}},
      {"a page that failed to show", "true", true, FormSaveResult::Saved, {}, {"P:0=正文"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    project_.DIRECTORIES().Clear();
    // Messages from the previous case would otherwise be counted in this case's comparison.
    prompts_.events.clear();
    Build();
    browser_->answer = c.answer;
    if (c.pageFailed)
      state_.tables.pageErrors[0] = kPageNotLoaded;
    const std::string before = page_.Xml();
    EXPECT_EQ(Save("P"), c.result);
    EXPECT_EQ(page_.Xml(), before);
    EXPECT_EQ(prompts_.shownTexts(), c.shown);
    EXPECT_EQ(Posts(text_), c.textPosts);
    EXPECT_EQ(browser_->calls.empty(), c.pageFailed);
  }
}

} // namespace
} // namespace corvane::entryform
