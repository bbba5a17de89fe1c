#pragma once
// The data module: the in-memory tables the entry forms, the bid-data check and the
// check-result form share for the whole run, and the handlers that keep the supplier tables
// consistent while an agent list is edited.
//
//   jyMemTable            findings of the bid-data check (open from start-up)
//   DLSMemTable           suppliers entered in an agent list, with their product/brand text
//   ZBGHSTable            suppliers the project offers; XZBZ 1 marks one in DLSMemTable
//   GHBXHSTable           per supplier, the product and brand pairs it supplies
//   PTIME_MemTable        products of the packages
//   TRADEMARK_MemTable    brands of a product
//   PM_PARAMETER_MemTable parameter definitions of a product
//   MODEL_MemTable        models of a brand
//   Model_Param_MemTable  parameter values of a model
//   ParamsTable           parameter grid of an entry form (fields defined by its user)
//   GPPYHL_MemTable       discount rates per product and brand
//   DBZBJ_MemTable        multi-currency quotes of an entry form (fields defined by its user)
//
// Every table with fixed fields is defined and open after construction; ParamsTable and
// DBZBJ_MemTable are closed and without fields. The views over the tables (the data sources
// of the forms) are Qt models in src/forms.

#include "core/memtable.h"

#include <functional>

namespace corvane {

class MainDM {
public:
  // Defines the tables and wires the supplier handlers.
  MainDM();
  MainDM(const MainDM&) = delete;
  MainDM& operator=(const MainDM&) = delete;

  MemTable jyMemTable{"jyMemTable"};
  MemTable DLSMemTable{"DLSMemTable"};
  MemTable ZBGHSTable{"ZBGHSTable"};
  MemTable GHBXHSTable{"GHBXHSTable"};
  MemTable PTIME_MemTable{"PTIME_MemTable"};
  MemTable TRADEMARK_MemTable{"TRADEMARK_MemTable"};
  MemTable PM_PARAMETER_MemTable{"PM_PARAMETER_MemTable"};
  MemTable MODEL_MemTable{"MODEL_MemTable"};
  MemTable Model_Param_MemTable{"Model_Param_MemTable"};
  MemTable ParamsTable{"ParamsTable"};
  MemTable GPPYHL_MemTable{"GPPYHL_MemTable"};
  MemTable DBZBJ_MemTable{"DBZBJ_MemTable"};

  // Called after a row of DLSMemTable was posted: the main window sets its content-changed
  // flag (FnrChanged) here. May be empty.
  std::function<void()> onContentChanged;

  // The supplier handlers, wired to DLSMemTable's afterEdit, afterPost and beforeDelete.
  // AfterEdit: the ZBGHSTable row with the same GYSBH gets XZBZ 1; when the agent row's PPXHS
  // is empty, every GHBXHSTable row of that GYSBH is deleted.
  void DLSMemTableAfterEdit(MemTable& dls);
  // AfterPost: pending edits of ZBGHSTable and GHBXHSTable are posted, then onContentChanged.
  void DLSMemTableAfterPost(MemTable& dls);
  // BeforeDelete: the ZBGHSTable row with the same GYSBH gets XZBZ 0 and every GHBXHSTable row
  // of that GYSBH is deleted.
  // A GYSBH without a ZBGHSTable row changes nothing there.
  void DLSMemTableBeforeDelete(MemTable& dls);

private:
  void markSupplier(const std::string& gysbh, int xzbz);
  void deleteSupplies(const std::string& gysbh);
};

} // namespace corvane
