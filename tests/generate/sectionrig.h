/*
 * Runs a section conversion against fakes, so a test can check which pieces a section yields, and
 * in what order, by comparing short texts. Content, Post and Item build the XML of a project;
 * Rig::convert and Rig::planOnly both pass it to Rig::load, which parses it and creates a fresh
 * SectionConversionRun. ScriptedPages and the pdfFor callback set in Rig's constructor then answer
 * the run's program calls with PDFs made by MarkedPdf, each naming the text it was made from.
 * Rig::marks reads those names back from a list of PDF paths.
 */
#pragma once
// The section conversion over scripted converters: wkhtmltopdf reads its lines from standard
// input and writes, for each page, a PDF naming the page's text; LibreOffice writes for each
// document a PDF naming its text. Projects are built as XML text in the tests.

#include "generate/sectionconvert.h"

#include "../office/scriptedrunner.h"
#include "support/fakeprompts.h"
#include "support/testdirs.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <optional>
#include <regex>
#include <sstream>

namespace corvane::generate::sectiontesting {

namespace fs = std::filesystem;
using corvane::testing::FakePrompts;
using corvane::testing::ReadBytes;
using corvane::testing::TempDir;
using corvane::testing::WriteBytes;
using office::testing::MakeFakeProgram;
using office::testing::ScopedTmpdir;
using office::testing::ScriptedRunner;

// A one-page PDF that carries its name in a comment line.
inline std::string MarkedPdf(const std::string& mark)
{
  // The mark ends at the first line end, so a text with a line break in it is read back only up to
  // that break. The page is A4 portrait, 595 by 842 points.
  return "%PDF-1.4\n%piece:" + mark +
         "\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
         "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n";
}

inline std::string MarkOf(const fs::path& pdf)
{
  const std::string bytes = ReadBytes(pdf);
  const auto at = bytes.find("%piece:");
  // "?" stands for a PDF that MarkedPdf did not make, so such a file still shows up in a
  // comparison.
  if (at == std::string::npos)
    return "?";
  // 7 is the length of "%piece:". For the mark "doc:A" the tag starts at 9 and the line ends at
  // 21, so 21 - 9 - 7 = 5 characters are taken.
  return bytes.substr(at + 7, bytes.find('\n', at) - at - 7);
}

// The visible text of an HTML page, blanks and line ends dropped.
inline std::string PageText(const std::string& html)
{
  // Without a body tag find gives npos, which substr would answer with an exception; limited to
  // the size, it gives an empty text. Starting at the body keeps titles and style rules out.
  std::string body = html.substr(std::min(html.find("<body"), html.size()));
  body = std::regex_replace(body, std::regex("<[^>]*>"), "");
  body = std::regex_replace(body, std::regex("&nbsp;|\\s+"), "");
  return body;
}

// The paragraphs' texts of a flat ODF document, joined by "|" (empty ones left out).
inline std::string DocumentText(const std::string& flat)
{
  pugi::xml_document xml;
  // parse_ws_pcdata keeps text nodes that hold only blanks, such as a span with a single space,
  // which the default parsing drops.
  xml.load_string(flat.c_str(), pugi::parse_default | pugi::parse_ws_pcdata);
  std::string out;
  // pugixml compares the prefixed names as written, so no namespace has to be registered. A
  // paragraph nested in another counts in both: "A" around "B" gives "AB|B".
  for (const auto& x : xml.select_nodes("//office:body//*[self::text:p or self::text:h]")) {
    std::string t;
    for (const auto& piece : x.node().select_nodes(".//text()"))
      t += piece.node().value();
    if (!t.empty())
      out += (out.empty() ? "" : "|") + t;
  }
  return out;
}

// A flat ODF workbook with one cell per named sheet; no names: one empty sheet.
inline std::string FlatWorkbook(const std::vector<std::string>& names)
{
  std::string tables;
  // Names go into the attribute and the cell unescaped, so they must be free of XML special
  // characters.
  for (const auto& n : names)
    tables += "<table:table table:name=\"" + n + "\" table:style-name=\"ta\"><table:table-row><table:table-cell "
              "office:value-type=\"string\"><text:p>" + n + "</text:p></table:table-cell></table:table-row></table:table>";
  if (names.empty())
    tables = "<table:table table:name=\"S\" table:style-name=\"ta\"><table:table-row><table:table-cell/>"
             "</table:table-row></table:table>";
  // Every sheet uses style "ta", which leads through master page "M" to layout "pm": A4 portrait
  // at 100%. ShownSheet counts such sheets as shown because the style is not CvHiddenSheet.
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles><style:style style:name="ta" style:family="table" style:master-page-name="M"><style:table-properties table:display="true"/></style:style><style:page-layout style:name="pm"><style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" style:print-orientation="portrait" style:scale-to="100%"/></style:page-layout></office:automatic-styles><office:master-styles><style:master-page style:name="M" style:page-layout-name="pm"/></office:master-styles><office:body><office:spreadsheet>)" +
         tables + "</office:spreadsheet></office:body></office:document>";
}

// The sheet a one-sheet export shows (the others carry the hidden style).
inline std::string ShownSheet(const std::string& flat)
{
  pugi::xml_document xml;
  xml.load_string(flat.c_str());
  // Names are joined without a separator, so an export of A that leaves B visible gives "AB" and
  // fails a comparison with "A".
  std::string out;
  for (const auto& t : xml.select_nodes("//table:table"))
    if (std::string(t.node().attribute("table:style-name").value()) != "CvHiddenSheet")
      out += t.node().attribute("table:name").value();
  return out;
}

// One run covers many pages, one per input line, so starts counts program starts and not pages.
// Entry i of arguments and of lines belongs to the same run.
class ScriptedPages : public PageRunner {
public:
  int starts = 0;
  std::vector<std::vector<std::string>> arguments;
  std::vector<std::vector<std::string>> lines;
  // Pages (by their text) for which no PDF is written.
  std::vector<std::string> failing;
  RunResult run(const fs::path&, const std::vector<std::string>& args, const RunOptions& options) override
  {
    ++starts;
    arguments.push_back(args);
    std::istringstream in(ReadBytes(options.standardInput));
    std::vector<std::string> these;
    for (std::string line; std::getline(in, line);) {
      these.push_back(line);
      // Options of the page first, then its HTML file and its PDF.
      const auto last = line.rfind(' ');
      // The line is split from its right end, so options may contain blanks but file names may
      // not. In "--zoom 1 p1.html p1.pdf" the blanks are at 8 and 16, which gives 7 characters
      // from 9, "p1.html". Without options before is npos, and the unsigned arithmetic wraps round
      // to exactly last characters.
      const auto before = line.rfind(' ', last - 1);
      const std::string html = line.substr(before == std::string::npos ? 0 : before + 1, last - before - 1);
      const std::string pdf = line.substr(last + 1);
      const std::string text = PageText(ReadBytes(options.workingDir / html));
      // Entries of failing are compared with PageText's result, so they must be written without
      // blanks.
      if (std::find(failing.begin(), failing.end(), text) != failing.end())
        continue;
      WriteBytes(options.workingDir / pdf, MarkedPdf("page:" + text));
    }
    lines.push_back(these);
    RunResult r;
    // Success is reported even when pages were left out; only the missing PDF tells the caller.
    r.started = true;
    r.exitCode = 0;
    return r;
  }
};

// The run gets pointers to session and pages and a node of project, so a Rig must stay where it
// was built. Declaring run last destroys it before the things it was given.
struct Rig {
  explicit Rig(bool office) : office(office)
  {
    // Before "::" only namespaces and types are looked up, so office means the namespace here
    // although the parameter and the member have the same name.
    office::LibreOfficeSettings s;
    s.soffice = MakeFakeProgram(dir.path());
    s.workDir = dir / "lo";
    fs::create_directories(s.workDir);
    fs::create_directories(work);
    runner.pdfFor = [](const fs::path& input) -> std::optional<std::string> {
      const std::string bytes = ReadBytes(input);
      const std::string ext = input.extension().string();
      if (ext == ".fodt")
        return MarkedPdf("doc:" + DocumentText(bytes));
      if (ext == ".fods")
        return MarkedPdf("sheet:" + ShownSheet(bytes));
      if (ext == ".xlsx" || ext == ".xls" || ext == ".ods") {
        // "PK\3\4sheets:A,B": a workbook of those sheets (none: nothing prints).
        const auto at = bytes.find("sheets:");
        // A workbook without "sheets:" fails to convert, while "sheets:" with nothing after it
        // gives no names and so FlatWorkbook's one empty sheet.
        if (at == std::string::npos)
          return std::nullopt;
        std::vector<std::string> names;
        std::istringstream in(bytes.substr(at + 7));
        for (std::string n; std::getline(in, n, ',');)
          names.push_back(n);
        // The answer for a workbook is flat ODF text and not a PDF; the .fods branch marks such a
        // text when it comes back as input.
        return FlatWorkbook(names);
      }
      if (bytes.find("broken") != std::string::npos)
        return std::nullopt;
      // The first four bytes, room for a signature such as "PK\3\4", are skipped: "PK\3\4hello"
      // gives "file:hello". The limit keeps substr from throwing on shorter files.
      return MarkedPdf("file:" + bytes.substr(std::min<std::size_t>(bytes.size(), 4)));
    };
    session.emplace(s, runner);
    paths.workDir = work;
    paths.wkhtmltopdfFile = MakeFakeProgram(dir.path(), "wkhtmltopdf");
  }

  // A project with XMLB `xmlb` whose one section holds `contentsXml`, and a run over it.
  pugi::xml_node load(const std::string& contentsXml, const std::string& xmlb = "1")
  {
    project.load_string(("<PROJECT><XMLB>" + xmlb + "</XMLB><DIRECTORIES><DIRECTORY><CONTENTS>" + contentsXml +
                         "</CONTENTS></DIRECTORY></DIRECTORIES></PROJECT>")
                            .c_str());
    // The previous run is dropped, but pages, runner and prompts are not reset, so their records
    // add up over several loads of one Rig.
    run.emplace(project.child("PROJECT"), paths, office, prompts, &*session, dm, outputPdf, &pages);
    // The node belongs to project and is invalid after the next load.
    return project.select_node("//CONTENTS").node();
  }
  int convert(const std::string& contentsXml, const std::string& title, std::string& list,
              const std::string& xmlb = "1")
  {
    const pugi::xml_node contents = load(contentsXml, xmlb);
    return run->ContentToPdf(contents, title, list);
  }
  // Plans only: the pieces, with the section documents' flat ODF files in the run folder.
  const std::vector<PlannedPiece>& planOnly(const std::string& contentsXml, const std::string& title,
                                            const std::string& xmlb = "1")
  {
    const pugi::xml_node contents = load(contentsXml, xmlb);
    // Read the pieces before the next load, planOnly or convert, since each of them replaces the
    // run that planned them.
    return run->plan(run->planContentToPdf(contents, title));
  }

  std::vector<std::string> marks(const std::string& list) const
  {
    std::vector<std::string> out;
    std::istringstream in(list);
    // "a.pdf;b.pdf" and "a.pdf;b.pdf;" both give two marks, in list order.
    for (std::string f; std::getline(in, f, ';');)
      out.push_back(MarkOf(f));
    return out;
  }

  bool office;
  // dir comes before tmpdir and work because their initial values are built from it.
  TempDir dir;
  ScopedTmpdir tmpdir{dir / "tmproot"};
  fs::path work = dir / "work";
  ScriptedRunner runner;
  ScriptedPages pages;
  std::optional<office::OfficeSession> session;
  SectionConversionPaths paths;
  FakePrompts prompts;
  MainDM dm;
  std::string outputPdf = "/out/bid.pdf";
  pugi::xml_document project;
  std::optional<SectionConversionRun> run;
};

// In these builders extra is ready XML, and nothing is escaped.
inline std::string Content(const std::string& kind, const std::string& name, const std::string& posts,
                    const std::string& extra = "")
{
  return "<CONTENT><NRLB>" + kind + "</NRLB><NRMC>" + name + "</NRMC>" + extra + "<POSTDATA>" + posts +
         "</POSTDATA></CONTENT>";
}
inline std::string Post(const std::string& items, const std::string& extra = "")
{
  return "<POST>" + extra + "<XXNRS>" + items + "</XXNRS></POST>";
}
inline std::string Item(const std::string& kind, const std::string& nrz, const std::string& extra = "")
{
  return "<XXNR><NRLB>" + kind + "</NRLB><NRZ>" + nrz + "</NRZ>" + extra + "</XXNR>";
}
// The column ID c1 is the one TableItem writes into its cells, so a change here needs the same
// change there.
inline const std::string kTable = "<BGFS>1</BGFS><NR>表{A}</NR><GRID><COLUMN><ID>c1</ID><ZDMC>A</ZDMC></COLUMN></GRID>";
inline std::string TableItem(const std::string& value)
{
  return Item("2", "", "<ROWDATA><ROW><CELL><ID>c1</ID><ZDZ>" + value + "</ZDZ></CELL></ROW></ROWDATA>");
}

} // namespace corvane::generate::sectiontesting
