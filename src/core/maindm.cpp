/*
 * Builds ten in-memory tables and keeps three of them in step through events. The constructor
 * defines fields and indexes, opens the tables, then hooks three handlers to DLSMemTable. From
 * there an edit or delete in DLSMemTable flows through markSupplier and deleteSupplies into
 * ZBGHSTable and GHBXHSTable, matched by the GYSBH text the three share. A post in DLSMemTable
 * posts whatever edits are still pending in those two and then calls onContentChanged.
 */
#include "core/maindm.h"

#include <initializer_list>
#include <utility>

namespace corvane {

namespace {

// Defines `t` from (name, size) pairs of string fields and opens it.
void DefineStrings(MemTable& t, std::initializer_list<std::pair<const char*, int>> fields) {
  for (const auto& [name, size] : fields)
    t.addField(StringField(name, size));
}

void PrimaryIndex(MemTable& t, const char* field) {
  // The name is derived from the field: "GYSBH" gives an index called "GYSBH_PK" over that one
  // column.
  t.addIndex(IndexDef{std::string(field) + "_PK", {field}, true});
}

} // namespace

MainDM::MainDM() {
  DefineStrings(jyMemTable, {{"dirname", 100}, {"pkgname", 60}, {"nr", 200}, {"SM", 200}});

  DefineStrings(DLSMemTable, {{"GYSBH", 36}, {"GYSMC", 100}, {"DWDZ", 200}, {"FRDBXM", 20},
                              {"LXR", 20}, {"LXDH", 20}, {"PPXHS", 400}});
  PrimaryIndex(DLSMemTable, "GYSBH");

  DefineStrings(ZBGHSTable, {{"GYSBH", 36}, {"GYSMC", 200}, {"FRDBXM", 20}, {"LXR", 20},
                             {"LXDH", 20}, {"GYSWZ", 50}, {"DWDZ", 200}, {"LXRHDDH", 20}});
  ZBGHSTable.addField(TypedField("XZBZ", FieldType::Integer));
  PrimaryIndex(ZBGHSTable, "GYSBH");

  DefineStrings(GHBXHSTable, {{"GYSBH", 36}, {"PMXH", 36}, {"PPXH", 36}, {"BMC", 40},
                              {"BMS", 100}, {"PPMC", 40}, {"PMMC", 40}, {"BXH", 36}});
  GHBXHSTable.addIndex(IndexDef{"GYSBH_IDX", {"GYSBH"}, false});

  DefineStrings(PTIME_MemTable, {{"ID", 36}, {"PMMC", 100}, {"PKGID", 36}});
  PrimaryIndex(PTIME_MemTable, "ID");

  DefineStrings(TRADEMARK_MemTable, {{"ID", 36}, {"PPBH", 36}, {"PPMC", 100}, {"PTIME_ID", 36}});
  PrimaryIndex(TRADEMARK_MemTable, "ID");

  DefineStrings(PM_PARAMETER_MemTable, {{"ID", 36}, {"CSSM", 40}});
  PM_PARAMETER_MemTable.addField(TypedField("SFBL", FieldType::SmallInt));
  PM_PARAMETER_MemTable.addField(StringField("SJLX", 2));
  PM_PARAMETER_MemTable.addField(TypedField("CD", FieldType::Integer));
  PM_PARAMETER_MemTable.addField(TypedField("SXH", FieldType::Integer));
  PM_PARAMETER_MemTable.addField(TypedField("XSW", FieldType::Integer));
  PM_PARAMETER_MemTable.addField(StringField("PTIME_ID", 36));
  PrimaryIndex(PM_PARAMETER_MemTable, "ID");

  DefineStrings(MODEL_MemTable, {{"ID", 36}, {"CPMC", 40}, {"CPMS", 40}});
  MODEL_MemTable.addField(TypedField("BZ", FieldType::SmallInt));
  // DefineStrings can run again on a table because it only adds fields; splitting the call puts BZ
  // between CPMS and CPTP.
  DefineStrings(MODEL_MemTable, {{"CPTP", 100}, {"CPWZ", 100}, {"TM_ID", 36}, {"PTIME_ID", 36},
                                 {"PPMC", 64}});
  MODEL_MemTable.addField(TypedField("XZBZ", FieldType::SmallInt));
  PrimaryIndex(MODEL_MemTable, "ID");
  MODEL_MemTable.addIndex(IndexDef{"TM_ID_IDX", {"TM_ID"}, false});

  DefineStrings(Model_Param_MemTable, {{"MODEL_ID", 36}, {"CSBH", 36}, {"CSZ", 200}, {"TM_ID", 36}});
  Model_Param_MemTable.addIndex(IndexDef{"MODEL_CSBH_IDX", {"MODEL_ID", "CSBH"}, false});

  DefineStrings(GPPYHL_MemTable, {{"PMXH", 40}, {"PPXH", 40}, {"PPMC", 64}});
  GPPYHL_MemTable.addField(TypedField("YHL", FieldType::Float));
  GPPYHL_MemTable.addField(TypedField("YHLTOTAL", FieldType::Float));
  GPPYHL_MemTable.addField(TypedField("YHLCOUNT", FieldType::Integer));

  // Opening waits until here so that each table already has its full set of fields and indexes.
  for (MemTable* t : {&jyMemTable, &DLSMemTable, &ZBGHSTable, &GHBXHSTable, &PTIME_MemTable,
                      &TRADEMARK_MemTable, &PM_PARAMETER_MemTable, &MODEL_MemTable,
                      &Model_Param_MemTable, &GPPYHL_MemTable})
    t->open();

  // The lambdas hold this object's address, so they are valid only while it stays alive and in
  // place.
  DLSMemTable.afterEdit = [this](MemTable& t) { DLSMemTableAfterEdit(t); };
  DLSMemTable.afterPost = [this](MemTable& t) { DLSMemTableAfterPost(t); };
  DLSMemTable.beforeDelete = [this](MemTable& t) { DLSMemTableBeforeDelete(t); };
}

void MainDM::markSupplier(const std::string& gysbh, int xzbz) {
  // Found by an equality test on GYSBH: no value can widen what is matched.
  ZBGHSTable.setFilter("GYSBH", gysbh);
  // An unknown GYSBH leaves the filtered view empty: nothing is written, but the filter is still
  // cleared below.
  if (!ZBGHSTable.isEmpty()) {
    ZBGHSTable.edit();
    ZBGHSTable.setInteger("XZBZ", xzbz);
  }
  // Removing the filter posts the change, as leaving a filtered view does.
  ZBGHSTable.clearFilter();
}

// Scans the whole table and leaves its cursor at the end. With rows A, A, B and key A, the first
// removal makes the second A current, so calling next() after remove() would skip it.
void MainDM::deleteSupplies(const std::string& gysbh) {
  GHBXHSTable.first();
  while (!GHBXHSTable.eof()) {
    if (GHBXHSTable.text("GYSBH") == gysbh)
      GHBXHSTable.remove(); // the next row becomes current
    else
      GHBXHSTable.next();
  }
}

void MainDM::DLSMemTableAfterEdit(MemTable& dls) {
  const std::string gysbh = dls.text("GYSBH");
  markSupplier(gysbh, 1);
  // An empty PPXHS drops the supplier's rows from GHBXHSTable; any other text leaves them as they
  // are.
  if (dls.text("PPXHS").empty())
    deleteSupplies(gysbh);
}

void MainDM::DLSMemTableAfterPost(MemTable&) {
  if (ZBGHSTable.editing())
    ZBGHSTable.post();
  if (GHBXHSTable.editing())
    GHBXHSTable.post();
  // Called last, so the listener finds both tables already posted; an unset callback is skipped.
  if (onContentChanged)
    onContentChanged();
}

// Runs before the delete because GYSBH must still be readable from the row that is about to go.
void MainDM::DLSMemTableBeforeDelete(MemTable& dls) {
  const std::string gysbh = dls.text("GYSBH");
  markSupplier(gysbh, 0);
  deleteSupplies(gysbh);
}

} // namespace corvane
