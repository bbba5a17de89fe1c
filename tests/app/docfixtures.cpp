/*
 * Builds the input files of the document tests: PDFs written byte by byte and encrypted through
 * qpdf, ZIP packages written through libarchive, and a work folder laid out like an opened
 * project. The DocProject constructor puts these together: it writes the templates and the data
 * file first, then loads that file into a session and adds a work item to record in. The names in
 * the project XML and the files written must agree, since the tests look the templates up by those
 * names.
 */
#include "docfixtures.h"

#include "core/process.h"
#include "support/testdirs.h"

#include <archive.h>
#include <archive_entry.h>

#include <stdexcept>

namespace corvane::testing {

namespace fs = std::filesystem;

// Objects are numbered by their place in the list: 1 catalog, 2 page tree, 3 font, 4 text stream,
// 5 onward the pages. With two pages the kids are "5 0 R 6 0 R ". The pages share stream 4, so
// each shows the same lines. Lines are written unescaped and must not hold unbalanced parentheses
// or backslashes.
std::string MakePdf(const std::vector<std::string>& lines, int pages)
{
  // The stream stays uncompressed, so tests can find a line in the file's bytes as "(text)". The '
  // operator moves down by the leading of 18 before it shows a line.
  std::string stream = "BT /F1 14 Tf 72 770 Td 18 TL\n";
  for (const std::string& line : lines)
    stream += "(" + line + ") '\n";
  stream += "ET\n";
  std::vector<std::string> objects;
  std::string kids;
  for (int p = 0; p < pages; ++p)
    kids += std::to_string(5 + p) + " 0 R ";
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  objects.push_back("<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "endstream");
  for (int p = 0; p < pages; ++p)
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
                      "/Resources << /Font << /F1 3 0 R >> >> /Contents 4 0 R >>");
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, because the table has to name the byte where "1 0 obj"
    // begins.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    std::string number = std::to_string(offset);
    // A table entry has to be exactly 20 bytes: ten digits padded with zeros and the ten
    // characters after them. The first object follows the 9-byte header line and gives 0000000009.
    out += std::string(10 - number.size(), '0') + number + " 00000 n \n";
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

bool EncryptPdf(const fs::path& source, const fs::path& target, const std::string& userPassword,
                const std::string& ownerPassword)
{
  const RunResult run = RunProgram("qpdf", {"--encrypt", userPassword, ownerPassword, "256", "--", source.string(),
                                            target.string()});
  // qpdf exits with 3 when it wrote the file but had warnings, which counts as failure here too.
  return run.exitCode == 0 && fs::exists(target);
}

void MakeZip(const fs::path& file, const std::vector<std::pair<std::string, std::string>>& entries)
{
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  archive_write_set_options(a, "zip:compression=store");
  if (archive_write_open_filename(a, file.c_str()) != ARCHIVE_OK)
    throw std::runtime_error("cannot write the zip");
  for (const auto& [name, bytes] : entries) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    // Set before the header is written: the header carries the size, and libarchive takes no more
    // data for an entry than it declares.
    archive_entry_set_size(e, static_cast<la_int64_t>(bytes.size()));
    archive_write_header(a, e);
    archive_write_data(a, bytes.data(), bytes.size());
    archive_entry_free(e);
  }
  // Closing writes the ZIP's central directory, without which readers do not accept the file.
  archive_write_close(a);
  archive_write_free(a);
}

void MakeDocx(const fs::path& file, const std::string& text)
{
  // The text goes into the XML unescaped, so it must not contain & or <.
  MakeZip(file, {{"[Content_Types].xml",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
                  "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
                 {"word/document.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document "
                                       "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                                       "<w:body><w:p><w:r><w:t>" + text + "</w:t></w:r></w:p></w:body></w:document>"}});
}

namespace {

// The constructor writes a file for each template named here. Only c4 starts with an imported
// entry, K10.doc; the other POSTDATA elements are empty, so tests can count what an import adds.
constexpr const char* kProject = R"(<?xml version="1.0" encoding="UTF-8"?>
<PROJECT><ID>P-2026-01</ID><XMMC>江城市医疗设备采购</XMMC>
<PACKAGES>
<PACKAGE><ID>pkg01</ID><BBH>01</BBH><BMC>一包</BMC><SFXY>1</SFXY></PACKAGE>
<PACKAGE><ID>pkg02</ID><BBH>02</BBH><BMC>二包</BMC><SFXY>1</SFXY></PACKAGE>
</PACKAGES>
<DIRECTORIES>
<DIRECTORY><ID>dc</ID><FBH></FBH><ZLMC>投标函</ZLMC><MBTG>0</MBTG><SYBDS/><CONTENTS>
<CONTENT><ID>c1</ID><NRLB>6</NRLB><NRMC>投标函</NRMC><LX>1</LX><NR>resources/mb/函.doc</NR><SFXZ></SFXZ><POSTDATA/></CONTENT>
</CONTENTS></DIRECTORY>
<DIRECTORY><ID>dp</ID><FBH></FBH><ZLMC>服务方案</ZLMC><MBTG>1</MBTG><SYBDS><BID>pkg01</BID><BID>pkg02</BID></SYBDS><CONTENTS>
<CONTENT><ID>c2</ID><NRLB>8</NRLB><NRMC>服务方案</NRMC><LX>1</LX><NR>resources/mb/方案.pdf</NR><SFXZ></SFXZ><POSTDATA/></CONTENT>
</CONTENTS></DIRECTORY>
<DIRECTORY><ID>two</ID><FBH></FBH><ZLMC>技术文件</ZLMC><MBTG>1</MBTG><SYBDS><BID>pkg01</BID></SYBDS><CONTENTS>
<CONTENT><ID>c3</ID><NRLB>6</NRLB><NRMC>技术方案</NRMC><LX>1</LX><NR>resources/mb/技术.docx</NR><SFXZ></SFXZ><POSTDATA/></CONTENT>
<CONTENT><ID>c4</ID><NRLB>10</NRLB><NRMC>其他资料</NRMC><LX>1</LX><NR>resources/mb/其他.doc</NR><SFXZ></SFXZ><POSTDATA>
<POST><ID>c4</ID><BBH>pkg01</BBH><XXNRS><XXNR><NRLB>10</NRLB><NRZ>resources/tb/K10.doc</NRZ></XXNR></XXNRS></POST>
</POSTDATA></CONTENT>
</CONTENTS></DIRECTORY>
</DIRECTORIES></PROJECT>
)";

constexpr const char* kRtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0 Template\\par}\n";

} // namespace

DocProject::DocProject(const fs::path& rootDir) : root(rootDir), work(rootDir / "work")
{
  fs::create_directories(work / "resources" / "tb");
  WriteBytes(work / "resources/mb/函.doc", kRtf);
  WriteBytes(work / "resources/mb/方案.pdf", MakePdf({"Service plan template"}));
  // libarchive creates no parent folder, so this has to follow the writes that put other files
  // into resources/mb.
  MakeDocx(work / "resources/mb/技术.docx", "Technical template");
  WriteBytes(work / "resources/mb/其他.doc", kRtf);
  WriteBytes(work / "resources/tb/K10.doc", kRtf);
  WriteBytes(work / "data.xml", kProject);
  session.ProjectDir = work;
  session.CurProject = model::LoadPROJECT(work / "data.xml");
  session.ProjectModel = session.CurProject;
  session.ProjectOpened = true;
  // The work log is a document of its own, so recording in it leaves the project's XML as it was.
  tbwork = model::NewDocument<model::XMLTBWORK>();
  session.CurTbWork = tbwork;
  session.CurWorkItem = tbwork.WORKITEM().Add();
}

} // namespace corvane::testing

// Qt PDF's own allocations that it never gives back (PDFium's document loading when a file is
// refused, and the scroller QPdfView grabs for its viewport): not ours to free, so the leak
// check of the sanitizer build passes over them and over nothing else.
extern "C" const char* __lsan_default_suppressions()
{
  // LeakSanitizer reads one pattern per line and matches it against the functions, source files
  // and modules in a leak's stack.
  return "leak:libQt6Pdf.so\nleak:libQt6PdfWidgets.so\nleak:QScroller::grabGesture\n";
}
