#pragma once
// The document sections on the main window: the four document calls of Form1Services
// (preview, download, import, view PDF, as tsWord's buttons call them) and the bulk download
// button bjwj_btn_qbxz ("全部下载") on Panel7 at the bottom of the edit page, over DocSections.
// Conversions run on the window's own LibreOffice engine, which pumps the window's events while
// it converts; views open in Corvane's PDF viewer.

#include "app/docsections.h"
#include "app/form1services.h"
#include "platform/office/libreoffice.h"

#include <QPushButton>
#include <QWidget>

#include <memory>

namespace corvane {

class TForm1;

// What the plug takes from the program; empty members take the real ones.
struct Form1DocsServices {
  office::LibreOfficeSettings office;      // the window's engine (soffice, time limit)
  office::ConverterRunner* runner = nullptr; // null: child processes, events pumped
  std::function<void(const std::filesystem::path&, const std::string&)> showPdf; // ShowPdfViewer
  std::function<PdfCheck(const std::filesystem::path&)> checkPdf;              // CheckPdfFile
  std::function<void(const std::filesystem::path&, const std::filesystem::path&)> copyFile;
  std::function<void(TForm1&)> updateProgress; // UpdateProgress of the section tree's page
  std::function<std::string()> newGuid;
};

class Form1Docs {
public:
  explicit Form1Docs(Form1DocsServices services = {});
  ~Form1Docs();

  // Sets the four document calls of `services` to this object's (which must outlive them).
  void Plug(Form1Services& services);
  // Adds Panel7 (when the edit page has none) with bjwj_btn_qbxz; once per window.
  void Attach(TForm1& form);

  void PreviewTemplate(TForm1& form);
  void DownloadTemplate(TForm1& form);
  void ImportBidDoc(TForm1& form);
  void ViewBidDocPdf(TForm1& form);
  void bjwj_btn_qbxzClick(TForm1& form);
  // Panel7Resize: the button 30 pixels from the right edge, centred vertically.
  static void Panel7Resize(QWidget* Panel7, QPushButton* bjwj_btn_qbxz);

  // The engine the window converts with (made on first use).
  office::LibreOffice& engine(TForm1& form);

private:
  DocSections sections(TForm1& form, DocSectionHost& host);

  Form1DocsServices services_;
  std::unique_ptr<office::ConverterRunner> ownRunner_;
  std::unique_ptr<office::LibreOffice> engine_;
};

} // namespace corvane
