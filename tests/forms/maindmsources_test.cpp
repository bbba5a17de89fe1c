#include "forms/maindmsources.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// An agent edited in its grid marks the supplier in the offered list's grid; the check
// results can be read but not edited.
TEST(MainDMSources, GridEditsRunTheSupplierHandlers) {
  MainDM dm;
  MainDMSources sources(dm);
  dm.ZBGHSTable.append();
  dm.ZBGHSTable.setText("GYSBH", "S1");
  dm.ZBGHSTable.setInteger("XZBZ", 0);
  dm.ZBGHSTable.post();
  dm.DLSMemTable.append();
  dm.DLSMemTable.setText("GYSBH", "S1");
  dm.DLSMemTable.post();
  int changed = 0;
  dm.onContentChanged = [&changed] { ++changed; };

  const int lxr = sources.ds_DLS.columnOf("LXR");
  ASSERT_GE(lxr, 0);
  EXPECT_TRUE(sources.ds_DLS.setData(sources.ds_DLS.index(0, lxr), QString("李四")));
  EXPECT_EQ(changed, 1);
  const int xzbz = sources.ds_ZBGHS.columnOf("XZBZ");
  EXPECT_EQ(sources.ds_ZBGHS.data(sources.ds_ZBGHS.index(0, xzbz)).toString(), QString("1"));

  dm.jyMemTable.append();
  dm.jyMemTable.setText("nr", "缺少内容");
  dm.jyMemTable.post();
  const QModelIndex cell = sources.jyDataSource.index(0, sources.jyDataSource.columnOf("nr"));
  EXPECT_EQ(sources.jyDataSource.data(cell).toString(), QString("缺少内容"));
  EXPECT_FALSE(sources.jyDataSource.setData(cell, QString("x")));
}

} // namespace
} // namespace corvane
