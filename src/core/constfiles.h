#pragma once
// The head of every HTML entry page: the page opens, declares UTF-8 and loads jQuery (1.12.4
// with jquery-migrate 1.4.1, which keeps the 1.4-era calls tender pages were written
// against), the field-check library and the page logic, then opens the body. The entry-form
// builder appends a content's HTML and the page tail.

#include <filesystem>
#include <string>
#include <vector>

namespace corvane {

// Where the four scripts of the head are, in the order the head loads them.
struct EntryPageScripts {
  std::filesystem::path jquery;
  std::filesystem::path jqueryMigrate;
  std::filesystem::path fieldCheck; // fieldcheck.js: checkFormItem and the other checks
  std::filesystem::path pageLogic;  // pagelogic.js: initPage, checkForm
};

// The scripts under `pagesDir` (our own two) and `npmDir` (the npm prefix holding
// node_modules/jquery and node_modules/jquery-migrate).
EntryPageScripts EntryPageScriptsIn(const std::filesystem::path& pagesDir,
                                    const std::filesystem::path& npmDir);

// The scripts of this source and build tree (resources/pages and the npm prefix that
// scripts/setup fills).
EntryPageScripts BuildTreeEntryPageScripts();

// The scripts that are not regular files; empty when all are there.
std::vector<std::filesystem::path> MissingEntryPageScripts(const EntryPageScripts& scripts);

// A file: URL of an absolute path, every byte but unreserved characters and "/"
// percent-encoded, so that blanks, quotes and CJK names cannot break the attribute it goes in.
std::string FileUrl(const std::filesystem::path& absolutePath);

// The page head ("JSFiles"): "<html>", "<head>", the UTF-8 meta tag, the four script tags (by
// file URL), "</head>", an empty line and "<body>", lines joined by CR LF.
std::string JSFiles(const EntryPageScripts& scripts);

} // namespace corvane
