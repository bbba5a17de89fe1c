// The sample tender's grid, quote and HTML-page sections, looked up by ID.

#include <gtest/gtest.h>

#include "core/constfiles.h"
#include "entryform/formplan.h"
#include "model/project.h"
#include "support/sampletender.h"
#include "support/testdirs.h"

namespace corvane::entryform {
namespace {

class SampleTables : public ::testing::Test {
protected:
  // gtest runs this before it builds the first fixture object, and project_ relies on that: its
  // initialiser reads folder_. The sample is written once and shared, so a test must not change
  // it.
  static void SetUpTestSuite()
  {
    folder_ = new testing::TempDir();
    ASSERT_TRUE(testing::MakeSampleTender(folder_->path()));
  }
  static void TearDownTestSuite()
  {
    delete folder_;
    folder_ = nullptr;
  }
  // Finds the section by ID among the project's directories. An unknown ID records a failure and
  // returns an empty plan, so callers check the number of blocks or use at(0) before reading one.
  FormPlan plan(const std::string& section, const std::string& package = "pkg01")
  {
    for (model::XMLDIRECTORY d : project_.DIRECTORIES())
      if (d.ID() == section)
        return BuildFormPlan(project_, d, package, folder_->path());
    ADD_FAILURE() << "no section " << section;
    return {};
  }
  static testing::TempDir* folder_;
  // Loaded anew for each test, since gtest creates one fixture object per test.
  model::XMLPROJECT project_ = model::LoadPROJECT(folder_->path() / "HNZC2026-0158.xml");
};
testing::TempDir* SampleTables::folder_ = nullptr;

TEST_F(SampleTables, PriceGridWithPresetsSavedRowsAndDiscounts)
{
  const FormPlan p = plan("d13");
  ASSERT_EQ(p.blocks.size(), 1u);
  ASSERT_TRUE(p.blocks[0].table.grid);
  const GridPlan& g = *p.blocks[0].table.grid;
  std::vector<std::string> fields, captions;
  for (const GridColumn& c : g.columns) {
    fields.push_back(c.field);
    captions.push_back(c.caption);
  }
  EXPECT_EQ(fields, (std::vector<std::string>{"g1301", "g1302", "g1303", "g1304", "g1305", "g1305|sub010101",
                                              "g1305|sub010102"}));
  EXPECT_EQ(captions[5], "探头配置");
  EXPECT_EQ(captions[6], "软件升级");
  // Each row has eight cells for seven columns. The first cell lists fields, g1301 and g1302 in
  // two rows and none in the third; the others follow the columns and end with the two sub-columns
  // of g1305. The second row has 90 for one of these and nothing for the other.
  const std::vector<std::vector<std::string>> rows = {
      {"g1301,g1302", "彩色多普勒超声诊断仪主机", "1", "否", "1280000.00", "cat0101", "98", "95"},
      {"g1301,g1302", "凸阵探头", "4", "是", "26000.00", "cat0102", "90", ""},
      {"", "运输及保险", "1", "", "8000.00", "", "", ""}};
  EXPECT_EQ(g.rows, rows);
  EXPECT_TRUE(g.rowButtons);
  EXPECT_TRUE(g.columns[3].required);

  const FormPlan spares = plan("d14");
  ASSERT_TRUE(spares.blocks.at(0).table.grid);
  EXPECT_FALSE(spares.blocks[0].table.grid->rowButtons);
  EXPECT_EQ(spares.blocks[0].table.grid->rows.size(), 3u);
}

TEST_F(SampleTables, QuoteAndHtmlSections)
{
  const FormPlan quotes = plan("d15");
  ASSERT_EQ(quotes.blocks.at(0).table.quotes.size(), 1u);
  const QuotePlan& q = quotes.blocks[0].table.quotes[0];
  EXPECT_EQ(q.rows, (std::vector<QuoteRow>{{"1280000", "人民币", "CNY"}, {"176000", "美元", "USD"}}));
  EXPECT_EQ(q.currencies.size(), 3u);

  const FormPlan html = plan("d16");
  ASSERT_TRUE(html.blocks.at(0).table.html);
  const HtmlPagePlan& h = *html.blocks[0].table.html;
  EXPECT_TRUE(h.page.starts_with(JSFiles()));
  EXPECT_NE(h.page.find("<table border=\"1\""), std::string::npos);
  // The table keeps its border but has lost its width, so the body's clean-up has run.
  EXPECT_EQ(h.page.find("width=\"640\""), std::string::npos);
  EXPECT_EQ(h.values, (std::vector<std::pair<std::string, std::string>>{
                          {"C01", "迈瑞"}, {"C02", "95.5"}, {"C03", "代理商质保"}}));
}

} // namespace
} // namespace corvane::entryform
