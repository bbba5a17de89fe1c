/*
 * Edits a text document held in memory as a flat ODF tree and leaves page layout and other file
 * formats to LibreOffice. Loading puts the tree into the shape that later edits count on, with
 * style sections, common styles and a closing paragraph in place. Edits act at a selection, which
 * is a paragraph, a whole paragraph to be replaced or a table row; ranges, tables and cells hold
 * nodes of the same tree. Formatting goes into styles copied for one paragraph or cell before they
 * change. changed() outdates the paragraph list and the PDF kept for page counts, and Close cuts
 * the link to the session, after which check() refuses edits.
 */
#include "platform/office/worddocument.h"

#include "core/files.h"

// Has to stand before the first qpdf header, because those headers read the macro to decide how
// far the old PointerHolder type is still offered.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace corvane::office {
namespace fs = std::filesystem;

namespace {

// Prefixes that the code below writes into element and attribute names. load() declares on the
// root whichever are missing there, since a name with an undeclared prefix would make the saved
// XML unreadable to a namespace-aware parser.
constexpr const char* kNamespaces[][2] = {
    {"xmlns:office", "urn:oasis:names:tc:opendocument:xmlns:office:1.0"},
    {"xmlns:style", "urn:oasis:names:tc:opendocument:xmlns:style:1.0"},
    {"xmlns:text", "urn:oasis:names:tc:opendocument:xmlns:text:1.0"},
    {"xmlns:table", "urn:oasis:names:tc:opendocument:xmlns:table:1.0"},
    {"xmlns:draw", "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"},
    {"xmlns:fo", "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"},
    {"xmlns:svg", "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"},
};

// A new document without a template: A4 portrait, 2.5 cm margins.
constexpr std::string_view kA4Document = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text"
 xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"><office:styles/><office:automatic-styles><style:page-layout xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" style:name="CvA4"><style:page-layout-properties xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" fo:page-width="21cm" fo:page-height="29.7cm" style:print-orientation="portrait" fo:margin-top="2.5cm" fo:margin-bottom="2.5cm" fo:margin-left="2.5cm" fo:margin-right="2.5cm"/></style:page-layout></office:automatic-styles><office:master-styles><style:master-page xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" style:name="Standard" style:page-layout-name="CvA4"/></office:master-styles><office:body><office:text/></office:body></office:document>
)";

// Compares the qualified name, prefix included, because pugixml does not resolve namespaces; a
// document using other prefixes for the same namespaces would match nothing. A null node gives
// false, so callers may pass the result of a failed lookup.
bool Is(pugi::xml_node n, const char* name) { return n.type() == pugi::node_element && std::strcmp(n.name(), name) == 0; }

bool IsParagraph(pugi::xml_node n) { return Is(n, "text:p") || Is(n, "text:h"); }

// Elements whose paragraphs are not the body's own (Word keeps them in other stories).
bool IsOtherStory(pugi::xml_node n) {
  return Is(n, "draw:frame") || Is(n, "text:note") || Is(n, "office:annotation") || Is(n, "text:tracked-changes") ||
         Is(n, "draw:custom-shape") || Is(n, "draw:g");
}

// Walks depth first, so the list is in document order and takes in paragraphs inside tables, lists
// and sections. Paragraph numbers therefore count the paragraphs of table cells too.
void CollectParagraphs(pugi::xml_node parent, std::vector<pugi::xml_node>& out) {
  for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling()) {
    if (n.type() != pugi::node_element || IsOtherStory(n)) {
      continue;
    }
    if (IsParagraph(n)) {
      out.push_back(n);
      continue; // nested paragraphs belong to frames and notes
    }
    CollectParagraphs(n, out);
  }
}

// Lengths of ODF attributes ("2.5cm", "8.2681in", "12pt", "20mm") in points; nullopt otherwise.
std::optional<double> Points(std::string_view text) {
  double value = 0;
  char unit[8] = {};
  const std::string s(text);
  // The width 7 leaves room for the terminator in the 8-byte buffer. Both a number and a unit must
  // be read: "21cm" gives 21 and "cm", hence 21 * 72 / 2.54 = 595.28 points, while an empty
  // attribute or a bare number gives nullopt.
  if (std::sscanf(s.c_str(), "%lf%7s", &value, unit) != 2) {
    return std::nullopt;
  }
  const std::string_view u(unit);
  if (u == "pt") return value;
  if (u == "cm") return value * 72 / 2.54;
  if (u == "mm") return value * 72 / 25.4;
  if (u == "in") return value * 72;
  if (u == "pc") return value * 12;
  if (u == "px") return value * 0.75;
  return std::nullopt;
}

// Two decimals are also the precision at which textStyle tells sizes apart, as its key is built
// from this text: 12 and 12.001 both become "12.00pt" and share a style.
std::string PointsText(double points) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2fpt", points);
  return buffer;
}

// Throws on an unknown value; both callers ask for the text before they touch a style, so a
// refused alignment leaves the document as it was.
const char* AlignmentValue(int alignment) {
  switch (alignment) {
  case wdAlignParagraphLeft: return "start";
  case wdAlignParagraphCenter: return "center";
  case wdAlignParagraphRight: return "end";
  case wdAlignParagraphJustify: return "justify";
  default: throw AutomationError("no paragraph alignment " + std::to_string(alignment));
  }
}

// Red sits in the lowest byte of the number and blue in the highest, the reverse of the written
// order: 255 becomes "#ff0000" and 0xFF0000 becomes "#0000ff". The range check also keeps the text
// at seven characters, which with the terminator fill the buffer.
std::string ColorText(int color) {
  if (color < 0 || color > 0xFFFFFF) {
    throw AutomationError("no colour " + std::to_string(color));
  }
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
  return buffer;
}

// What a piece of literal text becomes in ODF, where runs of blanks collapse: a blank is
// written as itself only between two other characters, otherwise as text:s; tabs and line
// feeds (a CR LF pair counting once) become text:tab and text:line-break; other control
// characters, which XML 1.0 cannot hold, are dropped.
struct TextPiece {
  // A Chars piece holds a whole run of characters in `chars`; each other kind stands for one
  // character and leaves `chars` empty.
  enum Kind { Chars, Space, Tab, Break } kind;
  std::string chars;
};

// For example "a b" stays one Chars piece, while "a  b" gives Chars "a", Space, Space, Chars "b",
// because each of the two blanks has the other as a neighbour.
std::vector<TextPiece> TextPieces(std::string_view text) {
  std::vector<TextPiece> pieces;
  // Characters join the last piece when that is already a run, so neighbouring ones end up in a
  // single text node.
  auto add = [&](TextPiece::Kind kind, char c = 0) {
    if (kind == TextPiece::Chars) {
      if (pieces.empty() || pieces.back().kind != TextPiece::Chars) {
        pieces.push_back({TextPiece::Chars, {}});
      }
      pieces.back().chars += c;
    } else {
      pieces.push_back({kind, {}});
    }
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ') {
      // A blank at the start or end of the text, or beside a tab or line feed, could be collapsed
      // by a reader and so is not "between". The casts matter for UTF-8: bytes from 0x80 up are
      // negative where char is signed and would fail the comparison with 0x20.
      const bool between = i > 0 && i + 1 < text.size() && text[i - 1] != ' ' && text[i + 1] != ' ' &&
                           static_cast<unsigned char>(text[i - 1]) >= 0x20 &&
                           static_cast<unsigned char>(text[i + 1]) >= 0x20;
      add(between ? TextPiece::Chars : TextPiece::Space, ' ');
    } else if (c == '\t') {
      add(TextPiece::Tab);
    } else if (c == '\r' || c == '\n') {
      // Steps over the LF of a pair so that it does not produce a second break.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
        ++i;
      }
      add(TextPiece::Break);
    } else if (static_cast<unsigned char>(c) < 0x20) {
      // Nothing is added, so the run goes on across the dropped character: "a", 0x01, "b" gives
      // the single piece "ab".
      continue;
    } else {
      add(TextPiece::Chars, c);
    }
  }
  return pieces;
}

// Inserts the pieces before `before` (appends when it is null) under `parent`.
void InsertPieces(pugi::xml_node parent, pugi::xml_node before, const std::vector<TextPiece>& pieces) {
  // Each piece goes directly before the same node, so the pieces end up in their own order.
  // `before` must be a child of `parent`.
  for (const TextPiece& piece : pieces) {
    pugi::xml_node n;
    switch (piece.kind) {
    case TextPiece::Chars:
      n = before ? parent.insert_child_before(pugi::node_pcdata, before) : parent.append_child(pugi::node_pcdata);
      // The text is stored as it is; pugixml escapes markup characters such as & and < when the
      // tree is saved.
      n.set_value(piece.chars.c_str());
      break;
    case TextPiece::Space:
      n = before ? parent.insert_child_before("text:s", before) : parent.append_child("text:s");
      break;
    case TextPiece::Tab:
      n = before ? parent.insert_child_before("text:tab", before) : parent.append_child("text:tab");
      break;
    case TextPiece::Break:
      n = before ? parent.insert_child_before("text:line-break", before) : parent.append_child("text:line-break");
      break;
    }
  }
}

// The characters of a paragraph, each traced to the node it comes from.
struct Unit {
  // Null for a field, frame or note, whose place is held by a single 0x01 in the text.
  pugi::xml_node node; // a pcdata node or a text:s / text:tab / text:line-break element
  std::size_t offset;  // byte in the pcdata; for text:s the blank's index
};

// Keeps `text` and `units` equally long, so position i in the text belongs to units[i]. Positions
// are bytes, not characters: a two-byte UTF-8 letter takes two units. Both arguments are appended
// to, so the caller starts with empty ones.
void CollectUnits(pugi::xml_node parent, std::string& text, std::vector<Unit>& units) {
  for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) {
      const std::string_view v = n.value();
      for (std::size_t i = 0; i < v.size(); ++i) {
        text += v[i];
        units.push_back({n, i});
      }
    } else if (Is(n, "text:s")) {
      // A text:s without text:c is one blank, and a count of zero or less is read as one too. An
      // element with text:c="3" gives three units that share the node and differ in the offset.
      const int count = std::max(1, n.attribute("text:c").as_int(1));
      for (int i = 0; i < count; ++i) {
        text += ' ';
        units.push_back({n, static_cast<std::size_t>(i)});
      }
    } else if (Is(n, "text:tab")) {
      text += '\t';
      units.push_back({n, 0});
    } else if (Is(n, "text:line-break")) {
      text += '\n';
      units.push_back({n, 0});
    } else if (Is(n, "text:span") || Is(n, "text:a") || Is(n, "text:meta") || Is(n, "text:ruby-base") ||
               Is(n, "text:ruby")) {
      // Runs are walked into without leaving a trace in the text, so a search finds a word even
      // where its formatting changes in the middle.
      CollectUnits(n, text, units);
    } else if (n.type() == pugi::node_element && !std::string_view(n.name()).starts_with("text:bookmark") &&
               !std::string_view(n.name()).starts_with("text:reference-mark") &&
               !Is(n, "text:soft-page-break") && !Is(n, "office:annotation-end")) {
      // A field, frame or note: one character that matches nothing.
      text += '\x01';
      units.push_back({pugi::xml_node(), 0});
    }
  }
}

// Removes the characters [from, to) of the units (which stay valid for positions before
// `from`), and returns the pcdata node and offset where they began.
std::pair<pugi::xml_node, std::size_t> RemoveUnits(std::vector<Unit>& units, std::size_t from, std::size_t to) {
  // The place of the replacement: in the first unit's text, or a fresh text node before it.
  pugi::xml_node anchor;
  std::size_t anchorOffset = 0;
  // Reads units[from] at once, so the range must hold at least one character. FindReplaceAll
  // ensures this by refusing an empty search text.
  Unit first = units[from];
  if (first.node.type() == pugi::node_pcdata || first.node.type() == pugi::node_cdata) {
    anchor = first.node;
    anchorOffset = first.offset;
  } else {
    // The first unit's element may be removed by the loop below, so it cannot serve as the anchor;
    // a text node placed before it outlives the removal. The new node is empty and shifts no
    // offset of the other units.
    anchor = first.node.parent().insert_child_before(pugi::node_pcdata, first.node);
  }
  // Erase from the last character back, so offsets within a node stay right.
  for (std::size_t i = to; i-- > from;) {
    // The loop test lowers i before the body runs, so the range [2, 5) is handled as 4, 3, 2.
    // Taking characters 3 and 2 out of "abcd" in that order leaves "ab"; going forward, the second
    // offset would point one byte too far.
    Unit& u = units[i];
    if (u.node.type() == pugi::node_pcdata || u.node.type() == pugi::node_cdata) {
      std::string v = u.node.value();
      v.erase(u.offset, 1);
      u.node.set_value(v.c_str());
    } else if (Is(u.node, "text:s")) {
      // One element can stand for several blanks, so each step takes one off the count: 3 becomes
      // 2, 2 becomes a text:s without text:c, which means 1, and the last one takes the element
      // away.
      const int count = std::max(1, u.node.attribute("text:c").as_int(1));
      if (count <= 1) {
        u.node.parent().remove_child(u.node);
      } else if (count == 2) {
        u.node.remove_attribute("text:c");
      } else {
        u.node.attribute("text:c").set_value(count - 1);
      }
    } else {
      u.node.parent().remove_child(u.node);
    }
  }
  return {anchor, anchorOffset};
}

// Picture sizes in pixels from the file's head.
struct PictureInfo {
  // The media type written to draw:mime-type. It comes from the file's leading bytes, so a wrong
  // file extension does no harm.
  std::string mime;
  int width = 0;
  int height = 0;
};

// These readers do not check bounds; ReadPictureInfo tests the size before each use. The casts
// through unsigned char prevent a byte from 0x80 up being sign-extended, which would set the bits
// of the higher bytes.
std::uint32_t Big32(const std::string& b, std::size_t at) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8) |
         static_cast<unsigned char>(b[at + 3]);
}
unsigned Big16(const std::string& b, std::size_t at) {
  return (static_cast<unsigned>(static_cast<unsigned char>(b[at])) << 8) | static_cast<unsigned char>(b[at + 1]);
}
unsigned Little16(const std::string& b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | (static_cast<unsigned>(static_cast<unsigned char>(b[at + 1])) << 8);
}
std::int32_t Little32(const std::string& b, std::size_t at) {
  // The halves are joined as unsigned and converted at the end, so 0xFFFFFF9C comes out as -100.
  return static_cast<std::int32_t>(Little16(b, at) | (Little16(b, at + 2) << 16));
}

std::optional<PictureInfo> ReadPictureInfo(const std::string& b) {
  // The eight signature bytes are followed by a four-byte chunk length and the chunk name at 12,
  // which puts the width at 16 and the height at 20, 24 bytes in total. A size from 2^31 up turns
  // negative in the cast, and AddPicture refuses it.
  if (b.size() >= 24 && b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 && b.compare(12, 4, "IHDR") == 0) {
    return PictureInfo{"image/png", static_cast<int>(Big32(b, 16)), static_cast<int>(Big32(b, 20))};
  }
  if (b.size() >= 10 && (b.compare(0, 6, "GIF87a") == 0 || b.compare(0, 6, "GIF89a") == 0)) {
    return PictureInfo{"image/gif", static_cast<int>(Little16(b, 6)), static_cast<int>(Little16(b, 8))};
  }
  if (b.size() >= 26 && b.compare(0, 2, "BM") == 0) {
    // A BMP stores its height as negative when its rows run from top to bottom, so the sign is
    // dropped.
    return PictureInfo{"image/bmp", std::abs(Little32(b, 18)), std::abs(Little32(b, 22))};
  }
  if (b.size() >= 4 && b.compare(0, 2, "\xFF\xD8") == 0) {
    std::size_t at = 2;
    // Goes from segment to segment until one holds the picture's size. The condition keeps at + 8,
    // the last byte read for the width, inside the data; a file that ends before a frame header
    // falls through to nullopt.
    while (at + 9 < b.size()) {
      if (static_cast<unsigned char>(b[at]) != 0xFF) {
        return std::nullopt;
      }
      const unsigned marker = static_cast<unsigned char>(b[at + 1]);
      // A marker may be preceded by extra 0xFF fill bytes, so this moves on by one byte and looks
      // again.
      if (marker == 0xFF) {
        ++at;
        continue;
      }
      const unsigned length = Big16(b, at + 2);
      // Frame headers lie in C0 to CF, but C4 (Huffman tables), C8 (reserved) and CC (arithmetic
      // coding conditions) share that range and hold no size.
      const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
      if (frame) {
        // After the marker come two bytes of length and one of sample precision, then the height
        // at + 5 and the width at + 7, in that order.
        return PictureInfo{"image/jpeg", static_cast<int>(Big16(b, at + 7)), static_cast<int>(Big16(b, at + 5))};
      }
      // The length counts its own two bytes but not the two of the marker. A first segment at 2
      // with length 16 leads to 20.
      at += 2 + length;
    }
  }
  return std::nullopt;
}

std::string Base64(const std::string& data) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // This is the exact size with padding: 5 bytes give (5 + 2) / 3 * 4 = 8 characters.
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < data.size(); i += 3) {
    const std::uint32_t v = (static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])) << 16) |
                            (static_cast<std::uint32_t>(static_cast<unsigned char>(data[i + 1])) << 8) |
                            static_cast<unsigned char>(data[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One or two bytes are left over. One byte gives two characters and "==", two give three
  // characters and "="; the single byte "M" (77) splits into 19 and 16 and becomes "TQ==".
  if (i < data.size()) {
    std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])) << 16;
    if (i + 1 < data.size()) {
      v |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[i + 1])) << 8;
    }
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < data.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Tells a file that cannot be opened or read, nullopt, from an empty one, which comes back as an
// empty string: inserting nothing sets a fail bit on the string stream alone, not the bad bit
// tested on the input.
std::optional<std::string> ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::ostringstream all;
  all << in.rdbuf();
  if (in.bad()) {
    return std::nullopt;
  }
  return all.str();
}

// Removes a temporary file when the scope ends.
struct TempFile {
  // An empty path means there is nothing to remove. Keep the object a plain local: a copy would
  // remove the file as soon as the first of the two goes out of scope.
  fs::path path;
  ~TempFile() {
    if (!path.empty()) {
      // The error is taken and ignored because a destructor must not throw, least of all while
      // another exception is on its way.
      std::error_code ec;
      fs::remove(path, ec);
    }
  }
};

} // namespace

// Returns -1 for a file qpdf cannot read rather than letting its exception out, so a caller can
// tell that from a count of 0. Warnings are suppressed to keep them off the program's error
// output.
int PdfPageCount(const fs::path& pdf) {
  try {
    QPDF q;
    q.setSuppressWarnings(true);
    q.processFile(pdf.c_str());
    return static_cast<int>(QPDFPageDocumentHelper(q).getAllPages().size());
  } catch (const std::exception&) {
    return -1;
  }
}

namespace {

// Looks for the attribute first because pugixml's append_attribute does not check for one of the
// same name, and an element with a repeated attribute is not well-formed XML.
void SetAttribute(pugi::xml_node n, const char* name, const std::string& value) {
  if (!n.attribute(name)) {
    n.append_attribute(name);
  }
  n.attribute(name).set_value(value.c_str());
}

} // namespace

// ---- the document ----

WordDocument::WordDocument(OfficeSession& session, std::string flat) : session_(&session) {
  // Loading comes before attaching: if the text is refused, the exception leaves the constructor
  // and the session holds no pointer to an object that was never finished.
  load(flat);
  session_->attach(this);
}

WordDocument::~WordDocument() {
  // A document already closed has no session, and Close would throw for it, so the destructor
  // tests first.
  if (session_ != nullptr) {
    Close(wdDoNotSaveChanges);
  }
}

// Builds the text of an empty document and loads it like any other. The source is the template
// delivered by the session, stripped of its contents; when that is empty, does not parse or has no
// text body, the built-in A4 page takes its place.
std::unique_ptr<WordDocument> WordDocument::Add(OfficeSession& session, const fs::path& pageSetup) {
  std::string flat;
  std::string firstMaster;
  const std::string& source = session.pageSetupSource(pageSetup);
  pugi::xml_document templ;
  if (!source.empty() && templ.load_buffer(source.data(), source.size(), pugi::parse_default | pugi::parse_ws_pcdata)) {
    // The template's styles, fonts and pages without its contents.
    pugi::xml_node text = templ.child("office:document").child("office:body").child("office:text");
    if (text) {
      // The page style the template's first paragraph starts stays the new document's.
      pugi::xml_node first = text.select_node(".//*[self::text:p or self::text:h]").node();
      // In ODF a paragraph's style names the page style that begins with it. The name is fetched
      // now because the paragraph is removed below, and it is set again on the new document's
      // paragraph after loading.
      const std::string firstStyle = first.attribute("text:style-name").value();
      for (pugi::xml_node st : templ.child("office:document").child("office:automatic-styles").children("style:style")) {
        if (!firstStyle.empty() && firstStyle == st.attribute("style:name").value()) {
          firstMaster = st.attribute("style:master-page-name").value();
        }
      }
      for (pugi::xml_node n = text.first_child(); n;) {
        // The next sibling is fetched before the removal, since a removed node can no longer lead
        // to it. Declarations of sequences, variables, user fields and forms are kept; other
        // content goes.
        const pugi::xml_node next = n.next_sibling();
        if (!Is(n, "text:sequence-decls") && !Is(n, "office:forms") && !Is(n, "text:variable-decls") &&
            !Is(n, "text:user-field-decls")) {
          text.remove_child(n);
        }
        n = next;
      }
      templ.child("office:document").remove_child("office:scripts");
      templ.child("office:document").remove_child("office:event-listeners");
      std::ostringstream out;
      templ.save(out, "", pugi::format_raw);
      flat = out.str();
    }
  }
  if (flat.empty()) {
    flat = kA4Document;
  }
  auto doc = std::unique_ptr<WordDocument>(new WordDocument(session, flat));
  // One empty paragraph, made by the load, is the selection.
  if (!firstMaster.empty()) {
    // The page style can be named by a style but not by the paragraph itself, so the paragraph
    // first gets a style of its own.
    SetAttribute(doc->ownStyle(doc->lastParagraph()), "style:master-page-name", firstMaster);
  }
  return doc;
}

std::unique_ptr<WordDocument> WordDocument::Open(OfficeSession& session, const fs::path& file, int format) {
  std::error_code ec;
  // The overload with an error code makes an unreachable path count as missing instead of throwing
  // a filesystem exception. Folders are refused here as well, before LibreOffice is started.
  if (!fs::is_regular_file(file, ec)) {
    throw AutomationError("the document " + file.string() + " does not exist");
  }
  (void)format; // a web page is told apart by LibreOffice itself
  // The imported text is needed just until it is read into memory; this object removes the file on
  // the normal way out and on each throw below.
  TempFile flat{NewTempFileName(".fodt")};
  if (flat.path.empty()) {
    throw AutomationError("the private temporary folder cannot be had");
  }
  if (!session.engine().convert(file, flat.path, std::string(kFlatTextFormat))) {
    throw AutomationError("LibreOffice cannot open " + file.string() + " (" + session.engine().lastRun().detail + ")");
  }
  const auto text = ReadAll(flat.path);
  if (!text) {
    throw AutomationError("cannot read the imported " + flat.path.string());
  }
  auto doc = std::unique_ptr<WordDocument>(new WordDocument(session, *text));
  // Macros never run here; what the document is written as carries none either.
  pugi::xml_node root = doc->xml_.child("office:document");
  root.remove_child("office:scripts");
  root.remove_child("office:event-listeners");
  return doc;
}

// Parses the text and brings the tree into the shape the other methods take for granted.
// Whitespace-only text nodes are kept by the parser because a blank between two spans is content;
// those outside paragraphs are sorted out afterwards.
void WordDocument::load(std::string_view flat) {
  const pugi::xml_parse_result parsed =
      xml_.load_buffer(flat.data(), flat.size(), pugi::parse_default | pugi::parse_ws_pcdata);
  pugi::xml_node root = xml_.child("office:document");
  if (!parsed || !root) {
    throw AutomationError(std::string("the document is no flat ODF text: ") + parsed.description());
  }
  // Whitespace between elements outside paragraphs means nothing in ODF; within them it is text.
  std::vector<pugi::xml_node> blank;
  // The walker just gathers nodes: removing one while the traversal stands on it would break the
  // walk, so the removal follows later.
  struct Walker : pugi::xml_tree_walker {
    std::vector<pugi::xml_node>* out;
    bool for_each(pugi::xml_node& n) override {
      if (n.type() == pugi::node_pcdata && std::string_view(n.value()).find_first_not_of(" \t\r\n") == std::string_view::npos) {
        pugi::xml_node p = n.parent();
        bool inText = false;
        // Climbs through the ancestors, because the blank may sit in a span or link some levels
        // below its paragraph.
        for (; p; p = p.parent()) {
          if (IsParagraph(p)) {
            inText = true;
            break;
          }
        }
        if (!inText) {
          out->push_back(n);
        }
      }
      return true;
    }
  } walker;
  walker.out = &blank;
  xml_.traverse(walker);
  // The names in use, so new styles and frames get names of their own.
  styleNames_.clear();
  // Styles and drawing names share one set, which is why newStyleName can also name a picture's
  // frame.
  for (const auto& named : xml_.select_nodes("//@style:name | //@draw:name")) {
    styleNames_.insert(named.attribute().value());
  }
  for (pugi::xml_node n : blank) {
    n.parent().remove_child(n);
  }
  for (const auto& ns : kNamespaces) {
    // The built-in A4 text declares just the office prefix on its root, so the other six are added
    // here; a declaration on an inner element does not cover nodes created elsewhere.
    if (!root.attribute(ns[0])) {
      root.append_attribute(ns[0]) = ns[1];
    }
  }
  // Later code appends styles and paragraphs to these sections without testing for them, and
  // appending to a null node in pugixml silently does nothing.
  for (const char* part : {"office:styles", "office:automatic-styles", "office:master-styles", "office:body"}) {
    if (!root.child(part)) {
      root.append_child(part);
    }
  }
  if (!root.child("office:body").child("office:text")) {
    root.child("office:body").append_child("office:text");
  }
  // restyle is called with these two names, so both must exist even when the loaded document does
  // not define them.
  ensureCommonStyle("Standard", "Default Paragraph Style");
  ensureCommonStyle("Text_20_body", "Text body");
  // Word's body always ends in a paragraph, after a last table too.
  pugi::xml_node last = body().last_child();
  if (!IsParagraph(last)) {
    body().append_child("text:p");
  }
  // A freshly loaded document is ready for typing at its end, with nothing marked for replacement.
  selected_ = lastParagraph();
  wholeParagraph_ = false;
  changed();
}

void WordDocument::ensureCommonStyle(const char* name, const char* displayName) {
  pugi::xml_node styles = xml_.child("office:document").child("office:styles");
  for (pugi::xml_node s : styles.children("style:style")) {
    // Name and family are compared together, as the same name may be used in another style family.
    // A style that is found stays as the document defines it; the margins below apply just to one
    // created here.
    if (std::strcmp(s.attribute("style:name").value(), name) == 0 &&
        std::strcmp(s.attribute("style:family").value(), "paragraph") == 0) {
      return;
    }
  }
  pugi::xml_node s = styles.append_child("style:style");
  s.append_attribute("style:name") = name;
  s.append_attribute("style:display-name") = displayName;
  s.append_attribute("style:family") = "paragraph";
  if (std::strcmp(name, "Standard") != 0) {
    s.append_attribute("style:parent-style-name") = "Standard";
    pugi::xml_node p = s.append_child("style:paragraph-properties");
    p.append_attribute("fo:margin-top") = "0pt";
    p.append_attribute("fo:margin-bottom") = "6pt";
  }
}

// Run at the start of public operations, since session_ is null once Close has succeeded.
void WordDocument::check() const {
  if (session_ == nullptr) {
    throw AutomationError("the document is closed");
  }
}

// Must follow any edit of the tree. Without the new version number, ComputeStatistics and
// exportPdf would go on using a PDF of the older text, and paragraphs() would hand out an outdated
// list.
void WordDocument::changed() {
  ++version_;
  paragraphsKnown_ = false;
}

pugi::xml_node WordDocument::body() const {
  return xml_.child("office:document").child("office:body").child("office:text");
}

// Rebuilt on the first call after a change. The reference is to the member itself, so its contents
// are replaced by the next rebuild; do not hold on to it across an edit.
const std::vector<pugi::xml_node>& WordDocument::paragraphs() {
  if (!paragraphsKnown_) {
    paragraphs_.clear();
    CollectParagraphs(body(), paragraphs_);
    paragraphsKnown_ = true;
  }
  return paragraphs_;
}

// May change the document: where the body ends in something else, such as a table, an empty
// paragraph is added and returned.
pugi::xml_node WordDocument::lastParagraph() {
  pugi::xml_node last = body().last_child();
  if (!IsParagraph(last)) {
    last = body().append_child("text:p");
    changed();
  }
  return last;
}

int WordDocument::ParagraphsCount() {
  check();
  return static_cast<int>(paragraphs().size());
}

// Numbers start at 1, so paragraph 1 is element 0. The range keeps the node and not the number, so
// it stays with its paragraph when others are inserted before it.
WordRange WordDocument::Paragraph(int n) {
  check();
  const auto& all = paragraphs();
  if (n < 1 || n > static_cast<int>(all.size())) {
    throw AutomationError("the document has no paragraph " + std::to_string(n));
  }
  return WordRange(*this, all[static_cast<std::size_t>(n - 1)]);
}

// The counter is shared by the prefixes and moves on even when a name is taken, so numbers have
// gaps: after "CvP1" the next text style is "CvT2". insert() both tests and reserves the name.
std::string WordDocument::newStyleName(const char* prefix) {
  for (;;) {
    std::string name = prefix + std::to_string(++styleCounter_);
    if (styleNames_.insert(name).second) {
      return name;
    }
  }
}

// Finds the property element or creates it, so callers can set attributes on the result without a
// test.
pugi::xml_node WordDocument::properties(pugi::xml_node style, const char* name) {
  pugi::xml_node p = style.child(name);
  if (!p) {
    // ODF orders the property elements: paragraph before text.
    if (std::strcmp(name, "style:paragraph-properties") == 0 && style.child("style:text-properties")) {
      p = style.insert_child_before(name, style.child("style:text-properties"));
    } else {
      p = style.append_child(name);
    }
  }
  return p;
}

// Returns the name of a new automatic paragraph style that looks like `current`. An automatic
// style is copied with its properties; a common style is inherited from through an otherwise empty
// style; no style at all inherits from Standard. The paragraph itself is not touched, so the
// caller must set the name on it.
std::string WordDocument::copyOfStyle(const std::string& current) {
  pugi::xml_node autos = xml_.child("office:document").child("office:automatic-styles");
  const std::string name = newStyleName("CvP");
  pugi::xml_node style;
  for (pugi::xml_node s : autos.children("style:style")) {
    if (!current.empty() && current == s.attribute("style:name").value() &&
        std::strcmp(s.attribute("style:family").value(), "paragraph") == 0) {
      // The copy lands in the same list the loop is going through, so the loop has to end after
      // it.
      style = autos.append_copy(s);
      style.attribute("style:name").set_value(name.c_str());
      break;
    }
  }
  if (!style) {
    style = autos.append_child("style:style");
    style.append_attribute("style:name") = name.c_str();
    style.append_attribute("style:family") = "paragraph";
    style.append_attribute("style:parent-style-name") = current.empty() ? "Standard" : current.c_str();
  }
  return name;
}

// Takes away what makes a paragraph begin a page: the page style, a break before it and a
// restarted page number. Call it on a copied style that no other paragraph uses, since it edits
// the style in place.
void WordDocument::dropPageStart(const std::string& styleName) {
  for (pugi::xml_node s : xml_.child("office:document").child("office:automatic-styles").children("style:style")) {
    if (styleName == s.attribute("style:name").value()) {
      s.remove_attribute("style:master-page-name");
      pugi::xml_node props = s.child("style:paragraph-properties");
      if (props) {
        props.remove_attribute("fo:break-before");
        props.remove_attribute("style:page-number");
      }
    }
  }
}

// Returns a style that may be changed for this paragraph alone. An automatic style is often
// shared, so editing it directly would alter other paragraphs; the first call makes a copy and
// notes it in ownStyles_, and later calls return that copy. The returned node belongs to the tree.
pugi::xml_node WordDocument::ownStyle(pugi::xml_node p) {
  pugi::xml_node autos = xml_.child("office:document").child("office:automatic-styles");
  std::string current = p.attribute("text:style-name").value();
  const auto own = ownStyles_.find(p.internal_object());
  // The recorded name must still be the one on the paragraph; if the paragraph was given another
  // style in the meantime, a new copy is made.
  if (own == ownStyles_.end() || own->second != current) {
    current = copyOfStyle(current);
    SetAttribute(p, "text:style-name", current);
    ownStyles_[p.internal_object()] = current;
  }
  for (pugi::xml_node s : autos.children("style:style")) {
    if (current == s.attribute("style:name").value()) {
      return s;
    }
  }
  throw AutomationError("the paragraph style " + current + " is lost");
}

// The counterpart of ownStyle for table cells. The cells of a new table share one style, so the
// first change to a cell copies it with borders and padding; a cell without a style gets an empty
// one.
pugi::xml_node WordDocument::ownCellStyle(pugi::xml_node cell) {
  pugi::xml_node autos = xml_.child("office:document").child("office:automatic-styles");
  const std::string current = cell.attribute("table:style-name").value();
  const auto own = ownStyles_.find(cell.internal_object());
  pugi::xml_node from;
  for (pugi::xml_node s : autos.children("style:style")) {
    if (!current.empty() && current == s.attribute("style:name").value()) {
      from = s;
      break;
    }
  }
  if (own != ownStyles_.end() && own->second == current && from) {
    return from;
  }
  const std::string name = newStyleName("CvC");
  pugi::xml_node style;
  if (from) {
    style = autos.append_copy(from);
    style.attribute("style:name").set_value(name.c_str());
  } else {
    style = autos.append_child("style:style");
    style.append_attribute("style:name") = name.c_str();
    style.append_attribute("style:family") = "table-cell";
  }
  if (!cell.attribute("table:style-name")) {
    cell.append_attribute("table:style-name");
  }
  cell.attribute("table:style-name").set_value(name.c_str());
  ownStyles_[cell.internal_object()] = name;
  return style;
}

namespace {

// An empty font, a size of 0 and an unset bold each mean "leave as it is". Values are written
// three times because ODF keeps separate attributes for Western, Asian and complex scripts.
void ApplyFont(pugi::xml_node textProperties, const std::string& font, double size, std::optional<bool> bold) {
  if (!font.empty()) {
    for (const char* a : {"style:font-name", "style:font-name-asian", "style:font-name-complex"}) {
      // style:font-name points to a font declaration and would still name the old font beside the
      // new family, so it goes first.
      textProperties.remove_attribute(a);
    }
    for (const char* a : {"fo:font-family", "style:font-family-asian", "style:font-family-complex"}) {
      SetAttribute(textProperties, a, font);
    }
  }
  if (size > 0) {
    for (const char* a : {"fo:font-size", "style:font-size-asian", "style:font-size-complex"}) {
      SetAttribute(textProperties, a, PointsText(size));
    }
  }
  if (bold) {
    for (const char* a : {"fo:font-weight", "style:font-weight-asian", "style:font-weight-complex"}) {
      SetAttribute(textProperties, a, *bold ? "bold" : "normal");
    }
  }
}

// Bookmarks and soft page breaks do not show and so do not count, whereas any other element, even
// an empty span, makes the paragraph non-empty. The font setters use this to decide whether the
// paragraph itself takes the font.
bool IsEmptyParagraph(pugi::xml_node p) {
  for (pugi::xml_node n = p.first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_element && !std::string_view(n.name()).starts_with("text:bookmark") &&
        !Is(n, "text:soft-page-break")) {
      return false;
    }
    if ((n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) && *n.value() != '\0') {
      return false;
    }
  }
  return true;
}

} // namespace

// Hands out one shared text style for each combination of font, size and bold, so typing many runs
// does not fill the document with equal styles. The result must not be edited, since other runs
// may use it. Unset values have a place in the key: Arial at 12 points with bold unset is "Arial",
// "12.00pt" and "-", joined by 0x1F.
pugi::xml_node WordDocument::textStyle(const CharFormat& format) {
  const std::string key =
      format.font + "\x1f" + PointsText(format.size) + "\x1f" + (format.bold ? (*format.bold ? "1" : "0") : "-");
  pugi::xml_node autos = xml_.child("office:document").child("office:automatic-styles");
  const auto known = textStyles_.find(key);
  if (known != textStyles_.end()) {
    for (pugi::xml_node s : autos.children("style:style")) {
      if (known->second == s.attribute("style:name").value()) {
        return s;
      }
    }
  }
  const std::string name = newStyleName("CvT");
  pugi::xml_node style = autos.append_child("style:style");
  style.append_attribute("style:name") = name.c_str();
  style.append_attribute("style:family") = "text";
  ApplyFont(style.append_child("style:text-properties"), format.font, format.size, format.bold);
  textStyles_[key] = name;
  return style;
}

// Sets the font on the paragraph's own style and then on its direct spans, whose text styles would
// otherwise override it.
void WordDocument::applyFontToParagraph(pugi::xml_node p, const CharFormat& format) {
  ApplyFont(properties(ownStyle(p), "style:text-properties"), format.font, format.size, format.bold);
  // The runs of a selected paragraph take it too.
  for (pugi::xml_node n = p.first_child(); n; n = n.next_sibling()) {
    if (Is(n, "text:span")) {
      CharFormat merged;
      const std::string name = n.attribute("text:style-name").value();
      // The style's settings are read back from the key textStyle stored for it, so the key's
      // layout must stay the same in both places. atof stops at the unit, which turns "12.00pt"
      // into 12.
      if (name.rfind("CvT", 0) == 0) {
        for (const auto& [key, style] : textStyles_) {
          if (style == name) {
            const std::size_t a = key.find('\x1f');
            const std::size_t b = key.find('\x1f', a + 1);
            merged.font = key.substr(0, a);
            merged.size = std::atof(key.substr(a + 1, b - a - 1).c_str());
            const std::string bold = key.substr(b + 1);
            if (bold != "-") {
              merged.bold = bold == "1";
            }
          }
        }
      }
      // What the caller set wins and the rest is kept: a span in Arial 12 given size 14 moves to
      // the shared style for Arial 14. The old style stays unchanged for the other runs that use
      // it.
      if (!format.font.empty()) merged.font = format.font;
      if (format.size > 0) merged.size = format.size;
      if (format.bold) merged.bold = format.bold;
      SetAttribute(n, "text:style-name", textStyle(merged).attribute("style:name").value());
    }
  }
}

// Turns the selection into the paragraph that edits work on. The font, alignment and tab stop
// setters come through here as well, so calling one of them ends a row selection and moves the
// selection behind the table.
pugi::xml_node WordDocument::typingParagraph() {
  if (selectedRow_) {
    // Typing after a row was selected goes on after its table.
    pugi::xml_node table = selectedRow_;
    // The row need not be a direct child of the table; header rows, for example, sit in a group
    // element, so this climbs until the table is reached.
    while (table && !Is(table, "table:table")) {
      table = table.parent();
    }
    selectedRow_ = pugi::xml_node();
    pugi::xml_node next = table ? table.next_sibling() : pugi::xml_node();
    // Without a paragraph right after the table, say because a second table follows, one is
    // inserted to type in.
    if (!IsParagraph(next)) {
      next = table.parent().insert_child_after("text:p", table);
      changed();
    }
    selected_ = next;
    wholeParagraph_ = false;
  }
  if (!selected_ || !selected_.parent()) {
    selected_ = lastParagraph();
  }
  return selected_;
}

// Removes the children and leaves the attributes, so the paragraph keeps its style.
void WordDocument::clearParagraph(pugi::xml_node p) {
  while (p.first_child()) {
    p.remove_child(p.first_child());
  }
}

void WordDocument::appendText(pugi::xml_node parent, std::string_view text) {
  InsertPieces(parent, pugi::xml_node(), TextPieces(text));
}

// Typed text goes to the end of the selected paragraph, or replaces its contents if the whole
// paragraph is selected, even when the text is empty.
void WordDocument::TypeText(std::string_view text) {
  check();
  pugi::xml_node p = typingParagraph();
  if (wholeParagraph_) {
    clearParagraph(p);
    wholeParagraph_ = false;
  }
  // Each line ends a paragraph, as typing a paragraph mark would.
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find_first_of("\r\n", start);
    // For "a\r\nb" the first line is "a" and the pair counts as one end, so the next starts at 3
    // with "b". A text that ends in a line feed leaves a new empty paragraph selected.
    const std::string_view line = text.substr(start, end == std::string_view::npos ? text.size() - start : end - start);
    if (!line.empty()) {
      pugi::xml_node span = p.append_child("text:span");
      // The format set by the font setters is carried by the span, so text typed earlier in the
      // same paragraph keeps its own.
      span.append_attribute("text:style-name") = textStyle(format_).attribute("style:name").value();
      appendText(span, line);
    }
    if (end == std::string_view::npos) {
      break;
    }
    if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') {
      ++end;
    }
    TypeParagraph();
    // TypeParagraph has moved the selection on; without this, the next line would be added to the
    // old paragraph.
    p = selected_;
    start = end + 1;
  }
  changed();
}

// Inserts an empty paragraph of the same element type, so a heading is followed by a heading of
// the same level. A text:p or text:h is created according to p's own name.
pugi::xml_node WordDocument::newParagraphAfter(pugi::xml_node p) {
  pugi::xml_node next = p.parent().insert_child_after(p.name(), p);
  if (Is(p, "text:h") && p.attribute("text:outline-level")) {
    next.append_attribute("text:outline-level") = p.attribute("text:outline-level").value();
  }
  if (p.attribute("text:style-name")) {
    // The new paragraph keeps the formatting but not a page break or page style of its own.
    const std::string style = copyOfStyle(p.attribute("text:style-name").value());
    dropPageStart(style);
    next.append_attribute("text:style-name") = style.c_str();
    // The style was made for this paragraph, so it is recorded as its own; otherwise the first
    // formatting change would copy it once more.
    ownStyles_[next.internal_object()] = style;
  }
  changed();
  return next;
}

void WordDocument::TypeParagraph() {
  check();
  pugi::xml_node p = typingParagraph();
  // Typing takes place at the end of the paragraph, so the old one keeps its text and the new one
  // starts empty.
  selected_ = newParagraphAfter(p);
  wholeParagraph_ = false;
}

// Works in two places: format_ takes the font for text typed later, and the paragraph takes it now
// if it is wholly selected or empty. Just the changed property is passed on in `f`, so the
// paragraph's size and weight are not overwritten by those in format_.
void WordDocument::setFontName(std::string_view name) {
  check();
  CharFormat f;
  f.font = std::string(name);
  format_.font = f.font;
  pugi::xml_node p = typingParagraph();
  if (wholeParagraph_ || IsEmptyParagraph(p)) {
    applyFontToParagraph(p, f);
  }
  changed();
}

void WordDocument::setFontSize(double points) {
  check();
  // Written as a negated range so that a NaN, for which both comparisons are false, is refused
  // too.
  if (!(points >= 1 && points <= 1638)) {
    throw AutomationError("no font size " + std::to_string(points));
  }
  CharFormat f;
  f.size = points;
  format_.size = points;
  pugi::xml_node p = typingParagraph();
  if (wholeParagraph_ || IsEmptyParagraph(p)) {
    applyFontToParagraph(p, f);
  }
  changed();
}

bool WordDocument::bold() const { return format_.bold.value_or(false); }

void WordDocument::setBold(int value) {
  check();
  bool b = false;
  if (value == 0 || value == 1) {
    b = value == 1;
  } else if (value == wdToggle) {
    // The toggle goes by the format for typing, not by what the selected text looks like. An unset
    // bold counts as off, so the first toggle switches it on.
    b = !bold();
  } else {
    throw AutomationError("no bold value " + std::to_string(value));
  }
  CharFormat f;
  f.bold = b;
  format_.bold = b;
  pugi::xml_node p = typingParagraph();
  if (wholeParagraph_ || IsEmptyParagraph(p)) {
    applyFontToParagraph(p, f);
  }
  changed();
}

void WordDocument::setAlignment(int alignment) {
  check();
  const char* value = AlignmentValue(alignment);
  // Alignment belongs to the paragraph as a whole, so it applies whether or not the paragraph is
  // selected or empty, and it has no counterpart in format_.
  SetAttribute(properties(ownStyle(typingParagraph()), "style:paragraph-properties"), "fo:text-align", value);
  changed();
}

void WordDocument::restyle(pugi::xml_node p, const char* styleName) {
  // A paragraph style replaces the paragraph's own formatting; the page style it starts, which
  // belongs to its section, stays.
  std::string masterPage;
  const std::string current = p.attribute("text:style-name").value();
  for (pugi::xml_node s : xml_.child("office:document").child("office:automatic-styles").children("style:style")) {
    if (current == s.attribute("style:name").value()) {
      masterPage = s.attribute("style:master-page-name").value();
    }
  }
  SetAttribute(p, "text:style-name", styleName);
  // Without the erased entry ownStyle makes a new style from the named one. A paragraph that
  // started a page style thus ends up with an automatic style whose parent is `styleName` and
  // which adds the page style; any other points to the common style directly.
  ownStyles_.erase(p.internal_object());
  if (!masterPage.empty()) {
    SetAttribute(ownStyle(p), "style:master-page-name", masterPage);
  }
  changed();
}

void WordDocument::ClearParagraphAllFormatting() {
  check();
  // Affects the paragraph's style alone: the spans keep their text styles, and format_ stays in
  // force for text typed next.
  restyle(typingParagraph(), "Standard");
}

void WordDocument::InsertBreak(int kind) {
  check();
  if (kind != wdSectionBreakNextPage) {
    throw AutomationError("no break kind " + std::to_string(kind));
  }
  pugi::xml_node p = typingParagraph();
  if (wholeParagraph_) {
    clearParagraph(p);
  }
  pugi::xml_node next = p.parent().insert_child_after("text:p", p);
  // The new paragraph is given the old one's style first so that ownStyle copies its formatting;
  // the page break is then set on the copy, and the old paragraph is unaffected.
  SetAttribute(next, "text:style-name", p.attribute("text:style-name") ? p.attribute("text:style-name").value() : "Standard");
  pugi::xml_node style = ownStyle(next);
  // A page style named here would itself start a new page sequence. Without it the break continues
  // in the page style already in use.
  style.remove_attribute("style:master-page-name");
  SetAttribute(properties(style, "style:paragraph-properties"), "fo:break-before", "page");
  selected_ = next;
  wholeParagraph_ = false;
  changed();
}

void WordDocument::EndKey(int unit) {
  check();
  if (unit != wdStory) {
    throw AutomationError("no unit " + std::to_string(unit));
  }
  // The row must be dropped too, since typingParagraph looks at it before the selected paragraph
  // and would go on after the table.
  selectedRow_ = pugi::xml_node();
  selected_ = lastParagraph();
  wholeParagraph_ = false;
}

void WordDocument::ClearTabStops() {
  check();
  pugi::xml_node props = properties(ownStyle(typingParagraph()), "style:paragraph-properties");
  // Stops copied from the paragraph's earlier automatic style are removed with the list;
  // AddTabStop then fills the empty one.
  props.remove_child("style:tab-stops");
  // An empty list overrides the tab stops of the paragraph's style.
  props.append_child("style:tab-stops");
  changed();
}

void WordDocument::AddTabStop(double position, int alignment, int leader) {
  check();
  static constexpr std::array<const char*, 3> kTypes{"left", "center", "right"};
  // The alignment is used as an index into kTypes, so it must be 0 to 2. The position may be up to
  // 1584 points, which is 22 inches, and the negated range refuses NaN as well.
  if (alignment < 0 || alignment > 2 || leader < 0 || leader > 1 || !(position >= 0 && position <= 1584)) {
    throw AutomationError("no tab stop " + std::to_string(position) + "/" + std::to_string(alignment) + "/" +
                          std::to_string(leader));
  }
  pugi::xml_node props = properties(ownStyle(typingParagraph()), "style:paragraph-properties");
  pugi::xml_node stops = props.child("style:tab-stops");
  // Where a list exists the stop joins it, so without ClearTabStops first the stops copied from
  // the automatic style remain in effect.
  if (!stops) {
    stops = props.append_child("style:tab-stops");
  }
  pugi::xml_node stop = stops.append_child("style:tab-stop");
  // The temporary string may end with the statement because pugixml copies the value into the
  // tree.
  stop.append_attribute("style:position") = PointsText(position).c_str();
  stop.append_attribute("style:type") = kTypes[static_cast<std::size_t>(alignment)];
  if (leader == wdTabLeaderDots) {
    stop.append_attribute("style:leader-style") = "dotted";
    stop.append_attribute("style:leader-text") = ".";
  }
  changed();
}

// Gives the width between the side margins of the page style "Standard", or of the first page
// style if there is none by that name. AddPicture limits pictures to it and AddTable spreads its
// columns over it. The built-in A4 page gives 595.28 - 2 * 70.87 = 453.54 points.
double WordDocument::textWidthPoints() const {
  pugi::xml_node root = xml_.child("office:document");
  pugi::xml_node master = root.child("office:master-styles").child("style:master-page");
  for (pugi::xml_node m : root.child("office:master-styles").children("style:master-page")) {
    if (std::strcmp(m.attribute("style:name").value(), "Standard") == 0) {
      master = m;
    }
  }
  const std::string layoutName = master.attribute("style:page-layout-name").value();
  // Values for A4 with 2.5 cm margins, in points. Each one stays in use if the page layout is
  // missing or the length cannot be read.
  double width = 595.3;
  double left = 70.9;
  double right = 70.9;
  for (pugi::xml_node holder : {root.child("office:automatic-styles"), root.child("office:styles")}) {
    for (pugi::xml_node l : holder.children("style:page-layout")) {
      if (layoutName != l.attribute("style:name").value()) {
        continue;
      }
      pugi::xml_node props = l.child("style:page-layout-properties");
      width = Points(props.attribute("fo:page-width").value()).value_or(width);
      // fo:margin sets the four margins at once; a margin given for one side takes precedence over
      // it.
      const auto margin = Points(props.attribute("fo:margin").value());
      left = Points(props.attribute("fo:margin-left").value()).value_or(margin.value_or(left));
      right = Points(props.attribute("fo:margin-right").value()).value_or(margin.value_or(right));
    }
  }
  // Margins wider than the page would make the difference negative, so at least one inch is
  // returned and tables and pictures keep a positive width.
  return std::max(72.0, width - left - right);
}

void WordDocument::AddPicture(const fs::path& file, bool linkToFile, bool saveWithDocument) {
  check();
  if (linkToFile || !saveWithDocument) {
    throw AutomationError("pictures are embedded in the document");
  }
  const auto data = ReadAll(file);
  if (!data) {
    throw AutomationError("the picture " + file.string() + " cannot be read");
  }
  const auto info = ReadPictureInfo(*data);
  // Tested before the document is touched, so a refused file leaves neither a style nor an empty
  // frame. A zero size would also end in a division by zero further down.
  if (!info || info->width <= 0 || info->height <= 0) {
    throw AutomationError("the file " + file.string() + " is no PNG, JPEG, GIF or BMP picture");
  }
  double width = info->width * 0.75; // 96 pixels an inch
  double height = info->height * 0.75;
  const double room = textWidthPoints();
  if (width > room) {
    // The height is scaled first, while `width` still has its old value. A picture of 1600 x 800
    // pixels is 1200 x 600 points; with 453.54 points of room it becomes 453.54 x 226.77.
    height *= room / width;
    width = room;
  }
  pugi::xml_node p = typingParagraph();
  if (wholeParagraph_) {
    clearParagraph(p);
    wholeParagraph_ = false;
  }
  pugi::xml_node autos = xml_.child("office:document").child("office:automatic-styles");
  const std::string styleName = newStyleName("CvFr");
  pugi::xml_node style = autos.append_child("style:style");
  style.append_attribute("style:name") = styleName.c_str();
  style.append_attribute("style:family") = "graphic";
  pugi::xml_node gp = style.append_child("style:graphic-properties");
  gp.append_attribute("style:vertical-pos") = "top";
  gp.append_attribute("style:vertical-rel") = "baseline";
  gp.append_attribute("fo:border") = "none";
  pugi::xml_node frame = p.append_child("draw:frame");
  frame.append_attribute("draw:style-name") = styleName.c_str();
  frame.append_attribute("draw:name") = newStyleName("Picture").c_str();
  // Anchored as a character, the picture moves with the text and stands where typing had got to;
  // the style's baseline position sets it on the line.
  frame.append_attribute("text:anchor-type") = "as-char";
  frame.append_attribute("svg:width") = PointsText(width).c_str();
  frame.append_attribute("svg:height") = PointsText(height).c_str();
  frame.append_attribute("draw:z-index") = "0";
  pugi::xml_node image = frame.append_child("draw:image");
  image.append_attribute("draw:mime-type") = info->mime.c_str();
  // Flat ODF is a single XML file with no package to hold the picture, so its bytes are written
  // into the text as Base64.
  image.append_child("office:binary-data").append_child(pugi::node_pcdata).set_value(Base64(*data).c_str());
  changed();
}

void WordDocument::setSelectionCellShading(int color) {
  check();
  // The row is looked at before typingParagraph is called, which would clear it. It stays selected
  // afterwards, so shading can be set again.
  if (selectedRow_) {
    for (pugi::xml_node cell : selectedRow_.children("table:table-cell")) {
      WordCell(*this, cell).setShading(color);
    }
    return;
  }
  // Climbs from the paragraph towards the root and takes the first cell met, which in nested
  // tables is the innermost.
  for (pugi::xml_node n = typingParagraph(); n; n = n.parent()) {
    if (Is(n, "table:table-cell")) {
      WordCell(*this, n).setShading(color);
      return;
    }
  }
  throw AutomationError("the selection is not in a table");
}

// Puts the table in front of the range's paragraph, which stays behind it, so the body still ends
// in a paragraph. What the paragraph contained moves into the first cell, and a page style it
// started moves to the table.
WordTable WordDocument::AddTable(WordRange range, int rows, int columns, int tableBehavior, int fitBehavior) {
  check();
  if (range.doc_ != this || !range.paragraph_ || !range.paragraph_.parent()) {
    throw AutomationError("the range is not in this document");
  }
  if (rows < 1 || columns < 1 || rows > 32767 || columns > 63) {
    throw AutomationError("no table of " + std::to_string(rows) + " x " + std::to_string(columns));
  }
  if (tableBehavior != 1 || fitBehavior != 0) {
    throw AutomationError("tables are added with borders and fixed columns");
  }
  pugi::xml_node p = range.paragraph_;
  pugi::xml_node autos = xml_.child("office:document").child("office:automatic-styles");
  const double width = textWidthPoints();

  const std::string tableStyle = newStyleName("CvTable");
  pugi::xml_node ts = autos.append_child("style:style");
  ts.append_attribute("style:name") = tableStyle.c_str();
  ts.append_attribute("style:family") = "table";
  pugi::xml_node tp = ts.append_child("style:table-properties");
  tp.append_attribute("style:width") = PointsText(width).c_str();
  tp.append_attribute("table:align") = "margins";
  const std::string columnStyle = tableStyle + ".A";
  pugi::xml_node cs = autos.append_child("style:style");
  cs.append_attribute("style:name") = columnStyle.c_str();
  cs.append_attribute("style:family") = "table-column";
  // The columns are equally wide: three columns on 453.54 points get 151.18 each. One column
  // element, repeated below, serves for all of them.
  cs.append_child("style:table-column-properties").append_attribute("style:column-width") =
      PointsText(width / columns).c_str();
  const std::string cellStyle = tableStyle + ".A1";
  pugi::xml_node cl = autos.append_child("style:style");
  cl.append_attribute("style:name") = cellStyle.c_str();
  cl.append_attribute("style:family") = "table-cell";
  pugi::xml_node cp = cl.append_child("style:table-cell-properties");
  cp.append_attribute("fo:padding") = "2pt";
  cp.append_attribute("fo:border") = "0.5pt solid #000000";

  // The cells' paragraphs take the paragraph's formatting, a font set at it included.
  const std::string paragraphStyle = copyOfStyle(p.attribute("text:style-name").value());
  dropPageStart(paragraphStyle);

  int number = 1;
  std::string tableName;
  // Takes the lowest number whose name is free. The path starts with //, so the whole document is
  // searched, nested tables included.
  for (;; ++number) {
    tableName = "Table" + std::to_string(number);
    const std::string query = "//table:table[@table:name='" + tableName + "']";
    if (!body().select_node(query.c_str())) {
      break;
    }
  }
  pugi::xml_node table = p.parent().insert_child_before("table:table", p);
  table.append_attribute("table:name") = tableName.c_str();
  table.append_attribute("table:style-name") = tableStyle.c_str();
  pugi::xml_node col = table.append_child("table:table-column");
  col.append_attribute("table:style-name") = columnStyle.c_str();
  if (columns > 1) {
    col.append_attribute("table:number-columns-repeated") = columns;
  }
  for (int r = 0; r < rows; ++r) {
    pugi::xml_node row = table.append_child("table:table-row");
    for (int c = 0; c < columns; ++c) {
      pugi::xml_node cell = row.append_child("table:table-cell");
      cell.append_attribute("table:style-name") = cellStyle.c_str();
      cell.append_attribute("office:value-type") = "string";
      // Each cell starts with a paragraph, which carries the formatting that setText reads and
      // takes over.
      cell.append_child("text:p").append_attribute("text:style-name") = paragraphStyle.c_str();
    }
  }
  if (!IsEmptyParagraph(p)) {
    pugi::xml_node first = table.child("table:table-row").child("table:table-cell").child("text:p");
    // append_move takes the node out of the old paragraph, so the loop ends when that is empty.
    while (p.first_child()) {
      first.append_move(p.first_child());
    }
  }
  if (p.attribute("text:style-name")) {
    // A page style the paragraph started moves to the table with it.
    pugi::xml_node own = ownStyle(p);
    if (own.attribute("style:master-page-name")) {
      SetAttribute(ts, "style:master-page-name", own.attribute("style:master-page-name").value());
      own.remove_attribute("style:master-page-name");
    }
  }
  changed();
  return WordTable(*this, table, rows, columns);
}

// Rows count from 1, up to the number the table was made with. The selected paragraph is left
// alone, but typingParagraph gives the row precedence.
void WordTable::SelectRow(int row) {
  doc_->check();
  if (row < 1 || row > rows_) {
    throw AutomationError("the table has no row " + std::to_string(row));
  }
  pugi::xml_node r = table_.child("table:table-row");
  for (int i = 1; i < row; ++i) {
    r = r.next_sibling("table:table-row");
  }
  doc_->selectedRow_ = r;
  doc_->wholeParagraph_ = false;
}

// Row and column count from 1 and are checked against the size given at creation, not against the
// tree. The cell refers to its node, so it can be kept while others are filled.
WordCell WordTable::Cell(int row, int column) {
  doc_->check();
  if (row < 1 || row > rows_ || column < 1 || column > columns_) {
    throw AutomationError("the table has no cell (" + std::to_string(row) + ", " + std::to_string(column) + ")");
  }
  pugi::xml_node r = table_.child("table:table-row");
  for (int i = 1; i < row; ++i) {
    r = r.next_sibling("table:table-row");
  }
  pugi::xml_node c = r.child("table:table-cell");
  for (int i = 1; i < column; ++i) {
    c = c.next_sibling("table:table-cell");
  }
  return WordCell(*doc_, c);
}

// Replaces the cell's contents by a single paragraph in the style of the first one. Unlike
// TypeText it puts the text in without a span, so format_ has no effect here, and a line feed
// becomes a line break within the paragraph.
void WordCell::setText(std::string_view text) {
  doc_->check();
  pugi::xml_node first = cell_.child("text:p");
  // Style and ownership are taken as copies because the paragraph they belong to is removed next.
  const std::string style = first.attribute("text:style-name").value();
  const std::string owner = first ? doc_->ownStyles_[first.internal_object()] : std::string();
  while (cell_.first_child()) {
    cell_.remove_child(cell_.first_child());
  }
  pugi::xml_node p = cell_.append_child("text:p");
  if (!style.empty()) {
    p.append_attribute("text:style-name") = style.c_str();
    if (!owner.empty() && owner == style) {
      // Ownership is recorded by node, so it has to be passed on to the new paragraph; otherwise
      // the next change to the cell would copy a style that is already its own.
      doc_->ownStyles_[p.internal_object()] = style;
    }
  }
  doc_->appendText(p, text);
  doc_->changed();
}

void WordCell::setAlignment(int alignment) {
  doc_->check();
  const char* value = AlignmentValue(alignment);
  // Goes through the cell's direct paragraphs, each of which gets its own style; paragraphs of a
  // table nested in the cell are not reached.
  for (pugi::xml_node p : cell_.children()) {
    if (IsParagraph(p)) {
      SetAttribute(doc_->properties(doc_->ownStyle(p), "style:paragraph-properties"), "fo:text-align", value);
    }
  }
  doc_->changed();
}

void WordCell::setVerticalAlignment(int alignment) {
  doc_->check();
  // An unknown value ends as a null pointer and is refused before the cell's style is copied.
  const char* value = alignment == wdCellAlignVerticalTop      ? "top"
                      : alignment == wdCellAlignVerticalCenter ? "middle"
                      : alignment == wdCellAlignVerticalBottom ? "bottom"
                                                               : nullptr;
  if (value == nullptr) {
    throw AutomationError("no vertical alignment " + std::to_string(alignment));
  }
  SetAttribute(doc_->properties(doc_->ownCellStyle(cell_), "style:table-cell-properties"), "style:vertical-align",
               value);
  doc_->changed();
}

void WordCell::setShading(int color) {
  doc_->check();
  SetAttribute(doc_->properties(doc_->ownCellStyle(cell_), "style:table-cell-properties"), "fo:background-color",
               ColorText(color));
  doc_->changed();
}

// ---- ranges ----

void WordRange::Select() {
  doc_->check();
  doc_->selected_ = paragraph_;
  // With this mark the next TypeText, InsertBreak or AddPicture empties the paragraph first, and
  // the font setters apply to its existing runs.
  doc_->wholeParagraph_ = true;
  doc_->selectedRow_ = pugi::xml_node();
}

void WordRange::setStyle(int style) {
  doc_->check();
  // The blank in "Text body" is encoded as _20_, its hexadecimal code, since an ODF style name may
  // not contain one.
  const char* name = style == wdStyleBodyText ? "Text_20_body" : style == wdStyleNormal ? "Standard" : nullptr;
  if (name == nullptr) {
    throw AutomationError("no built-in style " + std::to_string(style));
  }
  doc_->restyle(paragraph_, name);
}

std::string WordRange::Text() const {
  std::string text;
  std::vector<Unit> units;
  CollectUnits(paragraph_, text, units);
  // The placeholder for a field, frame or note is shown as a blank; tabs and line breaks come out
  // as \t and \n.
  std::replace(text.begin(), text.end(), '\x01', ' ');
  return text;
}

// Searches the paragraph's joined text byte for byte, case included, so a match may span several
// runs; the replacement goes into the run where the match began. Returns the number of
// replacements.
int WordRange::FindReplaceAll(std::string_view find, std::string_view replacement) {
  doc_->check();
  if (find.empty()) {
    throw AutomationError("nothing to find");
  }
  std::string text;
  std::vector<Unit> units;
  CollectUnits(paragraph_, text, units);
  std::vector<std::size_t> found;
  // The search resumes behind each match, so "aa" in "aaa" is found once. Since the places are
  // gathered before anything changes, a replacement that contains the search text is not replaced
  // again.
  for (std::size_t at = text.find(find); at != std::string::npos; at = text.find(find, at + find.size())) {
    found.push_back(at);
  }
  const std::vector<TextPiece> pieces = TextPieces(replacement);
  const bool plain = pieces.empty() || (pieces.size() == 1 && pieces.front().kind == TextPiece::Chars);
  // From the last occurrence back, so the earlier ones' places stay valid.
  for (auto it = found.rbegin(); it != found.rend(); ++it) {
    auto [anchor, offset] = RemoveUnits(units, *it, *it + find.size());
    std::string value = anchor.value();
    if (plain) {
      // In "Dear NAME," the match is at 5; once removed, "Dear ," is left with offset 5, and
      // inserting "Ann" gives "Dear Ann,". An empty replacement leaves the text as the removal
      // made it.
      value.insert(offset, pieces.empty() ? std::string() : pieces.front().chars);
      anchor.set_value(value.c_str());
      continue;
    }
    // Tabs, breaks and extra blanks are elements and cannot stand inside a text node, so the node
    // is split: the anchor keeps the part before the match, `rest` takes the part after it, and
    // the pieces go between. Earlier matches lie in the part the anchor keeps.
    anchor.set_value(value.substr(0, offset).c_str());
    pugi::xml_node parent = anchor.parent();
    pugi::xml_node rest = parent.insert_child_after(pugi::node_pcdata, anchor);
    rest.set_value(value.substr(offset).c_str());
    InsertPieces(parent, rest, pieces);
  }
  // Without a match the version stays the same, so a PDF already made can still be used.
  if (!found.empty()) {
    doc_->changed();
  }
  return static_cast<int>(found.size());
}

// ---- pages, saving, export ----

std::string WordDocument::flatText() const {
  std::ostringstream out;
  // Raw format adds no line feeds or indentation, which inside a paragraph would become blanks in
  // the text.
  xml_.save(out, "", pugi::format_raw);
  return out.str();
}

// The caller owns the returned file and has to remove it; both callers hand it to a TempFile.
fs::path WordDocument::writeFlat() const {
  const fs::path flat = NewTempFileName(".fodt");
  if (flat.empty()) {
    throw AutomationError("the private temporary folder cannot be had");
  }
  std::ofstream out(flat, std::ios::binary | std::ios::trunc);
  xml_.save(out, "", pugi::format_raw);
  // Closing before the test flushes the buffer, so an error such as a full disk is noticed here
  // and the incomplete file removed.
  out.close();
  if (!out) {
    std::error_code ec;
    fs::remove(flat, ec);
    throw AutomationError("cannot write " + flat.string());
  }
  return flat;
}

bool WordDocument::makePdf(const fs::path& pdf) {
  TempFile flat{writeFlat()};
  return session_->engine().convert(flat.path, pdf, "pdf");
}

void WordDocument::dropCachedPdf() {
  if (!cachedPdf_.empty()) {
    std::error_code ec;
    fs::remove(cachedPdf_, ec);
    cachedPdf_.clear();
  }
}

// Counts pages by having LibreOffice lay the document out as a PDF. That is slow, so PDF and count
// are kept with the version they belong to, and asking again without an edit costs nothing.
int WordDocument::ComputeStatistics(int statistic) {
  check();
  if (statistic != wdStatisticPages) {
    throw AutomationError("no statistic " + std::to_string(statistic));
  }
  if (!cachedPdf_.empty() && cachedVersion_ == version_) {
    return cachedPages_;
  }
  dropCachedPdf();
  const fs::path pdf = NewTempFileName(".pdf");
  // An empty path ends the test before a conversion is tried. A failed conversion may leave part
  // of a file behind, hence the removal.
  if (pdf.empty() || !makePdf(pdf)) {
    std::error_code ec;
    fs::remove(pdf, ec);
    throw AutomationError("the document's pages cannot be counted: no PDF was made");
  }
  const int pages = PdfPageCount(pdf);
  if (pages < 0) {
    std::error_code ec;
    fs::remove(pdf, ec);
    throw AutomationError("the document's PDF cannot be read");
  }
  // From here on the document owns the file; dropCachedPdf removes it before the next count or
  // when the document is closed.
  cachedPdf_ = pdf;
  cachedVersion_ = version_;
  cachedPages_ = pages;
  return pages;
}

int WordDocument::Information(int kind) {
  if (kind != wdNumberOfPagesInDocument) {
    // Checked here so that a closed document is reported as such before the unknown kind is; the
    // normal way is checked in ComputeStatistics.
    check();
    throw AutomationError("no information " + std::to_string(kind));
  }
  return ComputeStatistics(wdStatisticPages);
}

bool WordDocument::exportPdf(const fs::path& pdf) {
  check();
  // After a page count of the same version the PDF is merely copied. If the copy fails, the
  // document is converted anew, so the result depends on that second attempt and is false if it
  // fails too.
  if (!cachedPdf_.empty() && cachedVersion_ == version_) {
    std::error_code ec;
    fs::copy_file(cachedPdf_, pdf, fs::copy_options::overwrite_existing, ec);
    if (!ec) {
      return true;
    }
  }
  return makePdf(pdf);
}

void WordDocument::SaveAs(const fs::path& file, int fileFormat) {
  check();
  if (fileFormat != wdFormatDocument) {
    throw AutomationError("no file format " + std::to_string(fileFormat));
  }
  TempFile flat{writeFlat()};
  // Names the LibreOffice export filter for the binary Word format after the extension. The
  // document stays open and keeps its version, so a cached PDF remains usable.
  if (!session_->engine().convert(flat.path, file, "doc:MS Word 97")) {
    throw AutomationError("the document cannot be saved as " + file.string());
  }
}

// A second call throws, because check() finds no session. session_ is cleared last, as detaching
// still needs it.
void WordDocument::Close(int saveChanges) {
  check();
  if (saveChanges != wdDoNotSaveChanges) {
    throw AutomationError("documents are closed without saving");
  }
  dropCachedPdf();
  session_->detach(this);
  session_ = nullptr;
}

} // namespace corvane::office
