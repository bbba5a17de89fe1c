#pragma once
// Files for the document tests, made at test time: PDFs (plain, encrypted with qpdf), Word
// packages (OOXML written with libarchive), and a small project with document sections.

#include "app/projectsession.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace corvane::testing {

// A one-page PDF per entry of `pages` ... one page per line list; Helvetica, ASCII text.
std::string MakePdf(const std::vector<std::string>& lines, int pages = 1);
// `source` encrypted by qpdf (AES-256) with the passwords; true when qpdf succeeded.
bool EncryptPdf(const std::filesystem::path& source, const std::filesystem::path& target,
                const std::string& userPassword, const std::string& ownerPassword);
// A ZIP holding the entries (name, bytes), stored.
void MakeZip(const std::filesystem::path& file, const std::vector<std::pair<std::string, std::string>>& entries);
// A minimal Word package (word/document.xml with `text`).
void MakeDocx(const std::filesystem::path& file, const std::string& text);

// A work folder with a small project:
//  dc  "投标函" common (MBTG 0), one kind-6 content c1, template resources/mb/函.doc (RTF);
//  dp  "服务方案" both packages (MBTG 1), one kind-8 content c2, template resources/mb/方案.pdf;
//  two "技术文件" per package, contents c3 (kind 6, template 技术.docx) and c4 (kind 10, with an
//      imported document resources/tb/K10.doc for pkg01);
// packages pkg01 "一包" and pkg02 "二包", both selected; a work item to record in.
struct DocProject {
  explicit DocProject(const std::filesystem::path& root);
  std::filesystem::path root;
  std::filesystem::path work;
  ProjectSession session;
  model::XMLTBWORK tbwork;
};

} // namespace corvane::testing
