// Merging, counting and encrypting, read back by qpdf, pdftotext and pdfinfo.

#include "platform/pdflib/pdflib.h"

#include "pdffixtures.h"
#include "support/testdirs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace corvane::testing {
namespace {

using namespace corvane::pdflib;

// The inputs every table below draws from, made once per test in its own folder.
struct Inputs {
  TempDir dir;
  // The first five can be read without being given a password, repairable included; userPassword,
  // truncated, notPdf and missing are the inputs that must fail.
  fs::path a4, a3, rotated, form, ownerOnly, userPassword, truncated, repairable, notPdf, missing;

  // Uses EXPECT throughout because gtest's ASSERT macros return from the function, which a
  // constructor does not allow.
  Inputs()
  {
    a4 = dir / "a4.pdf";
    MakePdf(a4, {{595, 842, "甲一"}, {595, 842, "甲二"}});
    a3 = dir / "a3.pdf";
    MakePdf(a3, {{1191, 842, "乙一"}});
    const fs::path upright = dir / "upright.pdf";
    MakePdf(upright, {{612, 792, "丙一"}});
    rotated = dir / "rotated.pdf";
    // Turns page 1 by a quarter through its rotation entry; the 612 x 792 page size itself stays
    // as drawn.
    EXPECT_EQ(Shell("qpdf --rotate=+90:1 " + Quoted(upright) + " " + Quoted(rotated)).status, 0);
    form = dir / "form.pdf";
    MakeFormPdf(form);
    EXPECT_TRUE(QpdfCheckClean(form));
    const fs::path plain = dir / "plain.pdf";
    MakePdf(plain, {{595, 842, "丁一"}});
    ownerOnly = dir / "owner-only.pdf";
    // qpdf takes the user password, the owner password and the key length in that order. The three
    // restrictions make this a file that opens but forbids extraction and changes.
    EXPECT_EQ(Shell("qpdf --encrypt '' secret 256 --extract=n --modify=none --assemble=n -- " + Quoted(plain) +
                  " " + Quoted(ownerOnly))
                  .status,
              0);
    userPassword = dir / "user-password.pdf";
    // Here the user password is "reader", so the file cannot be opened without it.
    EXPECT_EQ(Shell("qpdf --encrypt reader secret 256 -- " + Quoted(plain) + " " + Quoted(userPassword)).status, 0);
    const std::string whole = ReadBytes(a4);
    truncated = dir / "truncated.pdf";
    // Too little is left for a repair, unlike the next fixture, which loses just its tail.
    WriteBytes(truncated, whole.substr(0, 300));
    // Cut before "startxref": the objects are whole, qpdf rebuilds the table.
    repairable = dir / "repairable.pdf";
    // rfind picks the last "startxref", the one that belongs to the end of the file.
    WriteBytes(repairable, whole.substr(0, whole.rfind("startxref")));
    notPdf = dir / "not-a-pdf.pdf";
    WriteBytes(notPdf, "这不是PDF文件\n");
    // Just a path: nothing is ever created there.
    missing = dir / "missing.pdf";
  }
};

std::vector<std::string> PageTexts(const fs::path& pdf)
{
  std::vector<std::string> texts;
  // The page count is read once. When pdfinfo fails it is -1, the loop does not run and the result
  // is empty, so a comparison with expected pages fails instead of passing by accident.
  for (int page = 1, pages = PdfinfoPages(pdf); page <= pages; ++page)
    texts.push_back(Squeezed(PageText(pdf, page)));
  return texts;
}

TEST(MergePdfFileList, PagesInListOrderOrNoOutput)
{
  Inputs in;
  struct Row {
    const char* name;
    std::vector<fs::path> files;
    std::vector<std::string> pages; // per-page text of the output; empty: the merge fails
  };
  // The first row lists a4 twice and expects its two pages twice: 1 + 2 + 1 + 2 = 6 pages, so
  // repeated inputs are not folded together. Most failing rows put a good file first, so the
  // failure comes after an input that could be merged.
  const Row rows[] = {
      {"mixed sizes and a turned page", {in.a3, in.a4, in.rotated, in.a4}, {"乙一", "甲一", "甲二", "丙一", "甲一", "甲二"}},
      {"form and owner password only", {in.form, in.ownerOnly}, {"FORM", "丁一"}},
      {"repaired input", {in.repairable, in.a3}, {"甲一", "甲二", "乙一"}},
      {"one file", {in.a3}, {"乙一"}},
      {"user password", {in.a4, in.userPassword}, {}},
      {"truncated", {in.a4, in.truncated}, {}},
      {"not a PDF", {in.notPdf, in.a4}, {}},
      {"missing", {in.a4, in.missing}, {}},
      {"a folder", {in.a4, in.dir.path()}, {}},
      {"empty list", {}, {}},
  };
  for (const Row& row : rows) {
    // Names the row in each failure message, since all rows share the same assertions.
    SCOPED_TRACE(row.name);
    const fs::path out = in.dir / "merged.pdf";
    WriteBytes(out, "an older output"); // a failure must not leave it standing
    std::vector<std::string> names;
    for (const fs::path& file : row.files)
      names.push_back(file.string());
    const int result = MergePdfFileList(names, out);
    if (row.pages.empty()) {
      EXPECT_NE(result, PdfOk);
      EXPECT_FALSE(fs::exists(out));
    } else {
      // ASSERT ends the whole test, so the rows after a failed merge are not run.
      ASSERT_EQ(result, PdfOk);
      EXPECT_TRUE(QpdfCheckClean(out));
      EXPECT_EQ(PageTexts(out), row.pages);
      // The library's own count has to agree with the pages pdftotext found.
      int count = 0;
      EXPECT_EQ(GetPdfPageCount(out, count), PdfOk);
      EXPECT_EQ(count, static_cast<int>(row.pages.size()));
    }
    // Nothing is left beside the output: the temporary file went with the failure or the rename.
    int others = 0;
    // The leading dot keeps merged.pdf itself from being counted; only names built from it with a
    // dot in front are.
    for (const auto& entry : fs::directory_iterator(in.dir.path()))
      others += entry.path().filename().string().starts_with(".merged.pdf") ? 1 : 0;
    EXPECT_EQ(others, 0);
  }
}

TEST(MergePdfFileList, KeepsSizesTurnsAndFormFields)
{
  Inputs in;
  const fs::path out = in.dir / "merged.pdf";
  // Three inputs with distinct sizes, so each output page can be traced to its source: 1191 x 842,
  // then 612 x 792 turned by 90, then 300 x 300.
  ASSERT_EQ(MergePdfFileList({in.a3.string(), in.rotated.string(), in.form.string()}, out), PdfOk);
  const std::string info = Shell("pdfinfo -f 1 -l 3 " + Quoted(out)).out;
  EXPECT_NE(info.find("Page    1 size:  1191 x 842 pts"), std::string::npos) << info;
  EXPECT_NE(info.find("Page    2 rot:   90"), std::string::npos) << info;
  EXPECT_NE(info.find("Page    3 size:  300 x 300 pts"), std::string::npos) << info;
  const std::string json = Shell("qpdf --json --json-key=acroform " + Quoted(out)).out;
  EXPECT_NE(json.find("\"fullname\": \"bidder\""), std::string::npos) << json;
  // qpdf's JSON marks a text string with the prefix "u:".
  EXPECT_NE(json.find("\"value\": \"u:ACME\""), std::string::npos) << json;
  // The field was on page 1 of its own file and must now point to page 3, the place its page took
  // in the merge.
  EXPECT_NE(json.find("\"pageposfrom1\": 3"), std::string::npos) << json;
  // The link stays on its page beside the field's widget.
  const std::string qdf = Shell("qpdf --qdf --object-streams=disable " + Quoted(out) + " -").out;
  EXPECT_NE(qdf.find("/URI (https://bid.example.invalid/notice)"), std::string::npos);
  // In QDF form qpdf writes a comment before each page object, which lets the search start at the
  // third page and not find another page's annotations.
  const std::size_t third = qdf.find("%% Page 3\n");
  ASSERT_NE(third, std::string::npos);
  const std::size_t annotations = qdf.find("/Annots [", third);
  ASSERT_NE(annotations, std::string::npos);
  const std::string list = qdf.substr(annotations, qdf.find(']', annotations) - annotations);
  // Each entry of the list is a reference such as "6 0 R", so counting the letter R counts
  // entries: the widget and the link make 2. The "/Annots [" at the start of the slice holds no
  // capital R.
  EXPECT_EQ(std::count(list.begin(), list.end(), 'R'), 2) << list;
}

TEST(MergePdfFileList, OutputNamingAnInputIsRefusedAndLeftAlone)
{
  Inputs in;
  // Taken before any call, so the last check can show that none of the refused merges touched a4.
  const std::string before = ReadBytes(in.a4);
  EXPECT_EQ(MergePdfFileList({in.a3.string(), in.a4.string()}, in.a4), PdfBadArgument);
  // The same file spelled differently: a plain comparison of path strings would miss the extra "."
  // component.
  EXPECT_EQ(MergePdfFileList({in.a3.string(), (in.dir / "." / "a4.pdf").string()}, in.a4), PdfBadArgument);
  // A hard link has a different name but is the same file, so even normalised paths differ and
  // only the file's identity gives it away.
  fs::create_hard_link(in.a4, in.dir / "same-file.pdf");
  EXPECT_EQ(MergePdfFileList({in.a4.string()}, in.dir / "same-file.pdf"), PdfBadArgument);
  // The two-file call must refuse in the same way, here with the output naming its first input.
  EXPECT_EQ(MergePdfFile(in.a3, in.a4, in.a3), PdfBadArgument);
  EXPECT_EQ(ReadBytes(in.a4), before);
}

TEST(MergePdfFile, FirstThenSecondOrNoOutput)
{
  Inputs in;
  const fs::path out = in.dir / "two.pdf";
  ASSERT_EQ(MergePdfFile(in.a3, in.a4, out), PdfOk);
  EXPECT_EQ(PageTexts(out), (std::vector<std::string>{"乙一", "甲一", "甲二"}));
  // Runs after the successful merge on purpose: out already exists, and the failure must remove
  // it.
  EXPECT_NE(MergePdfFile(in.a3, in.userPassword, out), PdfOk);
  EXPECT_FALSE(fs::exists(out));
  // Neither the input nor the output folder exists; the call must return an error code and not
  // throw.
  EXPECT_NE(MergePdfFile(in.a3, in.dir / "nowhere" / "x.pdf", in.dir / "nowhere" / "y.pdf"), PdfOk);
}

TEST(GetPdfPageCount, CountsWhatQpdfCanRead)
{
  Inputs in;
  struct Row {
    const char* name;
    fs::path file;
    int pages; // -1: fails
  };
  const Row rows[] = {
      {"two pages", in.a4, 2},        {"turned page", in.rotated, 1},     {"form", in.form, 1},
      {"owner password only", in.ownerOnly, 1}, {"repaired", in.repairable, 2}, {"user password", in.userPassword, -1},
      {"truncated", in.truncated, -1}, {"not a PDF", in.notPdf, -1},       {"missing", in.missing, -1},
      {"a folder", in.dir.path(), -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Starts at a value no row expects, so the 0 after a failure shows that the function wrote it.
    int count = 99;
    const int result = GetPdfPageCount(row.file, count);
    if (row.pages < 0) {
      EXPECT_NE(result, PdfOk);
      EXPECT_EQ(count, 0);
    } else {
      EXPECT_EQ(result, PdfOk);
      EXPECT_EQ(count, row.pages);
      EXPECT_EQ(PdfinfoPages(row.file), row.pages); // the independent reader agrees
    }
  }
}

TEST(EncryptPDFFile, AesR4UnderTheOwnerPasswordOfTheSettings)
{
  Inputs in;
  struct Row {
    const char* name;
    std::string settings;
    std::string owner; // the password qpdf must accept as the owner's
  };
  // The last value has non-ASCII characters, a "#" and spaces around the "=": the spaces are
  // dropped, while the "#" and what follows stay part of the password.
  const Row rows[] = {
      {"no settings file", "", "hwtp7351@qrmk"},
      {"empty value", "[pdf]\nowner_password=\n", "hwtp7351@qrmk"},
      {"set", "[pdf]\nowner_password = 另一个口令#42\n", "另一个口令#42"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir settingsDir;
    // SettingsFile cannot be copied or moved, so it is built in place with emplace. It lives
    // inside the loop, which restores the variable before the next row, and is declared after the
    // folder so that it goes first.
    std::optional<SettingsFile> settings;
    if (!row.settings.empty())
      settings.emplace(settingsDir.path(), row.settings);
    else
      settings.emplace(settingsDir.path(), ""); // an empty settings file
    EXPECT_EQ(PdfOwnerPassword(), row.owner);
    const fs::path out = in.dir / "encrypted.pdf";
    ASSERT_EQ(EncryptPDFFile(in.form, out, PdfOwnerPassword()), PdfOk);
    // Opens without a password, reads as before.
    EXPECT_EQ(Squeezed(PageText(out, 1)), "FORM");
    const Ran shown = Shell("qpdf --show-encryption --password=" + Quoted(row.owner) + " " + Quoted(out));
    EXPECT_EQ(shown.status, 0);
    // The texts include the colon and the line end, so ": allowed" cannot match a "not allowed"
    // line and "R = 4" cannot match a longer number.
    for (const char* line : {"R = 4\n", "User password = \n", "Supplied password is owner password\n",
                             "extract for accessibility: allowed\n", "extract for any purpose: allowed\n",
                             "print low resolution: allowed\n", "print high resolution: allowed\n",
                             "modify document assembly: not allowed\n", "modify forms: not allowed\n",
                             "modify annotations: not allowed\n", "modify other: not allowed\n",
                             "stream encryption method: AESv2\n", "string encryption method: AESv2\n"}) {
      EXPECT_NE(shown.out.find(line), std::string::npos) << line << shown.out;
    }
    // The counter-check: a wrong password must not be reported as the owner's, or the match above
    // would prove nothing.
    const Ran wrong = Shell("qpdf --show-encryption --password=wrong " + Quoted(out));
    EXPECT_NE(wrong.out.find("Incorrect password supplied"), std::string::npos) << wrong.out;
    EXPECT_EQ(wrong.out.find("Supplied password is owner password"), std::string::npos) << wrong.out;
    const std::string pdfinfo = Shell("pdfinfo " + Quoted(out)).out;
    // A second reader, independent of qpdf, has to see the same permissions and an AES cipher.
    EXPECT_NE(pdfinfo.find("Encrypted:       yes (print:yes copy:yes change:no addNotes:no algorithm:AES)\n"),
              std::string::npos)
        << pdfinfo;
    EXPECT_TRUE(QpdfCheckClean(out));
  }
}

TEST(EncryptPDFFile, FailuresLeaveNoOutput)
{
  Inputs in;
  struct Row {
    const char* name;
    fs::path input;
    std::string owner;
    // The exact code is compared, so a bad argument and an unreadable input must stay distinct.
    int result;
  };
  const Row rows[] = {
      {"empty owner password", in.a4, "", PdfBadArgument},
      {"user password", in.userPassword, "x", PdfUnreadable},
      {"truncated", in.truncated, "x", PdfUnreadable},
      {"not a PDF", in.notPdf, "x", PdfUnreadable},
      {"missing", in.missing, "x", PdfUnreadable},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path out = in.dir / "encrypted.pdf";
    // Planted again for every row, so each failure has an older file to remove, the bad argument
    // included.
    WriteBytes(out, "an older output");
    EXPECT_EQ(EncryptPDFFile(row.input, out, row.owner), row.result);
    EXPECT_FALSE(fs::exists(out));
  }
  // An owner-password-only input is re-encrypted under the given password.
  const fs::path out = in.dir / "again.pdf";
  // The input forbids modification, but that does not stop it from being encrypted again.
  ASSERT_EQ(EncryptPDFFile(in.ownerOnly, out, "neu"), PdfOk);
  EXPECT_NE(Shell("qpdf --show-encryption --password=neu " + Quoted(out)).out.find("Supplied password is owner password"),
            std::string::npos);
  EXPECT_EQ(EncryptPDFFile(in.a4, in.dir / "nowhere" / "out.pdf", "x"), PdfWriteFailed);
  // A missing output folder is reported and not created on the way.
  EXPECT_FALSE(fs::exists(in.dir / "nowhere"));
  // The exception to removing the output on failure: here it is the input, so it must survive, as
  // the page count after it shows.
  EXPECT_EQ(EncryptPDFFile(in.a4, in.a4, "x"), PdfBadArgument);
  EXPECT_EQ(PdfinfoPages(in.a4), 2);
}

} // namespace
} // namespace corvane::testing
