/*
 * Checks the signature bytes before handing the file to Qt PDF, then sorts the load result,
 * keeping a password error apart from the other failures.
 */
#include "forms/pdfcheck.h"

#include <QPdfDocument>
#include <QString>

#include <fstream>

namespace corvane {

PdfCheck CheckPdfFile(const std::filesystem::path& file)
{
  char head[5] = {};
  {
    std::ifstream in(file, std::ios::binary);
    // A file shorter than five bytes fails this read.
    if (!in.read(head, sizeof head))
      return PdfCheck::NotPdf;
  }
  if (std::string_view(head, sizeof head) != "%PDF-")
    return PdfCheck::NotPdf;
  QPdfDocument document;
  const QPdfDocument::Error error = document.load(QString::fromStdString(file.string()));
  if (error == QPdfDocument::Error::IncorrectPassword)
    return PdfCheck::NeedsPassword;
  if (error != QPdfDocument::Error::None || document.pageCount() < 1)
    return PdfCheck::NotPdf;
  return PdfCheck::Usable;
}

} // namespace corvane
