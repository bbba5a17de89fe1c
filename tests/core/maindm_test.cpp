/*
 * Checks the tables that MainDM owns and the handlers that tie the agent table DLSMemTable to the
 * supplier tables ZBGHSTable and GHBXHSTable. The first test turns field lists into text and
 * compares them, with the open state, to fixed values. The others build a SupplierTables fixture,
 * add one agent row, then edit, post or delete it and read both supplier tables back as short
 * strings. Reading back walks the tables, so it moves their cursors.
 */
#include "core/maindm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

// "name:size" of every field, types other than string as "name:int", "name:small",
// "name:float".
std::string Schema(const MemTable& t) {
  std::string out;
  // Fields keep the order that fields() gives, so a moved field fails the comparison just like a
  // renamed one. A table without fields yields the empty string.
  for (const auto& f : t.fields()) {
    if (!out.empty())
      out += " ";
    out += f.name + ":";
    switch (f.type) {
    case FieldType::String: out += std::to_string(f.size); break;
    case FieldType::Integer: out += "int"; break;
    case FieldType::SmallInt: out += "small"; break;
    case FieldType::Float: out += "float"; break;
    }
  }
  return out;
}

TEST(MainDM, TablesCarryTheirFieldsAndStartOpen) {
  MainDM dm;
  struct Case {
    // Refers to a table inside dm, which is declared before the list and so outlives it.
    const MemTable& table;
    const char* schema;
    bool open;
  };
  const std::vector<Case> cases = {
      {dm.jyMemTable, "dirname:100 pkgname:60 nr:200 SM:200", true},
      {dm.DLSMemTable, "GYSBH:36 GYSMC:100 DWDZ:200 FRDBXM:20 LXR:20 LXDH:20 PPXHS:400", true},
      {dm.ZBGHSTable,
       "GYSBH:36 GYSMC:200 FRDBXM:20 LXR:20 LXDH:20 GYSWZ:50 DWDZ:200 LXRHDDH:20 XZBZ:int", true},
      {dm.GHBXHSTable, "GYSBH:36 PMXH:36 PPXH:36 BMC:40 BMS:100 PPMC:40 PMMC:40 BXH:36", true},
      {dm.PTIME_MemTable, "ID:36 PMMC:100 PKGID:36", true},
      {dm.TRADEMARK_MemTable, "ID:36 PPBH:36 PPMC:100 PTIME_ID:36", true},
      {dm.PM_PARAMETER_MemTable,
       "ID:36 CSSM:40 SFBL:small SJLX:2 CD:int SXH:int XSW:int PTIME_ID:36", true},
      {dm.MODEL_MemTable,
       "ID:36 CPMC:40 CPMS:40 BZ:small CPTP:100 CPWZ:100 TM_ID:36 PTIME_ID:36 PPMC:64 XZBZ:small",
       true},
      {dm.Model_Param_MemTable, "MODEL_ID:36 CSBH:36 CSZ:200 TM_ID:36", true},
      {dm.ParamsTable, "", false},
      {dm.GPPYHL_MemTable, "PMXH:40 PPXH:40 PPMC:64 YHL:float YHLTOTAL:float YHLCOUNT:int", true},
      {dm.DBZBJ_MemTable, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table.name());
    EXPECT_EQ(Schema(c.table), c.schema);
    EXPECT_EQ(c.table.active(), c.open);
  }
}

// The project offers S1, S2 and S3; S1 supplies three pairs (two of them next to each other),
// S2 and S3 one each.
struct SupplierTables {
  SupplierTables() {
    for (const char* id : {"S1", "S2", "S3"}) {
      dm.ZBGHSTable.append();
      dm.ZBGHSTable.setText("GYSBH", id);
      dm.ZBGHSTable.setInteger("XZBZ", 0);
      dm.ZBGHSTable.post();
    }
    // The two S1 rows in a row matter: a deleting walk that steps on after each removal would skip
    // the second one.
    for (const char* id : {"S1", "S1", "S2", "S1", "S3"}) {
      dm.GHBXHSTable.append();
      dm.GHBXHSTable.setText("GYSBH", id);
      dm.GHBXHSTable.post();
    }
    // Set last, so nothing that filling the tables triggers is counted. The lambda holds this, so
    // the fixture must not be copied or moved.
    dm.onContentChanged = [this] { ++changed; };
  }

  void AddAgent(const std::string& gysbh, const std::string& ppxhs) {
    // The post at the end already runs the agent handlers once, raising changed by one. The new
    // row stays current, so a test can call edit() or remove() straight away.
    dm.DLSMemTable.append();
    dm.DLSMemTable.setText("GYSBH", gysbh);
    dm.DLSMemTable.setText("PPXHS", ppxhs);
    dm.DLSMemTable.post();
  }

  // "S1=1 S2=0 S3=0"
  std::string Marks() {
    std::string out;
    auto& t = dm.ZBGHSTable;
    // Walks visible rows only: a filter left on the table would show up here as missing suppliers.
    for (t.first(); !t.eof(); t.next())
      out += (out.empty() ? "" : " ") + t.text("GYSBH") + "=" + t.text("XZBZ");
    return out;
  }

  std::string Supplies() {
    std::string out;
    // Gives the rows in table order, duplicates included, so a partly finished deletion is
    // visible.
    auto& t = dm.GHBXHSTable;
    for (t.first(); !t.eof(); t.next())
      out += (out.empty() ? "" : " ") + t.text("GYSBH");
    return out;
  }

  MainDM dm;
  int changed = 0;
};

// Marks the ZBGHSTable row of `gysbh` as listed (XZBZ 1), as an earlier edit would have.
void PreMark(MainDM& dm, const std::string& gysbh) {
  // A number without a supplier, such as S9, changes nothing. On a match the cursor stays on that
  // row.
  if (dm.ZBGHSTable.locate("GYSBH", gysbh)) {
    dm.ZBGHSTable.edit();
    dm.ZBGHSTable.setInteger("XZBZ", 1);
    dm.ZBGHSTable.post();
  }
}

TEST(MainDMSuppliers, AgentEditsAndDeletesKeepTheSupplierTablesConsistent) {
  struct Case {
    const char* name;
    std::string gysbh, ppxhs;
    bool remove; // delete the agent row instead of editing it
    std::string marks, supplies;
  };
  const std::vector<Case> cases = {
      {"edit, empty PPXHS: mark and drop every supply row", "S1", "", false,
       "S1=1 S2=0 S3=0", "S2 S3"},
      {"edit, PPXHS set: mark only", "S2", "P1|B1", false, "S1=0 S2=1 S3=0", "S1 S1 S2 S1 S3"},
      {"edit of the last supplier's row", "S3", "", false, "S1=0 S2=0 S3=1", "S1 S1 S2 S1"},
      {"delete: unmark and drop its supply rows", "S1", "P1|B1", true, "S1=0 S2=0 S3=0",
       "S2 S3"},
      {"edit, unmatched supplier", "S9", "", false, "S1=0 S2=0 S3=0", "S1 S1 S2 S1 S3"},
      {"delete, unmatched supplier", "S9", "", true, "S1=0 S2=0 S3=0", "S1 S1 S2 S1 S3"},
      {"quote in the number matches nothing", "S1' OR '1'='1", "", false, "S1=0 S2=0 S3=0",
       "S1 S1 S2 S1 S3"},
  };
  // For S1 with empty PPXHS, the three S1 rows go and "S2 S3" stays; for S2 with "P1|B1" all five
  // supply rows stay and only the mark changes. The edit is not posted here, so both effects must
  // be in place once edit() returns.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SupplierTables s;
    s.AddAgent(c.gysbh, c.ppxhs);
    if (c.remove) {
      // Without a mark set beforehand, the expected S1=0 would hold even if the delete cleared
      // nothing.
      PreMark(s.dm, c.gysbh);
      EXPECT_TRUE(s.dm.DLSMemTable.remove());
      EXPECT_TRUE(s.dm.DLSMemTable.isEmpty());
    } else {
      EXPECT_TRUE(s.dm.DLSMemTable.edit());
    }
    EXPECT_EQ(s.Marks(), c.marks);
    EXPECT_EQ(s.Supplies(), c.supplies);
    EXPECT_FALSE(s.dm.ZBGHSTable.filtered()) << "the handlers leave no filter behind";
  }
}

TEST(MainDMSuppliers, DeleteClearsAMarkSetByAnEarlierEdit) {
  SupplierTables s;
  s.AddAgent("S2", "P1|B1");
  s.dm.DLSMemTable.edit();
  // Ends the edit, so the remove below deletes a stored row and not one still in its buffer.
  s.dm.DLSMemTable.post();
  EXPECT_EQ(s.Marks(), "S1=0 S2=1 S3=0");
  s.dm.DLSMemTable.remove();
  EXPECT_EQ(s.Marks(), "S1=0 S2=0 S3=0");
  EXPECT_EQ(s.Supplies(), "S1 S1 S1 S3");
}

TEST(MainDMSuppliers, PostingAnAgentRowPostsTheSupplierTablesAndFlagsTheContent) {
  SupplierTables s;
  auto& dm = s.dm;
  int& changed = s.changed;
  s.AddAgent("S1", "P1|B1");
  EXPECT_EQ(changed, 1) << "appending a row posts it too";
  dm.DLSMemTable.edit();
  // Left unposted on purpose of the check: the agent's post has to store it, which adds the sixth
  // S1 expected below.
  dm.GHBXHSTable.append(); // a supply row being entered with the agent row
  dm.GHBXHSTable.setText("GYSBH", "S1");
  dm.DLSMemTable.setText("LXR", "张三");
  dm.DLSMemTable.post();
  // One agent post counts as one change, although supplier rows are posted along with it.
  EXPECT_EQ(changed, 2);
  EXPECT_FALSE(dm.ZBGHSTable.editing());
  EXPECT_FALSE(dm.GHBXHSTable.editing());
  EXPECT_EQ(s.Supplies(), "S1 S1 S2 S1 S3 S1");
  EXPECT_EQ(s.Marks(), "S1=1 S2=0 S3=0");
  dm.DLSMemTable.first();
  EXPECT_EQ(dm.DLSMemTable.text("LXR"), "张三");
}

} // namespace
} // namespace corvane
