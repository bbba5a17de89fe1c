/*
 * Binds item models to the data module's tables and turns off editing in jyDataSource.
 */
#include "forms/maindmsources.h"

namespace corvane {

MainDMSources::MainDMSources(MainDM& dm)
    : jyDataSource(dm.jyMemTable), ds_DLS(dm.DLSMemTable), ds_ZBGHS(dm.ZBGHSTable),
      pModelDataSource(dm.MODEL_MemTable), ds_GPPYHL(dm.GPPYHL_MemTable) {
  jyDataSource.setAutoEdit(false);
}

} // namespace corvane
