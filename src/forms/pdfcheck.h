#pragma once
// Whether a file is a PDF that Corvane can show and hand on: read by Qt PDF, the same engine
// as the viewer (forms/pdfviewer.h). No widgets; a QGuiApplication is not needed.

#include <filesystem>

namespace corvane {

enum class PdfCheck {
  Usable,        // begins with "%PDF-", opens without a password and has a page
  NotPdf,        // anything else: not a PDF, damaged or truncated, without pages, unreadable
  NeedsPassword, // opening it asks for a user password (an owner password alone is Usable)
};

PdfCheck CheckPdfFile(const std::filesystem::path& file);

} // namespace corvane
