#pragma once
// The head of every HTML entry page ("JSFiles"): the page opens, declares UTF-8 and carries
// its scripts in three script blocks: jQuery (1.12.4 followed by jquery-migrate 1.4.1, which
// keeps the 1.4-era calls tender pages were written against), the field-check library and
// the page logic (initPage, checkForm). The scripts are put into the program when it is built,
// so the head needs no file outside the program, wherever it is installed or copied. The
// entry-form builder appends a content's HTML and the page tail.

#include <string>
#include <string_view>

namespace corvane {

// The texts of the head's three script blocks.
struct EntryPageScripts {
  std::string jquery;     // jquery.js, then jquery-migrate.js
  std::string fieldCheck; // fieldcheck.js: checkFormItem and the other checks
  std::string pageLogic;  // pagelogic.js: initPage, checkForm
};

// The scripts the program carries (made from resources/pages and the npm prefix that
// scripts/setup fills, when the program was built).
const EntryPageScripts& EmbeddedEntryPageScripts();

// True when `text` can stand inside a script block as it is: it holds no "</script" in any
// letter case (which would end the block) and no "<!--" (which makes the HTML parser look past
// a later "</script>").
bool FitsScriptBlock(std::string_view text);

// The page head: "<html>", "<head>", the UTF-8 meta tag, one script block per script (the
// opening tag, CR LF, the text, CR LF, "</script>"), "</head>", an empty line and "<body>",
// lines joined by CR LF. Throws std::invalid_argument when a text does not fit a script block.
std::string JSFiles(const EntryPageScripts& scripts);

// The head with the scripts the program carries.
std::string JSFiles();

} // namespace corvane
