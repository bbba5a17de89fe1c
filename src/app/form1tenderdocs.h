#pragma once
// The tender document page of the main window (tab_zbwj2): the panel zbwj_pnl5 and the grid
// zbwj_asGrid listing the tender's documents and attachments, each with a "下载查看" link that
// saves a copy where the supplier chooses. The rows, names and widths come from tenderdocs.

#include <QTableWidget>
#include <QWidget>

namespace corvane {

class TForm1;

// The page's controls, made on first use inside form.tab_zbwj2.
struct TenderDocsPage {
  QWidget* zbwj_pnl5 = nullptr;
  QTableWidget* zbwj_asGrid = nullptr;
};
TenderDocsPage EnsureTenderDocsPage(TForm1& form);

// Fills the grid from the open project's file list (the open calls it once the project is
// published). A file list that cannot be read leaves the grid empty and logs why.
void ShowTenderFileList(TForm1& form);

// act_ckzbwjExecute, plugged in as Form1Services::showTenderDocuments: hides the wait box;
// with a project open, LeavePage and the page is shown; otherwise "对不起，您还没有打开项目文件!".
void ShowTenderDocuments(TForm1& form);

// zbwj_asGridAnchorClick for grid row `row`.
void zbwj_asGridAnchorClick(TForm1& form, int row);

// zbwj_pnl5Resize: the grid's column widths for its present width.
void zbwj_pnl5Resize(TForm1& form);

} // namespace corvane
