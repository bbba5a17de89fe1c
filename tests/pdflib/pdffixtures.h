#pragma once
// What the PDF library's tests share: the offscreen Qt application, small PDFs drawn for the
// tests, the settings file, and the independent readers (qpdf, pdftotext, pdfinfo) run as
// programs.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvane::testing {

// A page to draw: its size in points and the one line of text on it.
struct FixturePage {
  double width = 595;
  double height = 842;
  std::string text;
};
// Draws the pages with Qt (the text in AR PL UMing CN, 20 pt, near the top left).
void MakePdf(const std::filesystem::path& file, const std::vector<FixturePage>& pages);
// A one-page PDF with a filled text form field "bidder" (value "ACME"), a link to
// "https://bid.example.invalid/notice" and the text "FORM",
// written as PDF source and put right by `qpdf`.
void MakeFormPdf(const std::filesystem::path& file);

// Runs a shell command made of the tests' own paths; its standard output, and the exit status.
struct Ran {
  int status = -1;
  std::string out;
};
Ran Shell(const std::string& command);
// Single-quoted for the shell.
std::string Quoted(const std::filesystem::path& path);

// pdftotext of one page (from 1), in the given mode ("" for reading order, "-layout", "-raw").
std::string PageText(const std::filesystem::path& pdf, int page, const std::string& mode = "");
// The text with every run of white space (CJK blanks too) made one blank, trimmed.
std::string Squeezed(const std::string& text);
// The text without any white space.
std::string WithoutBlanks(const std::string& text);
// The page count pdfinfo reports; -1 when it cannot read the file.
int PdfinfoPages(const std::filesystem::path& pdf);
// True when `qpdf --check` finds the file sound.
bool QpdfCheckClean(const std::filesystem::path& pdf);

// Points CORVANE_CONFIG at a settings file with the given text for the object's life.
class SettingsFile {
public:
  SettingsFile(const std::filesystem::path& dir, const std::string& text);
  ~SettingsFile();
  SettingsFile(const SettingsFile&) = delete;
  SettingsFile& operator=(const SettingsFile&) = delete;

private:
  std::optional<std::string> saved_;
};

} // namespace corvane::testing
