/*
 * Runs the conversion routines and the office self-test against a scripted converter and checks
 * result codes, message boxes, log lines and the files that stay behind. The table-driven tests
 * build a fresh Rig for each row, call the code through rig.ctx, then read what the runner, the
 * prompts and the log recorded. Small wrappers give the routines one signature, so a single table
 * covers their different ways of reporting. TMPDIR and PATH are changed for the whole process, so
 * these tests must not run in parallel threads of one process.
 */
#include "platform/office/officeconvert.h"

#include "core/files.h"

#include "scriptedrunner.h"
#include "support/fakeprompts.h"
#include "support/testdirs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace fs = std::filesystem;

namespace corvane::office {
namespace {

using corvane::testing::FakePrompts;
using corvane::testing::ReadBytes;
using corvane::testing::TempDir;
using corvane::testing::WriteBytes;
using testing::MakeFakeProgram;
using testing::ScopedTmpdir;
using testing::ScriptedRunner;

// What the scripted converter does with the one file of a start.
enum class Converter { Writes, WritesNothing, TimesOut, Absent };

// One self-contained setup: a work folder, a private TMPDIR, a scripted runner, and the engine and
// context built on them. The log callback captures `this` and the context gets the address of
// `prompts`, so a Rig must stay where it was constructed.
struct Rig {
  explicit Rig(Converter behaviour, std::size_t pdfBytes = 2000)
  {
    LibreOfficeSettings s;
    // The "no-soffice" path is set but no such file is created, which is how the engine comes to
    // find no program. The other behaviours get an executable that exists; the runner answers in
    // its place.
    s.soffice = behaviour == Converter::Absent ? dir / "no-soffice" : MakeFakeProgram(dir.path());
    s.workDir = dir / "work";
    fs::create_directories(s.workDir);
    // The runner writes its PDF before it reports this outcome. The hanging cases therefore show
    // that a PDF lying in the output folder does not count when the run timed out.
    if (behaviour == Converter::TimesOut) {
      runner.outcome.status = RunStatus::TimedOut;
    }
    runner.pdfFor = [behaviour, pdfBytes](const fs::path& input) -> std::optional<std::string> {
      // An empty optional makes the runner write no file at all. That differs from pdfBytes of 0,
      // which writes a PDF file with no bytes in it.
      if (behaviour == Converter::WritesNothing) {
        return std::nullopt;
      }
      std::string pdf = "%PDF-" + ReadBytes(input);
      // Pads with spaces or cuts to the exact size. With the source "test document", a size of 10
      // leaves "%PDF-test " and 2000 keeps the whole text in front, so a PDF can still be traced
      // to its source.
      pdf.resize(pdfBytes, ' ');
      return pdf;
    };
    engine.emplace(s, runner);
    ctx.emplace(OfficeContext{*engine, &prompts, [this](std::string_view line) { log.emplace_back(line); }});
    // TMPDIR already points below `dir` here, because members are initialized before the
    // constructor body runs. On a path that ends in a separator, parent_path() drops just that
    // separator, and the result then compares equal to the parent_path() of a file in the folder.
    tempDir = fs::path(GetTempDir()).parent_path();
  }

  bool logged(std::string_view line) const { return std::find(log.begin(), log.end(), line) != log.end(); }

  // The order of the members matters. `tmpdir` is built from `dir`, and `engine` and `ctx` refer
  // to the runner and the prompts. Destruction goes the other way, so TMPDIR is put back before
  // `dir` goes.
  TempDir dir;
  ScopedTmpdir tmpdir{dir / "tmproot"};
  fs::path tempDir; // the private temporary folder under it
  ScriptedRunner runner;
  FakePrompts prompts;
  std::vector<std::string> log;
  std::optional<LibreOffice> engine;
  std::optional<OfficeContext> ctx;
};

// A PDF named by one of the routines: a fresh name in the temporary folder.
void ExpectFreshName(const fs::path& pdf, const fs::path& tempDir, const char* extension)
{
  // The three parts are checked apart because the name itself can't be predicted: the right
  // folder, the extension with its dot, and a stem of exactly 32 upper-case hexadecimal digits.
  EXPECT_EQ(pdf.parent_path(), tempDir);
  EXPECT_EQ(pdf.extension(), extension);
  const std::string stem = pdf.stem().string();
  EXPECT_EQ(stem.size(), 32u) << pdf;
  EXPECT_EQ(stem.find_first_not_of("0123456789ABCDEF"), std::string::npos) << pdf;
}

// What a routine gave back, in one shape for all of them. The defaults stand when a routine
// throws, since nothing is assigned then: code -1 and an empty path.
struct Outcome {
  int code = -1;
  bool aborted = false;
  fs::path pdf;
};

using Routine = Outcome (*)(OfficeContext&, const fs::path&);

Outcome CallWordFile(OfficeContext& ctx, const fs::path& file)
{
  Outcome o;
  o.code = WordFileToPdf(ctx, file, o.pdf);
  return o;
}

Outcome CallExportDoc(OfficeContext& ctx, const fs::path& file)
{
  Outcome o;
  o.code = ExportWordDocToPdf(ctx, file, o.pdf);
  return o;
}

Outcome CallPpt(OfficeContext& ctx, const fs::path& file)
{
  Outcome o;
  // This routine answers with a bool, which is turned round to fit the others' codes: true becomes
  // 0 and false becomes 1.
  o.code = PptToPdf(ctx, file, o.pdf) ? 0 : 1;
  return o;
}

Outcome CallWorkbook(OfficeContext& ctx, const fs::path& file)
{
  Outcome o;
  std::string list;
  o.code = ExcelWorkbookToPdf(ctx, file, list);
  // The routine returns a list of paths joined by semicolons. Without a semicolon it holds at most
  // one path, so the whole string can be taken as the path, and an empty list becomes an empty
  // path.
  EXPECT_EQ(list.find(';'), std::string::npos);
  o.pdf = list;
  return o;
}

TEST(OfficeConversion, EachRoutineReportsItsOwnResult)
{
  const std::string cannot(kCannotExportMessage);
  const std::string noOffice(kNoOfficeMessage);
  // One row is one routine under one converter behaviour. The code column is not compared in rows
  // that abort. In the row "workbook unreadable as a workbook" the runner answers the first start
  // with "%PDF-source bytes", which is not XML, so the routine gives 1 after that single start.
  struct Row {
    const char* name;
    Routine routine;
    const char* source; // "" for a file that does not exist
    Converter converter;
    int code;
    bool aborted;
    std::vector<std::string> shown;
    const char* extension; // of the PDF when made
    bool starts;           // whether LibreOffice was started
  } rows[] = {
      {"word file converted", CallWordFile, "a.docx", Converter::Writes, 0, false, {}, ".pdf", true},
      {"word file missing", CallWordFile, "", Converter::Writes, 1, false, {}, "", false},
      {"word file, no office suite", CallWordFile, "a.doc", Converter::Absent, 1, false, {noOffice}, "", false},
      {"word file unreadable", CallWordFile, "a.doc", Converter::WritesNothing, -1, true, {cannot}, "", true},
      {"word file, converter hangs", CallWordFile, "a.doc", Converter::TimesOut, -1, true, {cannot}, "", true},
      {"open document exported", CallExportDoc, "s.fodt", Converter::Writes, 0, false, {}, ".tmp", true},
      {"open document not exportable", CallExportDoc, "s.fodt", Converter::WritesNothing, -1, true, {cannot}, "",
       true},
      {"open document, no office suite", CallExportDoc, "s.fodt", Converter::Absent, -1, true, {cannot}, "", false},
      {"presentation converted", CallPpt, "p.pptx", Converter::Writes, 0, false, {}, ".pdf", true},
      {"presentation without PDF is a failure", CallPpt, "p.pptx", Converter::WritesNothing, 1, false, {}, "", true},
      {"presentation missing", CallPpt, "", Converter::Writes, 1, false, {}, "", false},
      {"presentation, no office suite", CallPpt, "p.ppt", Converter::Absent, 1, false, {}, "", false},
      // (A workbook converted sheet by sheet: sheetpages_test.cpp.)
      {"workbook unreadable as a workbook", CallWorkbook, "w.xlsx", Converter::Writes, 1, false, {}, "", true},
      {"workbook yields nothing", CallWorkbook, "w.xlsx", Converter::WritesNothing, 1, false, {}, "", true},
      {"workbook, converter hangs", CallWorkbook, "w.et", Converter::TimesOut, 1, false, {}, "", true},
      {"workbook, no office suite", CallWorkbook, "w.xls", Converter::Absent, 1, false, {}, "", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Rig rig(row.converter);
    // The first character of an empty string is its terminating zero, so `*row.source` is false
    // for "". The path then names a file that is not created, and the write below is skipped.
    const fs::path source = *row.source ? rig.dir / row.source : rig.dir / "missing.doc";
    if (*row.source) {
      WriteBytes(source, "source bytes");
    }
    Outcome o;
    // SilentAbort is one of the expected results, so it is caught and noted here instead of
    // failing the test. Any other exception still ends the test.
    try {
      o = row.routine(*rig.ctx, source);
    } catch (const SilentAbort&) {
      o.aborted = true;
    }
    EXPECT_EQ(o.aborted, row.aborted);
    if (!row.aborted) {
      EXPECT_EQ(o.code, row.code);
    }
    // The whole list is compared, so a box too many, a box shown twice or a different order fails
    // as well as an absent one.
    EXPECT_EQ(rig.prompts.shownTexts(), row.shown);
    EXPECT_EQ(rig.runner.calls.size(), row.starts ? 1u : 0u);
    if (*row.extension) {
      ExpectFreshName(o.pdf, rig.tempDir, row.extension);
      // "%PDF-" has 5 characters and "source bytes" has 12, hence 17. The match proves that this
      // PDF was made from this source and not just that some file exists.
      EXPECT_EQ(ReadBytes(o.pdf).substr(0, 17), "%PDF-source bytes");
    } else {
      EXPECT_TRUE(o.pdf.empty()) << o.pdf;
    }
    if (*row.source) {
      EXPECT_EQ(ReadBytes(source), "source bytes");
    }
    // The wait box, when one was shown, is gone again.
    const auto waits = rig.prompts.events;
    // Searching from the back finds the last show or hide event. A routine may show the box
    // several times, but a sequence such as waitBox, hideWait, waitBox fails. Routines that show
    // no box have nothing to check.
    const auto lastWait = std::find_if(waits.rbegin(), waits.rend(), [](const auto& e) {
      return e.kind == "waitBox" || e.kind == "hideWait";
    });
    if (lastWait != waits.rend()) {
      EXPECT_EQ(lastWait->kind, "hideWait");
    }
  }
}

TEST(OfficeConversion, WordFileShowsTheWaitBoxWhileConverting)
{
  Rig rig(Converter::Writes);
  WriteBytes(rig.dir / "a.doc", "x");
  fs::path pdf;
  ASSERT_EQ(WordFileToPdf(*rig.ctx, rig.dir / "a.doc", pdf), 0);
  const auto waits = rig.prompts.of("waitBox");
  // This has to be an ASSERT, because front() on an empty list is undefined. Several wait events
  // are allowed and the first must carry the converting text, while the box is hidden exactly
  // once.
  ASSERT_FALSE(waits.empty());
  EXPECT_EQ(waits.front().text, kConvertingMessage);
  EXPECT_EQ(rig.prompts.of("hideWait").size(), 1u);
  EXPECT_GT(rig.prompts.pumps, 0);
}

TEST(OfficeSelfTest, VerdictFollowsThePdfItGets)
{
  // The size rows pin the limit from both sides: 11 bytes pass and 10 do not. Too small a PDF and
  // no PDF at all both give result 1 but different messages.
  struct Row {
    const char* name;
    Converter converter;
    std::size_t pdfBytes;
    bool testDocument;
    int result;
    std::string_view message;
    const char* stagedExtension; // of what LibreOffice was asked to convert; "" when not started
  } rows[] = {
      {"converted", Converter::Writes, 2000, true, 0, "", ".doc"},
      {"eleven bytes are enough", Converter::Writes, 11, true, 0, "", ".doc"},
      {"ten bytes are an empty PDF", Converter::Writes, 10, true, 1, kEmptyPdfMessage, ".doc"},
      {"zero bytes", Converter::Writes, 0, true, 1, kEmptyPdfMessage, ".doc"},
      {"no PDF", Converter::WritesNothing, 0, true, 1, kPdfErrorMessage, ".doc"},
      {"converter hangs", Converter::TimesOut, 2000, true, 1, kPdfErrorMessage, ".doc"},
      {"no test document: a blank one", Converter::Writes, 2000, false, 0, "", ".fodt"},
      {"no office suite", Converter::Absent, 2000, true, 1, kInstallOfficeMessage, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Rig rig(row.converter, row.pdfBytes);
    const fs::path testDoc = rig.dir / "plugs" / "temphjjc.doc";
    if (row.testDocument) {
      WriteBytes(testDoc, "test document");
    }
    // Starts with a text so that the successful rows prove the self-test clears it. With an empty
    // start they would pass even if the message were left untouched.
    std::string message = "left over";
    EXPECT_EQ(TestOfficeVba(*rig.ctx, message, testDoc), row.result);
    EXPECT_EQ(message, row.message);
    // A conversion that fails shows the export-error box through the context's port.
    EXPECT_EQ(rig.prompts.shownTexts(),
              row.message == kPdfErrorMessage ? std::vector<std::string>{std::string(kCannotExportMessage)}
                                              : std::vector<std::string>{});
    ASSERT_FALSE(rig.log.empty());
    EXPECT_EQ(rig.log.front(), "Start Test Office VBA...");
    EXPECT_EQ(rig.log.back(), "End Test Office VBA...");
    if (*row.stagedExtension) {
      // The extension of the staged file tells which document was converted: .doc for the test
      // document, .fodt for the blank one used when there is none. The size checks come first
      // because the elements are indexed afterwards.
      ASSERT_EQ(rig.runner.calls.size(), 1u);
      ASSERT_EQ(rig.runner.calls[0].inputs.size(), 1u);
      EXPECT_EQ(rig.runner.calls[0].inputs[0].extension(), row.stagedExtension);
      EXPECT_TRUE(rig.logged("Word APP CreateOle Acc!"));
      EXPECT_TRUE(rig.logged("APP Quit! "));
    } else {
      EXPECT_TRUE(rig.runner.calls.empty());
      // The repair runs, finds nothing to do, and the second attempt fails as well.
      EXPECT_TRUE(rig.logged("Word.Application: no automation registration to repair"));
      EXPECT_TRUE(rig.logged("Excel.Application: no automation registration to repair"));
    }
    // The self-test cleans up after itself: no PDF or blank document stays behind.
    EXPECT_TRUE(fs::is_empty(rig.tempDir));
    if (row.testDocument) {
      EXPECT_EQ(ReadBytes(testDoc), "test document");
    }
  }
}

TEST(OfficeSelfTest, WantsAVersionWhoseFirstPartIsAnInteger)
{
  struct Row {
    const char* name;
    std::string output;
    RunStatus status;
    int result;
    const char* logged; // the build line, when the word processor counts as found
  } rows[] = {
      {"LibreOffice 7", "LibreOffice 7.4.7.2 40(Build:2)\n", RunStatus::Exited, 0, "Word APP Build: 7.4.7.2"},
      {"two-digit major", "LibreOffice 24.2.0.3 420(Build:3)\n", RunStatus::Exited, 0, "Word APP Build: 24.2.0.3"},
      {"no dot: the whole text", "LibreOffice 7 dev\n", RunStatus::Exited, 0, "Word APP Build: 7"},
      {"first part not an integer", "LibreOffice 7a.4.1\n", RunStatus::Exited, 1, nullptr},
      {"empty first part", "LibreOffice .4.1\n", RunStatus::Exited, 1, nullptr},
      {"no version word", "LibreOffice\n", RunStatus::Exited, 1, nullptr},
      {"nothing printed", "", RunStatus::Exited, 1, nullptr},
      {"the version is only looked for on the first line", "LibreOffice\n7.4\n", RunStatus::Exited, 1, nullptr},
      {"cannot be started", "LibreOffice 7.4\n", RunStatus::StartFailed, 1, nullptr},
      {"does not end", "LibreOffice 7.4\n", RunStatus::TimedOut, 1, nullptr},
      {"crashes", "LibreOffice 7.4\n", RunStatus::Signalled, 1, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Rig rig(Converter::Writes);
    rig.runner.output = row.output;
    // For any status other than Exited the runner hands back empty text, so in those rows the
    // output column has no effect and the start itself counts as failed.
    rig.runner.outputOutcome.status = row.status;
    const fs::path testDoc = rig.dir / "plugs" / "temphjjc.doc";
    WriteBytes(testDoc, "test document");
    std::string message;
    EXPECT_EQ(TestOfficeVba(*rig.ctx, message, testDoc), row.result);
    ASSERT_FALSE(rig.runner.outputCalls.empty());
    EXPECT_EQ(rig.runner.outputCalls[0],
              (std::vector<std::string>{rig.engine->settings().soffice.string(), "--version"}));
    // `logged` is null in the failing rows, and a string_view must not be built from a null
    // pointer, so it is read in this branch alone.
    if (row.result == 0) {
      EXPECT_EQ(message, "");
      EXPECT_TRUE(rig.logged(row.logged));
      EXPECT_EQ(rig.runner.outputCalls.size(), 1u);
      EXPECT_EQ(rig.runner.calls.size(), 1u);
    } else {
      // The attempt failed: the repair runs, the second attempt fails too, nothing is converted.
      EXPECT_EQ(message, kInstallOfficeMessage);
      // One version query for each attempt: the first fails, the repair changes nothing, and the
      // second asks again. No conversion starts before a version was accepted.
      EXPECT_EQ(rig.runner.outputCalls.size(), 2u);
      EXPECT_TRUE(rig.runner.calls.empty());
      EXPECT_TRUE(rig.logged("Word.Application: no automation registration to repair"));
    }
  }
}

TEST(OfficeSelfTest, SetsTheCallersFlagFromTheProgramFoldersTestDocument)
{
  // Each row starts the flag at the opposite of the expected value, so a self-test that forgot to
  // store its verdict would fail in every row.
  struct Row {
    const char* name;
    Converter converter;
    bool flagBefore;
    bool flagAfter;
  } rows[] = {
      {"usable", Converter::Writes, false, true},
      {"not usable clears a set flag", Converter::Absent, true, false},
      {"converter fails", Converter::WritesNothing, true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Rig rig(row.converter);
    const fs::path programDir = rig.dir / "program";
    WriteBytes(programDir / "plugs" / "temphjjc.doc", "plug");
    std::atomic<bool> OfficeUsable{row.flagBefore};
    RunOfficeSelfTest(*rig.ctx, programDir, OfficeUsable);
    EXPECT_EQ(OfficeUsable.load(), row.flagAfter);
    // With no office suite there is no run, so both records are empty and must not be indexed.
    // Otherwise the single staged input must have existed while the converter was running.
    if (row.converter != Converter::Absent) {
      ASSERT_EQ(rig.runner.calls.size(), 1u);
      EXPECT_EQ(rig.runner.inputsPresent[0], std::vector<bool>{true});
    }
  }
}

TEST(OfficeSelfTest, FindsNoOfficeWhenSofficeIsNotInPath)
{
  TempDir dir;
  ScriptedRunner runner;
  LibreOfficeSettings s; // the bare name "soffice", looked up in PATH
  s.workDir = dir.path();
  LibreOffice engine(s, runner);
  std::vector<std::string> log;
  // There are no prompts in this context. The self-test has to get through with a null pointer
  // here, since it gives up before any conversion.
  OfficeContext ctx{engine, nullptr, [&](std::string_view l) { log.emplace_back(l); }};

  const char* saved = std::getenv("PATH");
  // Copied before PATH is changed, because setenv may invalidate the pointer that getenv returned.
  const std::string oldPath = saved ? saved : "";
  // The folder is not created, so the lookup of the bare name finds nothing even on a machine with
  // an office suite installed.
  setenv("PATH", (dir / "empty-bin").c_str(), 1);
  std::string message;
  const int result = TestOfficeVba(ctx, message, dir / "temphjjc.doc");
  // Put back before the checks, so a failed expectation can't leave later tests with the changed
  // PATH.
  setenv("PATH", oldPath.c_str(), 1);

  EXPECT_EQ(result, 1);
  EXPECT_EQ(message, kInstallOfficeMessage);
  EXPECT_TRUE(runner.calls.empty());
}

TEST(OfficeRegistration, NothingToRepairHere)
{
  std::vector<std::string> log;
  const LogSink sink = [&](std::string_view l) { log.emplace_back(l); };
  EXPECT_EQ(RepairWordAutomationRegistration(sink), 0);
  EXPECT_EQ(RepairExcelAutomationRegistration(sink), 0);
  // An empty sink is accepted too. Its line goes nowhere, which is why the log holds two lines
  // after three repairs.
  EXPECT_EQ(RepairWordAutomationRegistration({}), 0);
  EXPECT_EQ(log.size(), 2u);
  EXPECT_FALSE(IsWindows64());
}

} // namespace
} // namespace corvane::office
