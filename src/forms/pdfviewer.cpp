/*
 * Shows a PDF in a window of its own, which owns the file on disk while it lives. The constructor
 * wires document, view and layout before it loads the file; closing deletes the window, and the
 * destructor removes the file. A pointer to the viewer therefore ends with the window.
 */
#include "forms/pdfviewer.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

PdfViewer::PdfViewer(const std::filesystem::path& file, const std::string& title, QWidget* parent)
    : QWidget(parent, Qt::Window), file_(file)
{
  setObjectName("PdfViewer");
  setAttribute(Qt::WA_DeleteOnClose);
  QString caption = QString::fromUtf8(kTitle);
  if (!title.empty())
    caption += " - " + QString::fromStdString(title);
  setWindowTitle(caption);
  document_ = new QPdfDocument(this);
  view_ = new QPdfView(this);
  view_->setObjectName("pdfView");
  view_->setDocument(document_);
  view_->setPageMode(QPdfView::PageMode::MultiPage);
  view_->setZoomMode(QPdfView::ZoomMode::FitToWidth);
  view_->setPageSpacing(12);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
  document_->load(QString::fromStdString(file_.string()));
  if (QScreen* s = QGuiApplication::primaryScreen()) {
    const QRect area = s->availableGeometry();
    // A work area of 1920x800 gives 900 by 800 * 9 / 10 = 720.
    resize(std::min(900, area.width()), std::min(1000, area.height()) * 9 / 10);
  }
}

PdfViewer::~PdfViewer()
{
  // Windows refuses to delete a file that is still open, so the document is closed first. The
  // error code overload keeps a failed removal from throwing out of the destructor.
  document_->close();
  std::error_code ec;
  std::filesystem::remove(file_, ec);
}

PdfViewer* ShowPdfViewer(const std::filesystem::path& file, const std::string& title, QWidget* parent)
{
  auto* viewer = new PdfViewer(file, title, parent);
  // Over the middle of the window it was opened from (a window manager may place it anew).
  if (parent != nullptr && parent->isVisible()) {
    const QRect over = parent->window()->frameGeometry();
    viewer->move(over.center() - QPoint(viewer->width() / 2, viewer->height() / 2));
  }
  viewer->show();
  viewer->raise();
  return viewer;
}

} // namespace corvane
