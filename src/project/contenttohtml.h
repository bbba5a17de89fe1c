#pragma once
// Bid content as small HTML pages for the HTML-to-PDF converter: a template text with its
// "{ZDMC}" placeholders filled from the posted entry, a grid content as a table of its posted
// rows, and the heading and picture blocks that the generation joins into a page with
// HtmlPageWrap. Every result is UTF-8 with CR LF line ends and carries its own head: write it
// unchanged with StringToFile_Enc(file, page, TextEncoding::Utf8, true, false).
//
// Every text taken from the model is HTML-escaped where it is placed (& < > " ' as &amp; &lt;
// &gt; &quot; &#39;): titles, the template text between its placeholders, the column captions
// after XmlUnescape and each posted value after XmlUnescape. So a value shows what the
// supplier typed, and markup in a value or in tender data shows as text and never runs.
// Rendering reads the nodes as they are and creates nothing: the project is not changed.
// A value element that holds markup fails with model::NotSingleTextNodeError, as the binding's
// reads do. Pure functions of their arguments; only HtmlImageDiv looks at the disk.

#include <filesystem>
#include <string>
#include <string_view>

#include "model/directories.h"

namespace corvane::project {

// The page of an entry form in template mode (NRLB "2", BGFS "1", NR not empty), "" for any
// other content. Each CR and each LF of NR ends a paragraph (CR LF gives an empty one). A
// placeholder "{" + ZDMC + "}" of a column with an ID and a ZDMC is replaced, matched
// literally, by the underlined first posted ZDZ of that column in the package's kind-"2"
// items, or by an underlined blank of twelve non-breaking spaces when there is none or it is
// empty; a placeholder that names no column stays as written. An inserted value is not
// searched for later placeholders.
std::string ContentTextToHtml(const model::XMLCONTENT& content, std::string_view bbh, std::string_view title);

// The page of an entry form in grid mode (NRLB "2", BGFS "0", at least one COLUMN), "" for
// any other content: a header row of the captions of the shown columns (SFXS not "0") and one
// row per ROW of the package's first POST when that POST holds exactly one posted item and it
// is of kind "2". A cell holds the ZDZ of the row's first CELL with the column's ID; it is
// empty when there is none, and for a shown column without ID or ZDMC.
std::string ContentTableToHtml(const model::XMLCONTENT& content, std::string_view bbh, std::string_view title);

// A heading block of `text` (plain text) at level 1 (22 pt, centred), 2 (16 pt) or 3 (12 pt);
// "" for an empty text or another level. Each line break of the text (CR LF, CR, LF) is a <br>.
std::string HtmlTitleDiv(std::string_view text, int level);

// A centred picture block, scaled by its load script to at most 600 × 390 pixels; "" unless
// `kind` is 1 and `file` is a regular file. The picture is named by its percent-encoded
// file: URL, so no character of the path can end the attribute.
std::string HtmlImageDiv(const std::filesystem::path& file, int kind);

// A page around `body` (HTML blocks such as those above), with the head of the table page
// without its live style block.
std::string HtmlPageWrap(std::string_view body);

} // namespace corvane::project
