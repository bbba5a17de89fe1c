/*
 * Checks that FillProjectTables turns the XML text of a tender into rows of the in-memory tables
 * of a MainDM. Suppliers get a table of their own, while products, trademarks and models go into
 * three tables linked by the IDs of their parents. One MainDM is filled repeatedly, so each fill
 * has to replace the rows of the one before.
 */
#include "project/projecttables.h"

#include "model/xmlbind.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::project {
namespace {

// The rows of a table as "field=value,..." texts, in order.
std::vector<std::string> Rows(MemTable& t, std::initializer_list<const char*> fields)
{
  std::vector<std::string> out;
  // The extra count check keeps an empty table from yielding a row. The walk moves the table's
  // current record.
  for (t.first(); !t.eof() && t.recordCount() > 0; t.next()) {
    std::string row;
    for (const char* f : fields)
      row += (row.empty() ? "" : ",") + std::string(f) + "=" + t.text(f);
    out.push_back(row);
  }
  return out;
}

// The gaps are deliberate: g2 has no address or phone, m2 has a BZ that is no number, t2 has no
// models and p2 no trademarks.
constexpr const char* kProject = R"(<PROJECT><ID>p</ID>
<xyzbghs><XYZBGH><GYSBH>g1</GYSBH><GYSMC>甲公司</GYSMC><DWDZ>郑州</DWDZ><LXRHDDH>0371</LXRHDDH></XYZBGH>
<XYZBGH><GYSBH>g2</GYSBH><GYSMC>乙&amp;丙</GYSMC></XYZBGH></xyzbghs>
<PRODUCTS><PTIME><ID>p1</ID><PMMC>螺丝</PMMC><TRADEMARKS>
  <TRADEMARK><ID>t1</ID><PPMC>钢牌</PPMC><MODELS><MODEL><ID>m1</ID><CPMC>M6</CPMC><BZ>1</BZ></MODEL>
    <MODEL><ID>m2</ID><CPMC>M8</CPMC><BZ>x</BZ></MODEL></MODELS></TRADEMARK>
  <TRADEMARK><ID>t2</ID><PPMC>铁牌</PPMC></TRADEMARK></TRADEMARKS></PTIME>
<PTIME><ID>p2</ID><PMMC>螺母</PMMC></PTIME></PRODUCTS></PROJECT>)";

TEST(ProjectTables, FilledFromTheTenderInDocumentOrder)
{
  MainDM dm;
  // What an earlier project left goes.
  dm.PTIME_MemTable.append();
  dm.PTIME_MemTable.setText("ID", "old");
  dm.PTIME_MemTable.post();
  FillProjectTables(dm, kProject);
  EXPECT_EQ(Rows(dm.ZBGHSTable, {"GYSBH", "GYSMC", "DWDZ", "LXRHDDH", "XZBZ"}),
            (std::vector<std::string>{"GYSBH=g1,GYSMC=甲公司,DWDZ=郑州,LXRHDDH=0371,XZBZ=0",
                                      "GYSBH=g2,GYSMC=乙&丙,DWDZ=,LXRHDDH=,XZBZ=0"}));
  EXPECT_EQ(Rows(dm.PTIME_MemTable, {"ID", "PMMC"}), (std::vector<std::string>{"ID=p1,PMMC=螺丝", "ID=p2,PMMC=螺母"}));
  EXPECT_EQ(Rows(dm.TRADEMARK_MemTable, {"ID", "PPMC", "PTIME_ID"}),
            (std::vector<std::string>{"ID=t1,PPMC=钢牌,PTIME_ID=p1", "ID=t2,PPMC=铁牌,PTIME_ID=p1"}));
  // Each model repeats the IDs of both parents and the trademark's PPMC. The BZ text x becomes 0.
  EXPECT_EQ(Rows(dm.MODEL_MemTable, {"ID", "CPMC", "BZ", "TM_ID", "PTIME_ID", "PPMC"}),
            (std::vector<std::string>{"ID=m1,CPMC=M6,BZ=1,TM_ID=t1,PTIME_ID=p1,PPMC=钢牌",
                                      "ID=m2,CPMC=M8,BZ=0,TM_ID=t1,PTIME_ID=p1,PPMC=钢牌"}));
  // A project without any of them empties them.
  FillProjectTables(dm, "<PROJECT/>");
  EXPECT_EQ(dm.ZBGHSTable.recordCount(), 0);
  EXPECT_EQ(dm.MODEL_MemTable.recordCount(), 0);
  EXPECT_TRUE(dm.MODEL_MemTable.active());
  EXPECT_THROW(FillProjectTables(dm, "<PROJECT>"), model::XmlLoadError);
}

} // namespace
} // namespace corvane::project
