/*
 * Drives the LibreOffice wrapper without a real LibreOffice: first the free helpers for names,
 * file addresses and program lookup, then the engine itself. The fixture builds settings around a
 * fake program and a private temporary folder. The engine hands its command lines to a
 * ScriptedRunner, which records each call and plays back an outcome set by the test. Results are
 * therefore checked from two sides, by what the runner was asked to start and by what ended up on
 * disk at the job targets.
 */
#include "platform/office/libreoffice.h"

#include "core/files.h"

#include "scriptedrunner.h"
#include "support/testdirs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace fs = std::filesystem;

namespace corvane::office {
namespace {

using corvane::testing::ReadBytes;
using corvane::testing::TempDir;
using corvane::testing::WriteBytes;
using testing::MakeFakeProgram;
using testing::ScriptedRunner;

TEST(LibreOfficeNames, ImportExtensionGivesWpsKindsTheirOfficeFilter)
{
  // Matching ignores case and looks at the last extension alone, so "b.tar.wps" gives ".doc". It
  // must be a whole match: ".wpsx" merely begins like a WPS kind and passes through. Kinds outside
  // the mapping come back lower-cased, as "a.XLSX" does.
  struct Row {
    const char* source;
    const char* expected;
  } rows[] = {
      {"a.wps", ".doc"},  {"a.WPS", ".doc"},   {"a.et", ".xls"},   {"a.Et", ".xls"},
      {"a.dps", ".ppt"},  {"a.docx", ".docx"}, {"a.XLSX", ".xlsx"}, {"b.tar.wps", ".doc"},
      {"noext", ""},      {"a.wpsx", ".wpsx"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.source);
    EXPECT_EQ(ImportExtension(row.source), row.expected);
  }
}

TEST(LibreOfficeNames, FileUrlEncodesEverythingButPlainPathBytes)
{
  // Encoding works on bytes, not characters: the one character 中 is three UTF-8 bytes and becomes
  // three escapes. The slash stays as separator, and "%" must itself become "%25", or a reader
  // would take it for the start of an escape.
  struct Row {
    const char* path;
    const char* url;
  } rows[] = {
      {"/tmp/p", "file:///tmp/p"},
      {"/tmp/a b", "file:///tmp/a%20b"},
      {"/tmp/100%", "file:///tmp/100%25"},
      {"/tmp/中", "file:///tmp/%E4%B8%AD"},
      {"/tmp/a#b?c", "file:///tmp/a%23b%3Fc"},
      {"/t/A-Z_0.9~", "file:///t/A-Z_0.9~"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(FileUrl(row.path), row.url);
  }
}

TEST(LibreOfficeNames, FindProgramWantsAnExecutableFile)
{
  TempDir dir;
  const fs::path program = MakeFakeProgram(dir.path(), "fake-soffice");
  WriteBytes(dir / "plain", "not a program");
  fs::create_directory(dir / "folder");
  // A folder with the owner's execute bit set passes a bare permission check, so this case holds
  // only if the lookup also asks for a regular file.
  fs::permissions(dir / "folder", fs::perms::owner_all);

  EXPECT_EQ(FindProgram(program), program);
  EXPECT_EQ(FindProgram(dir / "missing"), std::nullopt);
  EXPECT_EQ(FindProgram(dir / "plain"), std::nullopt);
  EXPECT_EQ(FindProgram(dir / "folder"), std::nullopt);
  EXPECT_EQ(FindProgram(""), std::nullopt);

  const char* saved = std::getenv("PATH");
  // The value is copied before setenv runs, because the pointer from getenv may no longer be valid
  // once the variable changes.
  const std::string oldPath = saved ? saved : "";
  // A bare name is searched along PATH. The folder that does not exist comes first to show that
  // the search goes on to the next entry. The checks here are EXPECT, not ASSERT, so a failure
  // still reaches the line that puts PATH back.
  setenv("PATH", ("/nonexistent:" + dir.path().string()).c_str(), 1);
  EXPECT_EQ(FindProgram("fake-soffice"), program);
  EXPECT_EQ(FindProgram("plain"), std::nullopt);
  setenv("PATH", "/nonexistent", 1);
  EXPECT_EQ(FindProgram("fake-soffice"), std::nullopt);
  setenv("PATH", oldPath.c_str(), 1);
}

// Standard output of a command line made of our own test paths.
std::string Capture(const std::string& command)
{
  // If popen fails the pointer is null: the loop below is skipped, the result is empty, and
  // unique_ptr does not call pclose on null.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  char buffer[4096];
  std::size_t n;
  while (pipe && (n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0) {
    out.append(buffer, n);
  }
  return out;
}

class LibreOfficeEngine : public ::testing::Test {
protected:
  // Each call writes the fake program and makes the work folder again in the same place, so a test
  // may call it repeatedly, once per table row for instance. Tests that need other values change
  // the returned copy.
  LibreOfficeSettings settings()
  {
    LibreOfficeSettings s;
    s.soffice = MakeFakeProgram(dir.path());
    s.workDir = dir / "work";
    // A small odd number is easy to recognise in a computed limit: six files in one start give 7 +
    // 30 * 5 = 157 seconds.
    s.timeLimit = std::chrono::seconds(7);
    fs::create_directories(s.workDir);
    return s;
  }
  TempDir dir;
  ScriptedRunner runner;
};

TEST_F(LibreOfficeEngine, OneStartConvertsPrivateCopiesAndEachPdfReachesItsOwnJob)
{
  // Same stems in different folders, a name that looks like an option, and the WPS kinds.
  const char* sources[] = {"a/report.docx", "b/report.docx", "-x.doc", "memo.WPS", "sheet.et", "show.dps"};
  // Runs parallel to sources by index. A staged copy carries the import extension, so "memo.WPS"
  // arrives as a ".doc" file.
  const char* stagedExt[] = {".docx", ".docx", ".doc", ".doc", ".xls", ".ppt"};
  std::vector<PdfJob> jobs;
  for (const char* s : sources) {
    WriteBytes(dir / "in" / s, std::string("content of ") + s);
    // The target keeps the subfolder and the full source name, giving "a/report.docx.pdf" and
    // "b/report.docx.pdf", so equal stems do not collide. Only the leading dash is dropped, which
    // makes "x.doc.pdf".
    jobs.push_back({dir / "in" / s, dir / "out" / (std::string(s).substr(s[0] == '-' ? 1 : 0) + ".pdf")});
    fs::create_directories(jobs.back().target.parent_path());
  }
  LibreOffice engine(settings(), runner);

  const std::vector<bool> done = engine.convertToPdf(jobs);

  ASSERT_EQ(runner.calls.size(), 1u);
  const auto& call = runner.calls[0];
  ASSERT_GE(call.argv.size(), 8u);
  EXPECT_EQ(call.argv[0], engine.settings().soffice.string());
  EXPECT_EQ(call.argv[1], "--headless");
  EXPECT_EQ(call.argv[2], "--norestore");
  EXPECT_EQ(call.argv[4], "--convert-to");
  EXPECT_EQ(call.argv[5], "pdf");
  EXPECT_EQ(call.argv[6], "--outdir");
  EXPECT_TRUE(call.profileUrl.starts_with("file://" + (dir / "work").string() + "/"));
  EXPECT_TRUE(call.outDir.string().starts_with((dir / "work").string() + "/"));
  // The limit of one file, and half a minute more for each further file of the start.
  EXPECT_EQ(runner.limits.at(0), std::chrono::seconds(7 + 30 * 5));
  ASSERT_EQ(call.inputs.size(), jobs.size());
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    SCOPED_TRACE(sources[i]);
    EXPECT_TRUE(call.inputs[i].is_absolute());
    EXPECT_TRUE(call.inputs[i].string().starts_with((dir / "work").string()));
    EXPECT_EQ(call.inputs[i].extension(), stagedExt[i]);
    // Presence was noted while the runner was being called; asking the disk now would be too late,
    // since the staged copies have already been removed.
    EXPECT_TRUE(runner.inputsPresent[0][i]);
    EXPECT_TRUE(done[i]);
    // Every source has its own text, so a mix-up between the two report.docx files would show here
    // as the wrong content.
    EXPECT_EQ(ReadBytes(jobs[i].target), std::string("%PDF-content of ") + sources[i]);
    EXPECT_EQ(ReadBytes(jobs[i].source), std::string("content of ") + sources[i]);
  }
  // Staged copies and LibreOffice's output folder are gone; only the profile stays.
  std::vector<fs::path> left(fs::directory_iterator(dir / "work"), fs::directory_iterator());
  // The engine is still alive at this point, which is why its profile folder remains. ASSERT is
  // needed because left[0] is read next.
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ("file://" + left[0].string(), call.profileUrl);
}

TEST_F(LibreOfficeEngine, OtherFormatsAreAskedForByNameAndOddArgumentsStartNothing)
{
  // The part before the colon names the extension and the rest names a filter, so "xlsx:Calc MS
  // Excel 2007 XML" produces ".xlsx". Refused are an empty format, an empty extension, a leading
  // dash that would read as an option, a line break, and a slash that could lead out of the output
  // folder.
  struct Row {
    const char* format;
    bool started;
    const char* produced; // the extension LibreOffice gives the converted file
  } rows[] = {
      {"xlsx", true, ".xlsx"},
      {"xlsx:Calc MS Excel 2007 XML", true, ".xlsx"},
      {"fods", true, ".fods"},
      {"", false, ""},
      {"--headless", false, ""},
      {":xlsx", false, ""},
      {"xlsx\nfods", false, ""},
      {"x/../../y", false, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.format);
    TempDir local;
    ScriptedRunner scripted;
    WriteBytes(local / "book.xls", "cells");
    LibreOffice engine(settings(), scripted);
    const bool done = engine.convert(local / "book.xls", local / "out.bin", row.format);
    EXPECT_EQ(done, row.started);
    ASSERT_EQ(scripted.calls.size(), row.started ? 1u : 0u);
    if (row.started) {
      EXPECT_EQ(scripted.calls[0].format, row.format);
      EXPECT_EQ(ConvertedExtension(row.format), row.produced);
      // The scripted converter puts "%PDF-" before the input text whatever format was asked for;
      // only the passage of the bytes to the target matters here.
      EXPECT_EQ(ReadBytes(local / "out.bin"), "%PDF-cells");
    } else {
      EXPECT_FALSE(fs::exists(local / "out.bin"));
    }
  }
}

TEST_F(LibreOfficeEngine, JobsFailOneByOneOrAllTogether)
{
  // The three vectors run parallel to the jobs. Starts count calls to the runner, so "start
  // failed" still expects 1, while a row without any source expects 0 because there is nothing to
  // hand over.
  struct Row {
    const char* name;
    std::vector<bool> sourcePresent;
    std::vector<bool> converterWrites;
    RunStatus status;
    std::size_t expectedStarts;
    std::vector<bool> expected;
  } rows[] = {
      {"all converted", {true, true}, {true, true}, RunStatus::Exited, 1, {true, true}},
      {"a missing source fails alone", {false, true}, {true, true}, RunStatus::Exited, 1, {false, true}},
      {"no source at all starts nothing", {false, false}, {true, true}, RunStatus::Exited, 0, {false, false}},
      {"an input the converter could not read", {true, true}, {false, true}, RunStatus::Exited, 1, {false, true}},
      {"time limit: written files are not trusted", {true, true}, {true, true}, RunStatus::TimedOut, 1, {false, false}},
      {"crash", {true, true}, {true, true}, RunStatus::Signalled, 1, {false, false}},
      {"start failed", {true, true}, {false, false}, RunStatus::StartFailed, 1, {false, false}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir local;
    ScriptedRunner scripted;
    scripted.outcome.status = row.status;
    std::vector<PdfJob> jobs;
    for (std::size_t i = 0; i < row.sourcePresent.size(); ++i) {
      const fs::path source = local / ("s" + std::to_string(i) + ".docx");
      if (row.sourcePresent[i]) {
        WriteBytes(source, "doc " + std::to_string(i));
      }
      jobs.push_back({source, local / ("s" + std::to_string(i) + ".pdf")});
      // A file already at the target must not pass for a converted one.
      WriteBytes(jobs.back().target, "old");
    }
    std::size_t index = 0;
    // Only sources that exist reach the converter, so the answers are packed to match. With
    // sources {false, true} and answers {true, true}, writes holds one entry, and index 0 then
    // belongs to job 1.
    std::vector<bool> writes;
    for (std::size_t i = 0; i < row.sourcePresent.size(); ++i) {
      if (row.sourcePresent[i]) {
        writes.push_back(row.converterWrites[i]);
      }
    }
    // Answers are used up in call order. The checked at() throws if the converter is asked about
    // more inputs than were present, instead of reading past the end.
    scripted.pdfFor = [&](const fs::path&) -> std::optional<std::string> {
      return writes.at(index++) ? std::optional<std::string>("%PDF-new") : std::nullopt;
    };
    LibreOfficeSettings s = settings();
    LibreOffice engine(s, scripted);
    EXPECT_EQ(engine.convertToPdf(jobs), row.expected);
    EXPECT_EQ(scripted.calls.size(), row.expectedStarts);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      // A failed job must leave the earlier file untouched. In the timeout and crash rows the
      // converter did write both files, yet the targets still read "old".
      EXPECT_EQ(ReadBytes(jobs[i].target), row.expected[i] ? "%PDF-new" : "old") << "job " << i;
    }
  }
}

TEST_F(LibreOfficeEngine, ProfileIsKeptBetweenStartsUntilAStartGoesWrongAndRemovedAtTheEnd)
{
  WriteBytes(dir / "a.docx", "a");
  {
    // The inner scope ends the engine's life before the last check, which looks for the profile's
    // removal. Starts one to three share a profile; the third times out, so the fourth must get a
    // new one.
    LibreOffice engine(settings(), runner);
    engine.convertToPdf(dir / "a.docx", dir / "1.pdf");
    engine.convertToPdf(dir / "a.docx", dir / "2.pdf");
    runner.outcome.status = RunStatus::TimedOut;
    engine.convertToPdf(dir / "a.docx", dir / "3.pdf");
    EXPECT_EQ(engine.lastRun().status, RunStatus::TimedOut);
    runner.outcome.status = RunStatus::Exited;
    engine.convertToPdf(dir / "a.docx", dir / "4.pdf");
    ASSERT_EQ(runner.calls.size(), 4u);
    EXPECT_EQ(runner.calls[0].profileUrl, runner.calls[1].profileUrl);
    EXPECT_EQ(runner.calls[1].profileUrl, runner.calls[2].profileUrl);
    EXPECT_NE(runner.calls[2].profileUrl, runner.calls[3].profileUrl);
    EXPECT_FALSE(fs::exists(runner.calls[2].profileUrl.substr(7)));
    EXPECT_TRUE(fs::is_directory(runner.calls[3].profileUrl.substr(7)));
    // The mask keeps just the read, write and execute bits, so the comparison demands full access
    // for the owner and none for group or others.
    EXPECT_EQ(fs::status(runner.calls[3].profileUrl.substr(7)).permissions() & fs::perms::all,
              fs::perms::owner_all);
    // The remade profile is locked down as the first was (LibreOffice reads the file back
    // as XML; so does xmllint).
    const fs::path xcu = fs::path(runner.calls[3].profileUrl.substr(7)) / "user/registrymodifications.xcu";
    ASSERT_TRUE(fs::is_regular_file(xcu));
    // Matching on local-name() avoids namespace prefixes, which xmllint has no option to bind for
    // a query given on the command line.
    const std::string settingsPath =
        "//item[@*[local-name()='path']='/org.openoffice.Office.Common/Security/Scripting']"
        "/prop[@*[local-name()='name']='";
    const struct {
      const char* name;
      const char* value;
    } locked[] = {{"MacroSecurityLevel", "3"}, {"DisableMacrosExecution", "true"}, {"BlockUntrustedRefererLinks", "true"}};
    for (const auto& row : locked) {
      SCOPED_TRACE(row.name);
      // The query sits in double quotes for the shell because it contains single quotes itself. A
      // missing setting yields an empty string and so fails the comparison, and error output is
      // merged in so that it appears in the failure message.
      EXPECT_EQ(Capture("xmllint --xpath \"string(" + settingsPath + row.name + "']/value)\" '" + xcu.string() + "' 2>&1"),
                std::string(row.value) + "\n");
    }
  }
  EXPECT_TRUE(fs::is_empty(dir / "work"));
}

TEST_F(LibreOfficeEngine, AWorkFolderThatCannotBeUsedFailsEveryJobWithoutAStart)
{
  WriteBytes(dir / "a.docx", "a");
  LibreOfficeSettings s = settings();
  // Not even the parent folders exist, so no profile or staging folder can be made inside it.
  s.workDir = dir / "no" / "such" / "folder";
  LibreOffice engine(s, runner);
  EXPECT_EQ(engine.convertToPdf({{dir / "a.docx", dir / "a.pdf"}, {dir / "a.docx", dir / "b.pdf"}}),
            (std::vector<bool>{false, false}));
  EXPECT_TRUE(runner.calls.empty());
  // The runner was never called, so this status and its detail come from the engine itself;
  // callers can read the reason in the same place as for a failed run.
  EXPECT_EQ(engine.lastRun().status, RunStatus::StartFailed);
  EXPECT_FALSE(engine.lastRun().detail.empty());
}

TEST_F(LibreOfficeEngine, AvailableOnlyWhenTheProgramIsThere)
{
  LibreOfficeSettings s = settings();
  EXPECT_TRUE(LibreOffice(s, runner).available());
  s.soffice = dir / "no-such-soffice";
  EXPECT_FALSE(LibreOffice(s, runner).available());
  // Availability is decided by looking for the program file, not by starting it.
  EXPECT_TRUE(runner.calls.empty());
}

} // namespace
} // namespace corvane::office
