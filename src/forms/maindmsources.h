#pragma once
// The data sources of the data module: the item models the forms' grids bind to. The
// multi-currency quote source has no fixed table (its user sets one), so its users make
// their own MemTableModel over the table they define.

#include "core/maindm.h"
#include "forms/memtablemodel.h"

namespace corvane {

class MainDMSources {
public:
  // The module must outlive the sources.
  explicit MainDMSources(MainDM& dm);

  MemTableModel jyDataSource;     // over jyMemTable; read-only (does not start editing)
  MemTableModel ds_DLS;           // over DLSMemTable
  MemTableModel ds_ZBGHS;         // over ZBGHSTable
  MemTableModel pModelDataSource; // over MODEL_MemTable
  MemTableModel ds_GPPYHL;        // over GPPYHL_MemTable
};

} // namespace corvane
