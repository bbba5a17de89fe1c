/*
 * Turns the sections of a bid project, held as XML, into lists of PDF files. A walk over a
 * section's contents first plans ordered pieces: finished PDFs to copy, HTML pages, section
 * documents and attached office files. The pieces of all waiting sections are then converted
 * together, office files through the LibreOffice session and pages through wkhtmltopdf, so that
 * many pieces share few program starts. Planning must come before conversion, and conversion
 * before the result is asked for. Everything is written into one private run folder, which
 * disappears with the run object. Errors the user must see are shown first and then thrown as
 * SilentAbort.
 */
#include "generate/sectionconvert.h"

#include "core/files.h"
#include "core/formatting.h"
#include "core/log4me.h"
#include "core/settings.h"
#include "core/strictint.h"
#include "core/workpath.h"
#include "model/directories.h"
#include "platform/office/sheetpages.h"
#include "platform/office/worddocument.h"
#include "project/contenttohtml.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

namespace corvane::generate {
namespace fs = std::filesystem;
using office::WordDocument;

namespace {

// Works byte by byte, so the result is as long as the input and offsets into one fit the other;
// table() depends on this. The cast to unsigned char is needed because tolower is undefined for
// negative values.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

bool SameName(const char* a, std::string_view b) {
  const std::string_view x(a);
  return x.size() == b.size() &&
         std::equal(x.begin(), x.end(), b.begin(), [](char p, char q) {
           return std::tolower(static_cast<unsigned char>(p)) == std::tolower(static_cast<unsigned char>(q));
         });
}

// Element names are matched without regard to letter case, as the project's readers do.
pugi::xml_node Child(pugi::xml_node node, std::string_view name) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && SameName(c.name(), name)) {
      return c;
    }
  }
  return {};
}

// Returns a list made beforehand, so a caller may remove the nodes from their parent while looping
// over it, as entryContentXml() does.
std::vector<pugi::xml_node> Children(pugi::xml_node node, std::string_view name) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && SameName(c.name(), name)) {
      out.push_back(c);
    }
  }
  return out;
}

// An element's text (text and CDATA pieces joined); "" when it is missing.
std::string Text(pugi::xml_node node) {
  std::string out;
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
      out += c.value();
    }
  }
  return out;
}

// Reads the first child of that name. A missing element and an empty one both give "", so callers
// that must tell them apart use Child().
std::string Value(pugi::xml_node node, std::string_view name) { return Text(Child(node, name)); }

// A missing list element gives an empty vector, because an empty pugixml node has no children.
std::vector<pugi::xml_node> Items(pugi::xml_node node, std::string_view list, std::string_view item) {
  return Children(Child(node, list), item);
}

enum class FileType { Pdf, Word, Workbook, Presentation, Other };

FileType TypeByExtension(const fs::path& file) {
  const std::string ext = Lower(file.extension().string());
  if (ext == ".pdf") {
    return FileType::Pdf;
  }
  if (ext == ".doc" || ext == ".docx" || ext == ".wps" || ext == ".rtf") {
    return FileType::Word;
  }
  if (ext == ".xls" || ext == ".xlsx" || ext == ".xlsm" || ext == ".et" || ext == ".ods") {
    return FileType::Workbook;
  }
  if (ext == ".ppt" || ext == ".pptx" || ext == ".dps") {
    return FileType::Presentation;
  }
  return FileType::Other;
}

// A file shorter than n gives just the bytes it has, and one that cannot be opened gives "", so
// neither matches a signature longer than that.
std::string Head(const fs::path& file, std::size_t n) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes(n, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(n));
  bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return bytes;
}

// Whether the file's first bytes are those of its kind: a PDF, an OLE2 compound file (the
// Office 97 and WPS kinds), a ZIP package (the Office 2007 and ODF kinds) or RTF.
bool ContentMatches(const fs::path& file, FileType type) {
  const std::string head = Head(file, 8);
  const std::string ext = Lower(file.extension().string());
  const bool ole = head == std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  const bool zip = head.rfind("PK\x03\x04", 0) == 0;
  const bool rtf = head.rfind("{\\rtf", 0) == 0;
  switch (type) {
  case FileType::Pdf:
    return head.rfind("%PDF-", 0) == 0;
  case FileType::Word:
    if (ext == ".docx") {
      return zip;
    }
    if (ext == ".rtf") {
      return rtf;
    }
    // A .doc or .wps may hold RTF text as well as a compound file, and both are accepted.
    return ole || rtf;
  case FileType::Workbook:
  case FileType::Presentation:
    return (ext == ".xls" || ext == ".et" || ext == ".ppt" || ext == ".dps") ? ole : zip;
  case FileType::Other:
    break;
  }
  return true;
}

// False means the file could not be opened, and text is then left as it was. An empty file gives
// true and "".
bool ReadFile(const fs::path& file, std::string& text) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return false;
  }
  std::ostringstream all;
  all << in.rdbuf();
  text = all.str();
  return true;
}

// Holds a loopback port bound and never listened on: every connection to it is refused.
int BindRefusingPort(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return -1;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port, which getsockname then reads back. The caller must
  // keep the returned descriptor open, since closing it frees the port for others. On failure the
  // result is -1 and port is not changed.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    return -1;
  }
  port = ntohs(addr.sin_port);
  return fd;
}

bool GoodPdf(const fs::path& pdf) {
  std::error_code ec;
  return fs::is_regular_file(pdf, ec) && office::PdfPageCount(pdf) > 0;
}

} // namespace

void ReadWkhtmltopdfSettings(SectionConversionPaths& paths) {
  paths.wkhtmltopdfProgram = SettingText("wkhtmltopdf", "program", "wkhtmltopdf");
  const int seconds = SettingInt("wkhtmltopdf", "idle_seconds", 60);
  // Zero or a negative setting becomes one second, since such a limit would end a start at its
  // first check.
  paths.pageIdleLimit = std::chrono::seconds(std::max(seconds, 1));
}

// Writes a decimal text as a yuan amount, working on the digits. "1234.565" with 2 decimals has
// '5' as its third fraction digit, so "123456" is raised to "123457" and the text becomes
// "￥1,234.57". Blanks around the value and one leading sign are accepted. Anything else that is
// not digits with at most one dot returns false and leaves text unchanged.
bool FormatMoney(std::string_view value, int decimals, std::string& text) {
  std::string v(value);
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) {
    v.erase(0, 1);
  }
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) {
    v.pop_back();
  }
  bool negative = false;
  if (!v.empty() && (v[0] == '-' || v[0] == '+')) {
    negative = v[0] == '-';
    v.erase(0, 1);
  }
  const std::size_t dot = v.find('.');
  std::string whole = v.substr(0, dot);
  std::string frac = dot == std::string::npos ? std::string() : v.substr(dot + 1);
  const auto digits = [](const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if ((whole.empty() && frac.empty()) || !digits(whole) || !digits(frac) ||
      (dot != std::string::npos && frac.empty() && whole.empty())) {
    return false;
  }
  if (whole.empty()) {
    whole = "0";
  }
  // Negative decimals count as 0, and the result then has no dot.
  const std::size_t d = decimals > 0 ? static_cast<std::size_t>(decimals) : 0;
  // Half away from zero on the digits themselves: no binary fraction in between.
  const bool up = frac.size() > d && frac[d] >= '5';
  frac.resize(d, '0');
  std::string all = whole + frac;
  // The carry runs from right to left through the nines. "9.995" with 2 decimals is cut to "999",
  // turns into "000" and gets a '1' in front, so the result is 10.00.
  if (up) {
    std::size_t i = all.size();
    while (i > 0) {
      --i;
      if (all[i] == '9') {
        all[i] = '0';
      } else {
        ++all[i];
        break;
      }
      if (i == 0) {
        all.insert(all.begin(), '1');
      }
    }
  }
  whole = all.substr(0, all.size() - d);
  frac = all.substr(all.size() - d);
  // Leading zeros go, but the last digit stays: for "000" the search finds nothing and the limit
  // of size - 1 leaves "0".
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
  std::string grouped;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    // A comma goes before a digit when the count of digits from it to the end is a multiple of
    // three.
    if (i > 0 && (whole.size() - i) % 3 == 0) {
      grouped += ',';
    }
    grouped += whole[i];
  }
  // Tested after rounding, so "-0.004" with 2 decimals gives "￥0.00" without a minus sign.
  const bool zero = std::all_of(all.begin(), all.end(), [](char c) { return c == '0'; });
  text = std::string(negative && !zero ? "-" : "") + "￥" + grouped + (d > 0 ? "." + frac : "");
  return true;
}

// The pieces are kept in print order. The run holds sections by unique_ptr, so a Section keeps its
// address when more are planned.
struct SectionConversionRun::Section {
  std::string title;
  std::vector<PlannedPiece> pieces;
  bool converted = false;
};

// One walk over a section's contents: the pending page body or section document, and where
// the walk is.
struct SectionConversionRun::Walk {
  Walk(SectionConversionRun& r, Section& section, std::vector<pugi::xml_node> list)
      : run(r), s(section), contents(std::move(list)) {}
  SectionConversionRun& run;
  Section& s;
  std::vector<pugi::xml_node> contents;
  // Zero-based position that add() stamps on new pieces; -1 means that the piece belongs to no
  // single content, entry or item.
  int content = -1;
  int entry = -1;
  int item = -1;
  pugi::xml_node contentNode;
  std::string contentKind;
  std::string contentTitle;
  // Collects HTML when office is not usable, while doc collects the same items when it is. flush()
  // turns either into a piece.
  std::string body;
  std::unique_ptr<WordDocument> doc;

  // The returned reference is good until the next add(), which may move the vector's elements.
  PlannedPiece& add(PieceKind kind, std::string source, fs::path input) {
    PlannedPiece p;
    p.kind = kind;
    p.content = content;
    p.entry = entry;
    p.item = item;
    p.source = std::move(source);
    p.input = std::move(input);
    s.pieces.push_back(std::move(p));
    return s.pieces.back();
  }

  // The file a non-empty stored name finds, or the box.
  fs::path require(const std::string& name) {
    // fileError() throws, so the dereference below is reached only when the file was found.
    const auto file = FindWorkFile(run.paths_.workDir, name);
    if (!file) {
      run.fileError(s, kFileMissingLine, name);
    }
    return *file;
  }

  void copyPdf(const fs::path& file, const std::string& name) {
    if (!GoodPdf(file)) {
      run.fileError(s, kFileCannotConvertLine, name);
    }
    // What was gathered before this file must become a piece first, or it would be printed after
    // it.
    flush();
    const fs::path copy = run.newRunFile(".pdf");
    fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
    // copy_file carries over the source's mode, so a copy of a read-only file would be read-only
    // as well.
    fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write);
    // A Copy piece has its PDF from the start, and convertPlanned() passes over it.
    add(PieceKind::Copy, name, file).pdfs.push_back(copy);
  }

  // A converted file (ZHWJ, ZZHWJ): copied when it is there; false when it is not.
  bool convertedCopy(const std::string& name) {
    // False tells the caller to convert the entry itself. A file that is there but has no readable
    // page does not fall back in this way: copyPdf() stops the run.
    if (name.empty()) {
      return false;
    }
    const auto file = FindWorkFile(run.paths_.workDir, name);
    if (!file) {
      LogInfo("section conversion: the converted file " + name + " is not there; its entry is converted");
      return false;
    }
    copyPdf(*file, name);
    return true;
  }

  // Closes what is pending and files it as a piece; with nothing pending it does nothing. Whatever
  // adds a piece of its own calls this first, so that the pieces stay in the order of the
  // contents.
  void flush() {
    if (!body.empty()) {
      const fs::path page = run.newRunFile(".html");
      run.writeRunFile(page, project::HtmlPageWrap(body));
      body.clear();
      add(PieceKind::Page, "", page);
    }
    if (doc) {
      const fs::path flat = run.newRunFile(".fodt");
      // The text has to be taken before Close, which discards the document.
      run.writeRunFile(flat, doc->flatText());
      doc->Close(office::wdDoNotSaveChanges);
      doc.reset();
      add(PieceKind::SectionDocument, "", flat);
    }
  }

  // The section document, opened when needed.
  WordDocument& document() {
    // A .fodt file beside kwdDocFile with the same base name serves as the setup when it exists;
    // otherwise Add gets an empty path. The document stays open over several items until flush()
    // takes it.
    if (!doc) {
      fs::path setup;
      if (!run.paths_.kwdDocFile.empty()) {
        fs::path flat = run.paths_.kwdDocFile;
        flat.replace_extension(".fodt");
        std::error_code ec;
        if (fs::is_regular_file(flat, ec)) {
          setup = flat;
        }
      }
      doc = WordDocument::Add(*run.session_, setup);
      doc->ClearParagraphAllFormatting();
    }
    return *doc;
  }

  // This and the next two helpers use doc without a check, so document() or begin() must have run
  // before them.
  void selectLast() { doc->Paragraph(doc->ParagraphsCount()).Select(); }
  void bodyStyle() { doc->Paragraph(doc->ParagraphsCount()).setStyle(office::wdStyleBodyText); }
  void font(double size, int bold) {
    doc->setFontName("宋体");
    doc->setFontSize(size);
    doc->setBold(bold);
  }

  // The beginning of every item of the section document: title block, content heading.
  void begin(const std::string& itemKind) {
    document();
    if (!s.title.empty() && content == 0) {
      doc->TypeParagraph();
      selectLast();
      bodyStyle();
      doc->setAlignment(office::wdAlignParagraphCenter);
      font(22, 1);
      doc->TypeText(s.title);
      doc->TypeParagraph();
      bodyStyle();
      selectLast();
      doc->setAlignment(office::wdAlignParagraphLeft);
      font(12, 0);
    }
    // The heading appears when the content's own kind is that of the item. A picture (kind "1")
    // inside a content of kind "0" is therefore written without one.
    if (contentKind == itemKind) {
      doc->TypeParagraph();
      selectLast();
      bodyStyle();
      doc->setAlignment(office::wdAlignParagraphLeft);
      font(16, 1);
      doc->TypeText(contentTitle);
    }
  }

  // With office the value is typed into the open section document, otherwise it is added to the
  // HTML body. Neither way flushes, so texts and pictures that follow one another share a document
  // or page.
  void text(pugi::xml_node x) {
    const std::string value = XmlUnescape(Value(x, "NRZ"));
    if (run.officeUsable_) {
      begin("0");
      doc->TypeParagraph();
      selectLast();
      doc->setAlignment(office::wdAlignParagraphJustify);
      font(12, 0);
      doc->TypeText(value);
    } else {
      body += project::HtmlTitleDiv(contentTitle, 2);
      body += project::HtmlTitleDiv(value, 3);
    }
  }

  void picture(pugi::xml_node x) {
    const std::string name = Value(x, "NRZ");
    // An item without a name is passed over, but a name whose file cannot be found ends the run in
    // require().
    if (name.empty()) {
      return;
    }
    const fs::path file = require(name);
    if (run.officeUsable_) {
      begin("1");
      doc->TypeParagraph();
      doc->setAlignment(office::wdAlignParagraphCenter);
      selectLast();
      doc->AddPicture(file);
      doc->TypeParagraph();
      selectLast();
      bodyStyle();
      doc->setAlignment(office::wdAlignParagraphCenter);
      font(12, 0);
    } else {
      body += project::HtmlImageDiv(file, 1);
    }
  }

  // The content as the table pages read it: a copy whose POSTDATA holds only this entry.
  std::string entryContentXml(pugi::xml_node post) {
    // Works on a copy in a document of its own, so the project's XML is not changed. The entries
    // under POSTDATA are replaced by the one given, and its BBH by an empty element.
    pugi::xml_document copy;
    pugi::xml_node c = copy.append_copy(contentNode);
    for (pugi::xml_node pd : Children(c, "POSTDATA")) {
      c.remove_child(pd);
    }
    pugi::xml_node pd = c.append_child("POSTDATA");
    pugi::xml_node p = pd.append_copy(post);
    for (pugi::xml_node b : Children(p, "BBH")) {
      p.remove_child(b);
    }
    p.append_child("BBH");
    std::ostringstream out;
    copy.save(out, "", pugi::format_raw | pugi::format_no_declaration);
    return out.str();
  }

  void table(pugi::xml_node post, pugi::xml_node x) {
    // A missing BGFS counts as 1. Mode 0 draws a grid unless the content is of kind "0"; the
    // remaining accepted cases fill the template in NR.
    const int mode = StrToIntDef(Value(contentNode, "BGFS"), 1);
    if (mode != 0 && mode != 1) {
      run.abortWith(std::string(kUnsupportedTableMessage), s.title);
    }
    const bool grid = mode == 0 && contentKind != "0";
    if (!run.officeUsable_) {
      // Mode 0 on a content of kind "0" can be filled in with office, but is refused without it.
      if (mode == 0 && !grid) {
        run.abortWith(std::string(kUnsupportedTableMessage), s.title);
      }
      // The table becomes a page of its own, so text gathered earlier has to be filed before it.
      flush();
      const auto bound = model::ParseRoot<model::XMLCONTENT>(entryContentXml(post));
      const std::string page = grid ? project::ContentTableToHtml(bound, "", contentTitle)
                                    : project::ContentTextToHtml(bound, "", contentTitle);
      if (page.empty()) {
        run.abortWith(std::string(kWkhtmltopdfErrorMessage), s.title);
      }
      const fs::path file = run.newRunFile(".html");
      run.writeRunFile(file, page);
      add(PieceKind::Page, "", file);
      return;
    }
    begin("2");
    const auto columns = Items(contentNode, "GRID", "COLUMN");
    const auto rows = Items(x, "ROWDATA", "ROW");
    // No value means that the row has no cell for the column, which differs from a cell with empty
    // text. The template code below keeps an earlier row's value in the first case and takes the
    // empty text in the second.
    const auto cellValue = [](pugi::xml_node row, const std::string& id) -> std::optional<std::string> {
      for (pugi::xml_node cell : Children(row, "CELL")) {
        if (Value(cell, "ID") == id) {
          return XmlUnescape(Value(cell, "ZDZ"));
        }
      }
      return std::nullopt;
    };
    if (grid) {
      std::vector<pugi::xml_node> shown;
      for (pugi::xml_node c : columns) {
        const pugi::xml_node sfxs = Child(c, "SFXS");
        // A column is hidden when SFXS is present and reads "0". Without the element it is shown.
        if (!(sfxs && Text(sfxs) == "0")) {
          shown.push_back(c);
        }
      }
      doc->TypeParagraph();
      font(11, 0);
      // One row more than the data, for the header. Table rows and columns count from 1, so data
      // row r goes to table row r + 2.
      auto t = doc->AddTable(doc->Paragraph(doc->ParagraphsCount()), static_cast<int>(rows.size()) + 1,
                             static_cast<int>(shown.size()), 1, 0);
      t.SelectRow(1);
      doc->setSelectionCellShading(office::wdGreyHeaderShading);
      for (std::size_t c = 0; c < shown.size(); ++c) {
        auto cell = t.Cell(1, static_cast<int>(c) + 1);
        cell.setAlignment(office::wdAlignParagraphCenter);
        cell.setVerticalAlignment(office::wdCellAlignVerticalCenter);
        cell.setText(XmlUnescape(Value(shown[c], "ZDSM")));
      }
      for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < shown.size(); ++c) {
          const auto v = cellValue(rows[r], Value(shown[c], "ID"));
          if (v && !v->empty()) {
            t.Cell(static_cast<int>(r) + 2, static_cast<int>(c) + 1).setText(*v);
          }
        }
      }
      return;
    }
    // The template: every "{ZDMC}" (any letter case) by the last posted value of its column.
    std::vector<std::pair<std::string, std::string>> values; // lower-case placeholder → value
    for (pugi::xml_node c : columns) {
      // A column that no row has a cell for is replaced by one blank, so its placeholder does not
      // show in the printed text.
      std::string v = " ";
      for (pugi::xml_node row : rows) {
        if (const auto found = cellValue(row, Value(c, "ID"))) {
          v = *found;
          // Amounts are formatted with XSW decimals, or 2 when there is none. Every row's value is
          // checked, so a bad number stops the run even if a later row would replace it.
          if (Value(c, "SJLX") == "Q") {
            std::string money;
            if (!FormatMoney(v, StrToIntDef(Value(c, "XSW"), 2), money)) {
              run.fileError(s, kNumberErrorLine, Value(contentNode, "NRMC") + " " + v);
            }
            v = money;
          }
        }
      }
      values.emplace_back(Lower("{" + Value(c, "ZDMC") + "}"), v);
    }
    const std::string tmpl = Value(contentNode, "NR");
    const std::string lower = Lower(tmpl);
    std::string out;
    // One pass from left to right, looking for keys in the lower-case copy at the same offset.
    // After a match i jumps over the whole placeholder, so braces inside an inserted value are not
    // expanded again. A brace that starts no known placeholder is copied as it stands.
    for (std::size_t i = 0; i < tmpl.size();) {
      bool replaced = false;
      if (tmpl[i] == '{') {
        for (const auto& [key, v] : values) {
          if (lower.compare(i, key.size(), key) == 0) {
            out += v;
            i += key.size();
            replaced = true;
            break;
          }
        }
      }
      if (!replaced) {
        out += tmpl[i++];
      }
    }
    doc->TypeParagraph();
    selectLast();
    doc->setAlignment(office::wdAlignParagraphLeft);
    font(12, 0);
    doc->TypeText(out);
  }

  // Writes the table of agents, which needs office. A project whose XMLB is "0" has none, and that
  // is tested first so that such a project is not stopped for want of office.
  void agents(pugi::xml_node x) {
    if (Value(run.project_, "XMLB") == "0") {
      return;
    }
    if (!run.officeUsable_) {
      run.prompts_.message(std::string(kAgentListNoOfficeMessage) + s.title, "", PromptIcon::Warning);
      throw office::SilentAbort();
    }
    const std::string nrz = Value(x, "NRZ");
    const auto n = ParseStrictInt(nrz);
    if (!n) {
      run.fileError(s, kNumberErrorLine, Value(contentNode, "NRMC") + " " + nrz);
    }
    // Any number but 0 means that there is no list to print. The line above has already thrown
    // when NRZ is not a number.
    if (*n != 0) {
      return;
    }
    // Comes before the test for an empty list, so the heading is written even when no table
    // follows.
    begin("11");
    const auto list = Items(x, "DLSMD", "DLSXX");
    if (list.empty()) {
      return;
    }
    doc->TypeParagraph();
    font(10, 0);
    auto t = doc->AddTable(doc->Paragraph(doc->ParagraphsCount()), static_cast<int>(list.size()) + 1, 8, 1, 0);
    t.SelectRow(1);
    doc->setSelectionCellShading(office::wdGreyHeaderShading);
    static const char* const header[] = {"单位名称",   "单位地址",       "法定代表人姓名", "联系人姓名",
                                         "联系人手机", "联系人固定电话", "供应商网址",     "代理品牌"};
    for (int c = 0; c < 8; ++c) {
      auto cell = t.Cell(1, c + 1);
      cell.setAlignment(office::wdAlignParagraphCenter);
      cell.setVerticalAlignment(office::wdCellAlignVerticalCenter);
      cell.setText(header[c]);
    }
    static const char* const fields[] = {"GYSMC", "DWDZ", "FRDBXM", "LXR", "LXDH", "LXRHDDH", "GYSWZ"};
    MemTable& agentsTable = run.dm_.ZBGHSTable;
    for (std::size_t r = 0; r < list.size(); ++r) {
      const int row = static_cast<int>(r) + 2;
      // locate() moves the table to the agent's row, and the text() calls read from there. An
      // agent that is not found leaves the first seven cells empty, while its brands are still
      // listed in the eighth.
      if (agentsTable.active() && agentsTable.locate("GYSBH", Value(list[r], "ID"))) {
        for (int c = 0; c < 7; ++c) {
          const std::string v = agentsTable.text(fields[c]);
          if (!v.empty()) {
            t.Cell(row, c + 1).setText(v);
          }
        }
      }
      const pugi::xml_node supplies = Child(list[r], "GHXXS");
      const auto brands = Children(supplies, "PPXH");
      const auto products = Children(supplies, "PMXH");
      std::string text;
      // Brands and products are paired by position, one line for each brand. With brands B1 and B2
      // but a single product P the cell reads "P:B1" and then "B2". An unknown brand still takes
      // up its line.
      for (std::size_t i = 0; i < brands.size(); ++i) {
        if (i < products.size() && run.dm_.PTIME_MemTable.active() &&
            run.dm_.PTIME_MemTable.locate("ID", Text(products[i]))) {
          text += run.dm_.PTIME_MemTable.text("PMMC") + ":";
        }
        if (run.dm_.TRADEMARK_MemTable.active() && run.dm_.TRADEMARK_MemTable.locate("ID", Text(brands[i]))) {
          text += run.dm_.TRADEMARK_MemTable.text("PPMC");
        }
        text += "\n";
      }
      if (!text.empty()) {
        t.Cell(row, 8).setText(text);
      }
    }
  }

  // Kinds 6, 8, 3 and 7: the attached file by its type.
  void attachment(pugi::xml_node x, const std::string& kind) {
    const std::string name = Value(x, "NRZ");
    // Tested before the name, so kind "7" is refused without office even when nothing is attached.
    if (kind == "7" && !run.officeUsable_) {
      run.abortWith(std::string(kOfficeEnvironmentMessage), s.title);
    }
    if (name.empty()) {
      return;
    }
    const fs::path file = require(name);
    FileType type = TypeByExtension(file);
    // An extension that promises one kind over bytes of another is stopped here, before a
    // converter is given the file. Unknown extensions promise nothing and are sorted out below.
    if (type != FileType::Other && !ContentMatches(file, type)) {
      run.fileError(s, kFileCannotConvertLine, name);
    }
    if (type == FileType::Other) {
      if (kind == "3") {
        LogInfo("section conversion: the attachment " + name + " is of no kind that prints; it travels in the package");
        return;
      }
      // The item's kind decides when the extension does not: "6" is taken as a Word file, "7" and
      // "8" as workbooks.
      type = kind == "6" ? FileType::Word : FileType::Workbook;
    }
    // A PDF needs no converter and is copied even without office.
    if (type == FileType::Pdf) {
      copyPdf(file, name);
      return;
    }
    if (!run.officeUsable_) {
      run.abortWith(std::string(kind == "6" ? kWordNoOfficeMessage : kOfficeEnvironmentMessage), s.title);
    }
    flush();
    add(type == FileType::Word ? PieceKind::WordFile
        : type == FileType::Workbook ? PieceKind::Workbook
                                     : PieceKind::Presentation,
        name, file);
  }

  // A fixed document of the tender: the supplier's import when there is one, else NR.
  void fixedDocument() {
    // The first item with a converted file that is there, or with a stored name, settles the whole
    // content. Later items are not looked at.
    for (pugi::xml_node post : Items(contentNode, "POSTDATA", "POST")) {
      for (pugi::xml_node x : Items(post, "XXNRS", "XXNR")) {
        if (convertedCopy(Value(x, "ZHWJ"))) {
          return;
        }
        if (!Value(x, "NRZ").empty()) {
          attachment(x, "6");
          return;
        }
      }
    }
    const std::string nr = Value(contentNode, "NR");
    if (nr.empty()) {
      return;
    }
    pugi::xml_document fake;
    // NR holds a file name here. Wrapping it in a made-up item lets attachment() handle it like a
    // supplier's file.
    fake.append_child("XXNR").append_child("NRZ").text().set(nr.c_str());
    attachment(fake.first_child(), "6");
  }

  void walk() {
    if (contents.empty()) {
      return;
    }
    // The whole section as one converted document.
    const pugi::xml_node first = contents.front();
    const std::string firstKind = Value(first, "NRLB");
    // Tries a shortcut on the first content. Entries with a BBH are left out, and of each other
    // entry just the first item counts.
    if ((firstKind == "3" || firstKind == "2" || firstKind == "1" || firstKind == "0") && Child(first, "POSTDATA")) {
      std::string last;
      std::vector<std::pair<fs::path, std::string>> found;
      for (pugi::xml_node post : Items(first, "POSTDATA", "POST")) {
        if (!Value(post, "BBH").empty()) {
          continue;
        }
        const auto xs = Items(post, "XXNRS", "XXNR");
        if (xs.empty()) {
          continue;
        }
        // Overwritten by each entry that has items, even with "". If two entries have their files
        // and a third has no ZHWJ, last ends up empty and the shortcut is not taken.
        last = Value(xs.front(), "ZHWJ");
        if (!last.empty()) {
          if (const auto file = FindWorkFile(run.paths_.workDir, last)) {
            found.emplace_back(*file, last);
          }
        }
      }
      // Complete when the last entry's converted file is there; otherwise the walk copies
      // what it finds itself, so these are not listed twice.
      if (!last.empty() && FindWorkFile(run.paths_.workDir, last)) {
        // Copies made here belong to content 0 and to no entry. The return then ends the walk for
        // this section.
        content = 0;
        for (const auto& [file, name] : found) {
          copyPdf(file, name);
        }
        return;
      }
    }
    const bool several = contents.size() > 1;
    for (std::size_t i = 0; i < contents.size(); ++i) {
      content = static_cast<int>(i);
      entry = -1;
      item = -1;
      contentNode = contents[i];
      contentKind = Value(contentNode, "NRLB");
      // Titles get a number only when the section has more than one content; the second then
      // starts with "2.".
      contentTitle = several ? std::to_string(i + 1) + "." + Value(contentNode, "NRMC") : Value(contentNode, "NRMC");
      if (contentKind == "10") {
        fixedDocument();
        continue;
      }
      const auto posts = Items(contentNode, "POSTDATA", "POST");
      for (std::size_t e = 0; e < posts.size(); ++e) {
        entry = static_cast<int>(e);
        item = -1;
        // The ZZHWJ file stands for the whole entry, so none of its items is looked at.
        if (convertedCopy(Value(posts[e], "ZZHWJ"))) {
          continue;
        }
        const auto xs = Items(posts[e], "XXNRS", "XXNR");
        for (std::size_t k = 0; k < xs.size(); ++k) {
          item = static_cast<int>(k);
          if (convertedCopy(Value(xs[k], "ZHWJ"))) {
            // A converted file at this item also stands for the items after it in the same entry.
            // Those before it have already been handled.
            break;
          }
          const std::string kind = Value(xs[k], "NRLB");
          // These kinds end the pending document or page even if the item itself adds nothing, for
          // instance because its name is empty.
          if (kind == "6" || kind == "7" || kind == "3" || kind == "10" || kind == "8") {
            flush();
          }
          if (kind == "0") {
            text(xs[k]);
          } else if (kind == "1") {
            picture(xs[k]);
          } else if (kind == "2") {
            table(posts[e], xs[k]);
          } else if (kind == "11") {
            agents(xs[k]);
          } else if (kind == "6" || kind == "8" || kind == "3" || kind == "7") {
            attachment(xs[k], kind);
          } else if (kind == "17") {
            run.abortWith(std::string(kUnsupportedKindMessage), s.title);
          }
        }
      }
    }
    entry = -1;
    item = -1;
    // Files what the last items left pending. Without it the end of the section would be lost.
    flush();
  }
};

// Office counts as usable only when there is a session too, so the walk may use session_ whenever
// officeUsable_ is true.
SectionConversionRun::SectionConversionRun(pugi::xml_node project, SectionConversionPaths paths, bool officeUsable,
                                           Prompts& prompts, office::OfficeSession* session, MainDM& dm,
                                           std::string& outputPdfPath, PageRunner* pages)
    : project_(project), paths_(std::move(paths)), officeUsable_(officeUsable && session != nullptr),
      prompts_(prompts), session_(session), dm_(dm), outputPdfPath_(outputPdfPath),
      pages_(pages ? *pages : ownPages_) {
  const std::string temp = GetTempDir();
  if (temp.empty()) {
    throw std::runtime_error("no private temporary folder for the section conversion");
  }
  // The temporary folder's name is used as a plain prefix, so it has to end with a separator.
  // mkdtemp then replaces the X characters in place and makes the folder for this user alone.
  std::string pattern = temp + "sections-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    throw std::system_error(errno, std::generic_category(), "cannot make the run folder");
  }
  runDir_ = pattern;
  // If this fails proxySocket_ is -1, and the pages are converted without the proxy option.
  proxySocket_ = BindRefusingPort(proxyPort_);
}

// The run folder goes with everything in it, including the PDFs that result() named. A caller must
// have used or copied them by then.
SectionConversionRun::~SectionConversionRun() {
  if (proxySocket_ >= 0) {
    close(proxySocket_);
  }
  std::error_code ec;
  fs::remove_all(runDir_, ec);
}

// Makes up a name only; the file is created by whoever writes it.
fs::path SectionConversionRun::newRunFile(const std::string& ext) { return runDir_ / (NewGuidText() + ext); }

void SectionConversionRun::writeRunFile(const fs::path& file, std::string_view bytes) {
  // O_EXCL and O_NOFOLLOW make the open fail if the name exists already or is a link, and mode
  // 0600 keeps the contents to this user.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    throw std::system_error(errno, std::generic_category(), "cannot write " + file.string());
  }
  std::size_t done = 0;
  // write may take fewer bytes than asked, so the loop goes on from where it stopped. A call
  // interrupted by a signal is repeated.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      // Saved first, because close may change errno.
      const int err = errno;
      ::close(fd);
      throw std::system_error(err, std::generic_category(), "cannot write " + file.string());
    }
    done += static_cast<std::size_t>(n);
  }
  // Some write errors are reported only at close, so its result counts as well.
  if (::close(fd) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot write " + file.string());
  }
}

// Does not return. It clears the caller's output path, shows the message and throws; callers rely
// on that and use their values without a further check.
void SectionConversionRun::fileError(const Section& s, std::string_view line, std::string_view name) {
  outputPdfPath_.clear();
  prompts_.message(s.title + std::string(kSectionPdfErrorSuffix) + "\r\n" + std::string(line) + std::string(name),
                   std::string(kSectionErrorCaption), PromptIcon::Error);
  throw office::SilentAbort();
}

// Does not return either, but unlike fileError() it leaves the output path as it is.
void SectionConversionRun::abortWith(std::string text, const std::string& title) {
  // The messages that end in a line break carry the title after it; the others get one.
  if (!title.empty() && (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0)) {
    text += "\r\n";
  }
  prompts_.message(text + title, "", PromptIcon::Warning);
  throw office::SilentAbort();
}

// Plans without converting. The section is stored after the walk has succeeded, so a walk that
// throws leaves no half-planned section behind. The returned index is what the other calls take.
int SectionConversionRun::planContentToPdf(pugi::xml_node contents, const std::string& title) {
  auto section = std::make_unique<Section>();
  section->title = title;
  Walk walk{*this, *section, Children(contents, "CONTENT")};
  walk.walk();
  sections_.push_back(std::move(section));
  return static_cast<int>(sections_.size()) - 1;
}

void SectionConversionRun::planPage(int section, std::string_view html, const std::vector<std::string>& pageOptions) {
  Section& s = *sections_.at(static_cast<std::size_t>(section));
  if (s.converted) {
    throw std::logic_error("a page planned for a section already converted");
  }
  // The options travel on a line that wkhtmltopdf splits at blanks. An option with a blank or a
  // quote could turn into several arguments, so just letters, digits, dots and hyphens pass.
  for (const auto& option : pageOptions) {
    const bool plain = !option.empty() && std::all_of(option.begin(), option.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-';
    });
    if (!plain) {
      throw std::invalid_argument("a page option wkhtmltopdf would not read as one: " + option);
    }
  }
  const fs::path file = newRunFile(".html");
  writeRunFile(file, html);
  PlannedPiece p;
  p.kind = PieceKind::Page;
  p.input = file;
  p.pageOptions = pageOptions;
  s.pieces.push_back(std::move(p));
}

// An index that is out of range throws, and so does a negative one, which the cast turns into a
// huge number.
const std::vector<PlannedPiece>& SectionConversionRun::plan(int section) const {
  return sections_.at(static_cast<std::size_t>(section))->pieces;
}

// Converts the pages in one start of the program, one line of arguments each on its standard
// input. True says only that the program was started; the caller has to check which PDFs came out.
bool SectionConversionRun::runPageBatch(const fs::path& program, const std::vector<PlannedPiece*>& pages) {
  const fs::path lines = newRunFile(".args");
  std::string text;
  for (const PlannedPiece* p : pages) {
    // Only our own names travel on the lines: GUIDs in the run folder, the working folder.
    for (const auto& option : p->pageOptions) {
      text += option + " ";
    }
    // Bare file names are enough because the program's working folder is the run folder.
    text += p->input.filename().string() + " " + p->pdfs.front().filename().string() + "\n";
  }
  writeRunFile(lines, text);
  // Local files are closed to the pages except for the two folders named here: the pictures come
  // from the working folder, the pages from the run folder.
  std::vector<std::string> args{"--quiet", "--disable-local-file-access", "--allow", paths_.workDir.string(),
                                "--allow", runDir_.string(), "--javascript-delay", "0"};
  // The proxy is the port that refuses connections, so requests of a page to the network fail at
  // once instead of waiting.
  if (proxySocket_ >= 0) {
    args.push_back("--proxy");
    args.push_back("http://127.0.0.1:" + std::to_string(proxyPort_));
  }
  args.push_back("--read-args-from-stdin");
  RunOptions options;
  options.showMode = kShowHidden;
  options.workingDir = runDir_;
  options.standardInput = lines;
  // Unique for each start, so that the idle check below ends this process and no other.
  options.title = "corvane-pages-" + NewGuidText();
  // No new PDF for the idle limit ends the start (its pages are taken up again by the caller).
  std::size_t seen = 0;
  auto lastProgress = std::chrono::steady_clock::now();
  const std::string title = options.title;
  // Called while the program runs. Each change in the number of PDFs restarts the clock, so with a
  // limit of 60 seconds ten pages of 20 seconds each go through, while a single page that hangs is
  // ended.
  options.pumpEvents = [&] {
    prompts_.pumpEvents();
    std::size_t now = 0;
    std::error_code ec;
    for (const PlannedPiece* p : pages) {
      now += fs::exists(p->pdfs.front(), ec) ? 1 : 0;
    }
    if (now != seen) {
      seen = now;
      lastProgress = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - lastProgress > paths_.pageIdleLimit) {
      KillProcessByWindowTitle(title);
    }
  };
  ++wkhtmltopdfStarts_;
  const RunResult r = pages_.run(program, args, options);
  std::error_code ec;
  fs::remove(lines, ec);
  if (!r.started) {
    LogInfo("wkhtmltopdf cannot be started: " + r.error);
    return false;
  }
  return true;
}

// Compares addresses, so it must be given a piece that still lies in its section's vector. For an
// unknown piece it returns "".
std::string SectionConversionRun::titleOf(const PlannedPiece* piece) const {
  for (const auto& s : sections_) {
    for (const auto& q : s->pieces) {
      if (&q == piece) {
        return s->title;
      }
    }
  }
  return {};
}

void SectionConversionRun::convertPages(std::vector<PlannedPiece*>& pages) {
  if (pages.empty()) {
    return;
  }
  std::optional<fs::path> program;
  if (!paths_.wkhtmltopdfFile.empty()) {
    program = office::FindProgram(paths_.wkhtmltopdfFile);
  }
  // The configured program is tried when no file was set or the set one cannot be found.
  if (!program) {
    program = office::FindProgram(paths_.wkhtmltopdfProgram);
  }
  if (!program) {
    abortWith(std::string(kNoWkhtmltopdfMessage), titleOf(pages.front()));
  }
  for (PlannedPiece* p : pages) {
    p->pdfs = {newRunFile(".pdf")};
  }
  std::vector<PlannedPiece*> pending = pages;
  // Repeats the batch for the pages still without a PDF. If A of A, B, C and D came out, B is
  // tried alone, and then C and D go together. Every further round has at least one page fewer, so
  // the loop ends.
  while (!pending.empty()) {
    if (!runPageBatch(*program, pending)) {
      break;
    }
    std::vector<PlannedPiece*> left;
    for (PlannedPiece* p : pending) {
      if (!GoodPdf(p->pdfs.front())) {
        left.push_back(p);
      }
    }
    // Either all pages are done or none came out. A last single page that failed is not tried
    // again.
    if (left.empty() || left.size() == pending.size()) {
      pending = left;
      if (!left.empty() && left.size() > 1) {
        // Nothing came out at all: the first page alone tells whether the batch or the page failed.
        std::error_code ec;
        fs::remove(left.front()->pdfs.front(), ec);
        if (!runPageBatch(*program, {left.front()}) || !GoodPdf(left.front()->pdfs.front())) {
          break;
        }
        pending.erase(pending.begin());
        continue;
      }
      break;
    }
    // The first page without its PDF stopped the batch: alone, then the rest again.
    std::error_code ec;
    // Clears away what a stopped start may have left, so that the test after the next run judges a
    // new file.
    fs::remove(left.front()->pdfs.front(), ec);
    if (!runPageBatch(*program, {left.front()}) || !GoodPdf(left.front()->pdfs.front())) {
      pending = left;
      break;
    }
    left.erase(left.begin());
    pending = left;
  }
  // The loop above may stop with pages missing, so this check decides. The message carries the
  // title of the first such page's section.
  for (PlannedPiece* p : pages) {
    if (!GoodPdf(p->pdfs.front())) {
      abortWith(std::string(kWkhtmltopdfErrorMessage), titleOf(p));
    }
  }
}

// Needs a session whenever there are documents, which convertPlanned() makes sure of. All PDF
// exports are queued first and then run together.
void SectionConversionRun::convertDocuments(std::vector<std::pair<Section*, PlannedPiece*>>& documents) {
  if (documents.empty()) {
    return;
  }
  // Workbooks: one import start for all, then their printable sheets join the PDF queue.
  std::vector<office::ConvertJob> imports;
  std::vector<std::pair<Section*, PlannedPiece*>> books;
  for (auto& d : documents) {
    if (d.second->kind == PieceKind::Workbook) {
      imports.push_back({d.second->input, newRunFile(".fods")});
      books.push_back(d);
    }
  }
  struct Job {
    Section* section;
    PlannedPiece* piece;
  };
  // Nothing stays queued for a later conversion when this one stops.
  struct DropQueue {
    office::OfficeSession& session;
    ~DropQueue() { session.dropQueued(); }
  } dropQueue{*session_};
  std::vector<Job> jobs;
  if (!imports.empty()) {
    const std::vector<bool> done = session_->engine().convert(imports, "fods");
    std::vector<std::vector<office::PrintableSheet>> sheetsOf(imports.size());
    for (std::size_t i = 0; i < imports.size(); ++i) {
      std::string text;
      bool readable = done[i] && ReadFile(imports[i].target, text);
      if (readable) {
        try {
          sheetsOf[i] = office::PrintableSheets(text);
        } catch (const std::exception& e) {
          LogInfo(std::string("section conversion: a workbook cannot be read: ") + e.what());
          readable = false;
        }
      }
      // A workbook that was not converted or cannot be parsed stops the run before any PDF is
      // queued.
      if (!readable) {
        fileError(*books[i].first, kFileCannotConvertLine, books[i].second->source);
      }
    }
    for (std::size_t i = 0; i < imports.size(); ++i) {
      // Each printable sheet becomes a document and a PDF of its own, in sheet order. A workbook
      // without one adds no PDF and raises no error.
      for (const auto& sheet : sheetsOf[i]) {
        const fs::path one = newRunFile(".fods");
        writeRunFile(one, sheet.document);
        const fs::path pdf = newRunFile(".pdf");
        session_->queuePdf({one, pdf});
        books[i].second->pdfs.push_back(pdf);
        jobs.push_back({books[i].first, books[i].second});
      }
    }
  }
  std::vector<Job> single;
  for (auto& d : documents) {
    if (d.second->kind != PieceKind::Workbook) {
      const fs::path pdf = newRunFile(".pdf");
      session_->queuePdf({d.second->input, pdf});
      d.second->pdfs = {pdf};
      single.push_back({d.first, d.second});
    }
  }
  session_->convertQueued();
  for (const auto& [section, piece] : books) {
    for (const auto& pdf : piece->pdfs) {
      if (!GoodPdf(pdf)) {
        fileError(*section, kFileCannotConvertLine, piece->source);
      }
    }
  }
  for (const auto& [section, piece] : single) {
    const fs::path pdf = piece->pdfs.front();
    std::error_code ec;
    // -1 marks a PDF that is missing, which is an error, while a count of 0 means an empty
    // document and just drops the piece from the list.
    const int pages = fs::is_regular_file(pdf, ec) ? office::PdfPageCount(pdf) : -1;
    if (pages == 0) {
      piece->pdfs.clear(); // nothing to print
      continue;
    }
    if (pages < 0) {
      // A section document was built by the walk and has no source name to show, so it gets a
      // message of its own.
      if (piece->kind == PieceKind::SectionDocument) {
        abortWith(std::string(office::kCannotExportMessage), section->title);
      }
      fileError(*section, kFileCannotConvertLine, piece->source);
    }
  }
}

// Gathers the pieces of all sections not yet converted. The lists hold pointers into the sections'
// vectors, so no piece may be added until this returns.
void SectionConversionRun::convertPlanned() {
  std::vector<PlannedPiece*> pages;
  std::vector<std::pair<Section*, PlannedPiece*>> documents;
  for (auto& s : sections_) {
    if (s->converted) {
      continue;
    }
    for (auto& p : s->pieces) {
      if (p.kind == PieceKind::Page) {
        pages.push_back(&p);
      } else if (p.kind != PieceKind::Copy) {
        documents.push_back({s.get(), &p});
      }
    }
  }
  if (!documents.empty() && !session_) {
    throw std::logic_error("documents planned without an office session");
  }
  convertDocuments(documents);
  convertPages(pages);
  for (auto& s : sections_) {
    if (!s->converted) {
      for (const auto& p : s->pieces) {
        for (const auto& pdf : p.pdfs) {
          std::error_code ec;
          fs::permissions(pdf, fs::perms::owner_read | fs::perms::owner_write, ec);
        }
      }
    }
    // Set after both conversions have succeeded. From then on the section is skipped here and
    // planPage() refuses it.
    s->converted = true;
  }
}

// Returns 0 with the PDF paths joined by ";" in plan order, or 1 with pdfList unchanged when there
// is nothing to print. Call it after convertPlanned(), since before that most kinds of piece have
// no PDF to list.
int SectionConversionRun::result(int section, std::string& pdfList) {
  const Section& s = *sections_.at(static_cast<std::size_t>(section));
  std::string joined;
  for (const auto& p : s.pieces) {
    for (const auto& pdf : p.pdfs) {
      std::error_code ec;
      if (!fs::is_regular_file(pdf, ec)) {
        outputPdfPath_.clear();
        prompts_.message(s.title + std::string(kSectionPdfErrorSuffix), std::string(kSectionErrorCaption),
                         PromptIcon::Error);
        throw office::SilentAbort();
      }
      joined += (joined.empty() ? "" : ";") + pdf.string();
    }
  }
  if (joined.empty()) {
    return 1;
  }
  pdfList = joined;
  return 0;
}

// Plans, converts and reads one section in a single call. Sections planned earlier and still
// waiting are converted along with it. For many sections, plan them all and convert once to save
// program starts.
int SectionConversionRun::ContentToPdf(pugi::xml_node contents, const std::string& title, std::string& pdfList) {
  const int section = planContentToPdf(contents, title);
  convertPlanned();
  return result(section, pdfList);
}

} // namespace corvane::generate
