#pragma once
// Corvane's PDF viewer: one window per document on Qt PDF, pages one under the other, fitted to
// the window's width. The viewer shows a private copy: the file it was given is removed when
// the window closes (or when it fails to load).

#include <QPdfDocument>
#include <QPdfView>
#include <QWidget>

#include <filesystem>
#include <string>

namespace corvane {

class PdfViewer : public QWidget {
  Q_OBJECT
public:
  inline static constexpr const char* kTitle = "投标文件预览";

  // Loads `file`; the window's title is kTitle, " - " and `title` when given.
  PdfViewer(const std::filesystem::path& file, const std::string& title, QWidget* parent = nullptr);
  ~PdfViewer() override;

  QPdfDocument* document() const { return document_; }
  QPdfView* view() const { return view_; }
  const std::filesystem::path& file() const { return file_; }

private:
  std::filesystem::path file_;
  QPdfDocument* document_;
  QPdfView* view_;
};

// Opens a viewer window for `file` (deleted when closed) and returns it.
PdfViewer* ShowPdfViewer(const std::filesystem::path& file, const std::string& title, QWidget* parent = nullptr);

} // namespace corvane
