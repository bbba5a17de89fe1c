// Section contents to PDF with the real converters: 30 generated sections of every common
// kind, in each mode, planned together and converted with one start of each converter,
// against one start per document and per page in the same run. Prints time, starts and the
// ratio. Needs wkhtmltopdf and soffice in PATH. Run: build/bench/sections/sections_bench
#include "generate/sectionconvert.h"

#include "core/files.h"
#include "core/prompts.h"

#include <pugixml.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

namespace fs = std::filesystem;
using namespace corvane;
using namespace corvane::generate;

namespace {

// Stands in for a person at the screen: questions are declined or cancelled and the choosers
// return no path, so a run cannot stop to wait for input. Messages go to stderr, which keeps the
// result table on stdout intact.
class QuietPrompts : public Prompts {
public:
  void message(const std::string& text, const std::string&, PromptIcon) override { std::cerr << text << "\n"; }
  bool ask(const std::string&, const std::string&) override { return false; }
  PromptAnswer askYesNoCancel(const std::string&, const std::string&) override { return PromptAnswer::Cancel; }
  void notice(const std::string&) override {}
  void waitBox(const std::string&) override {}
  void hideWait() override {}
  std::optional<std::string> chooseOpenFile(const std::string&) override { return std::nullopt; }
  std::optional<std::string> chooseSaveFile(const std::string&, const std::string&) override { return std::nullopt; }
  std::optional<std::string> chooseFolder(const std::string&) override { return std::nullopt; }
  void pumpEvents() override {}
};

// wkhtmltopdf, one start per line when `split`.
class CountingPages : public ChildPageRunner {
public:
  bool split = false;
  int starts = 0;
  RunResult run(const fs::path& program, const std::vector<std::string>& args, const RunOptions& options) override
  {
    // Unsplit, the whole input file goes to one process, which counts as one start however many
    // lines it holds.
    if (!split) {
      ++starts;
      return ChildPageRunner::run(program, args, options);
    }
    // Split, each line of the input becomes a file of its own ("x.0", "x.1" and so on beside "x")
    // and feeds a separate process with the same arguments.
    std::ifstream in(options.standardInput);
    RunResult last;
    int n = 0;
    for (std::string line; std::getline(in, line);) {
      const fs::path one = options.standardInput.string() + "." + std::to_string(n++);
      // The unnamed stream is destroyed at the end of this statement, so the line is flushed and
      // closed before the child reads the file.
      std::ofstream(one) << line << "\n";
      RunOptions single = options;
      single.standardInput = one;
      ++starts;
      last = ChildPageRunner::run(program, args, single);
      fs::remove(one);
    }
    return last;
  }
};

// LibreOffice, one start per document when `split`.
class CountingOffice : public office::ChildProcessRunner {
public:
  bool split = false;
  int starts = 0;
  office::RunResult run(const std::vector<std::string>& argv, std::chrono::milliseconds limit) override
  {
    // Sorts the command line into options, repeated for each start, and input documents. For
    // soffice --convert-to pdf --outdir out a.docx b.docx, the first five words are options and
    // the last two are inputs.
    std::vector<std::string> options, inputs;
    bool outdir = false;
    for (std::size_t i = 0; i < argv.size(); ++i) {
      const bool option = i == 0 || argv[i].rfind("-", 0) == 0 || outdir ||
                          (i > 0 && argv[i - 1] == "--convert-to");
      // Assigned after `option` has been worked out, so the flag covers just the argument that
      // follows --outdir, its folder.
      outdir = argv[i] == "--outdir";
      (option ? options : inputs).push_back(argv[i]);
    }
    // With at most one input there is nothing to split, and the arguments pass through in their
    // given order.
    if (!split || inputs.size() <= 1) {
      ++starts;
      return ChildProcessRunner::run(argv, limit);
    }
    office::RunResult last;
    // Each document gets the full option list and the full time limit, not a share of it.
    for (const auto& input : inputs) {
      std::vector<std::string> one = options;
      one.push_back(input);
      ++starts;
      last = ChildProcessRunner::run(one, limit);
    }
    return last;
  }
};

std::string PngBytes()
{
  static const unsigned char png[] = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
      0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xFD, 0xD4, 0x9A, 0x73, 0x00, 0x00, 0x00,
      0x12, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0xFF, 0xFF, 0x7F, 0x10, 0x06, 0xB2,
      0x00, 0x39, 0xD4, 0x07, 0xF9, 0x61, 0x36, 0xF9, 0x78, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE,
      0x42, 0x60, 0x82};
  // The length is passed explicitly because the data contains zero bytes, at which a string built
  // from the pointer alone would end.
  return std::string(reinterpret_cast<const char*>(png), sizeof png);
}

// A single empty page of 595 by 842 points, which is A4. Run writes it as a.pdf.
const char* const kPdf =
    "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
    "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n";

// Section i: a text with a picture, then by turns a template, a grid, an imported PDF and,
// with Office, an agent list.
std::string Section(int i, bool office)
{
  const std::string n = std::to_string(i);
  // Opens the elements that the return statement closes, so each case may add only complete
  // CONTENT elements. The picture name p.png must match the file Run writes.
  std::string x = "<DIRECTORY><ZLMC>第" + n + "节</ZLMC><CONTENTS><CONTENT><NRLB>0</NRLB><NRMC>说明</NRMC><POSTDATA><POST>"
                  "<XXNRS><XXNR><NRLB>0</NRLB><NRZ>投标人说明第" + n + "段</NRZ></XXNR><XXNR><NRLB>1</NRLB><NRZ>p.png</NRZ></XXNR>"
                  "</XXNRS></POST></POSTDATA></CONTENT>";
  // Of the 30 sections, numbers 0, 4 up to 28 take the first case: 8 sections. The remainders 1, 2
  // and 3 get 8, 7 and 7.
  switch (i % 4) {
  case 0:
    // The {JG} in NR repeats the ZDMC of the column, and the cell repeats the column's ID c, so
    // change them together.
    x += "<CONTENT><NRLB>2</NRLB><NRMC>函</NRMC><BGFS>1</BGFS><NR>报价{JG}元</NR><GRID><COLUMN><ID>c</ID><ZDMC>JG</ZDMC>"
         "<SJLX>Q</SJLX><XSW>2</XSW></COLUMN></GRID><POSTDATA><POST><XXNRS><XXNR><NRLB>2</NRLB><ROWDATA><ROW><CELL>"
         "<ID>c</ID><ZDZ>1234.5</ZDZ></CELL></ROW></ROWDATA></XXNR></XXNRS></POST></POSTDATA></CONTENT>";
    break;
  case 1:
    x += "<CONTENT><NRLB>2</NRLB><NRMC>表</NRMC><BGFS>0</BGFS><GRID><COLUMN><ID>a</ID><ZDMC>MC</ZDMC><ZDSM>名称</ZDSM>"
         "</COLUMN></GRID><POSTDATA><POST><XXNRS><XXNR><NRLB>2</NRLB><ROWDATA><ROW><CELL><ID>a</ID><ZDZ>螺丝</ZDZ>"
         "</CELL></ROW></ROWDATA></XXNR></XXNRS></POST></POSTDATA></CONTENT>";
    break;
  case 2:
    x += "<CONTENT><NRLB>6</NRLB><NRMC>件</NRMC><POSTDATA><POST><XXNRS><XXNR><NRLB>6</NRLB><NRZ>a.pdf</NRZ></XXNR>"
         "</XXNRS></POST></POSTDATA></CONTENT>";
    break;
  default:
    // Without Office these sections keep just the text and picture, so the html and office modes
    // do different work and their times are not comparable with each other.
    if (office)
      x += "<CONTENT><NRLB>11</NRLB><NRMC>代理</NRMC><POSTDATA><POST><XXNRS><XXNR><NRLB>11</NRLB><NRZ>0</NRZ><DLSMD>"
           "<DLSXX><ID>g</ID></DLSXX></DLSMD></XXNR></XXNRS></POST></POSTDATA></CONTENT>";
    break;
  }
  return x + "</CONTENTS></DIRECTORY>";
}

// What one run yields: `starts` adds up both converters, and `pdfs` counts the names in the result
// lists of the sections that succeeded.
struct Outcome {
  double seconds = 0;
  int starts = 0;
  std::size_t pdfs = 0;
};

// Builds the project in memory, then plans, converts and collects. Both variants take this same
// path; `batched` changes only how the two counting runners start their programs.
Outcome Run(bool office, bool batched, const fs::path& dir)
{
  const fs::path work = dir / "work";
  fs::create_directories(work);
  std::ofstream(work / "p.png", std::ios::binary) << PngBytes();
  std::ofstream(work / "a.pdf", std::ios::binary) << kPdf;
  std::string xml = "<PROJECT><XMLB>1</XMLB><DIRECTORIES>";
  for (int i = 0; i < 30; ++i)
    xml += Section(i, office);
  pugi::xml_document project;
  project.load_string((xml + "</DIRECTORIES></PROJECT>").c_str());
  CountingPages pages;
  pages.split = !batched;
  CountingOffice runner;
  runner.split = !batched;
  office::LibreOfficeSettings settings;
  settings.workDir = dir / "lo";
  fs::create_directories(settings.workDir);
  office::OfficeSession session(settings, runner);
  SectionConversionPaths paths;
  paths.workDir = work;
  QuietPrompts prompts;
  MainDM dm;
  std::string output = "bid.pdf";
  Outcome out;
  // The clock starts after the files are written and the XML is parsed, so it covers planning,
  // conversion and the collecting of results.
  const auto start = std::chrono::steady_clock::now();
  SectionConversionRun run(project.child("PROJECT"), paths, office, prompts, &session, dm, output, &pages);
  // Each planning call returns a number that later fetches that section's result. All sections are
  // planned before convertPlanned, which is what lets one converter start serve many of them.
  std::vector<int> planned;
  for (const auto& d : project.select_nodes("//DIRECTORY"))
    planned.push_back(run.planContentToPdf(d.node().child("CONTENTS"), d.node().child_value("ZLMC")));
  run.convertPlanned();
  for (int s : planned) {
    std::string list;
    // The list separates names with semicolons: "a;b;c" has two, so it counts as three PDFs.
    if (run.result(s, list) == 0)
      out.pdfs += static_cast<std::size_t>(std::count(list.begin(), list.end(), ';') + 1);
  }
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  out.starts = pages.starts + runner.starts;
  return out;
}

} // namespace

int main()
{
  // mkdtemp replaces the XXXXXX inside the buffer it is given, hence a writable string and not a
  // path.
  std::string pattern = (fs::temp_directory_path() / "corvane-bench-XXXXXX").string();
  const fs::path root = mkdtemp(pattern.data());
  std::printf("%-8s %-22s %8s %7s %6s\n", "mode", "starts", "seconds", "starts", "PDFs");
  for (const bool office : {false, true}) {
    // Indexed by `batched`: 0 holds the run with separate starts, 1 the batched one.
    Outcome results[2];
    for (const bool batched : {false, true}) {
      // Each combination gets its own folder, so no run finds files left by another.
      const fs::path dir = root / ((office ? "office-" : "html-") + std::string(batched ? "batched" : "single"));
      try {
        results[batched] = Run(office, batched, dir);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        fs::remove_all(root);
        return 1;
      }
      std::printf("%-8s %-22s %8.2f %7d %6zu\n", office ? "office" : "html",
                  batched ? "one per converter" : "one per document/page", results[batched].seconds,
                  results[batched].starts, results[batched].pdfs);
    }
    // Separate time over batched time: 12 s against 3 s prints 4.0.
    std::printf("%-8s ratio %.1f× faster\n", office ? "office" : "html", results[0].seconds / results[1].seconds);
  }
  fs::remove_all(root);
  return 0;
}
