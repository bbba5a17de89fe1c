/*
 * Moves text between memory and disk in several encodings and prints XML trees with values limited
 * to characters XML can carry. Saving XML runs in stages: the text is parsed, XmlNodeText prints
 * the tree, mending a copy where a value needs it, and WriteWholeFile puts the result in place.
 * Plain text takes a shorter way, through Encode or Decode and a direct write or read. Utf8At
 * serves both the check and the repair, so what IsXmlSafe refuses is exactly what XmlSafeText
 * changes.
 */
#include "core/textfile.h"

#include "core/encoding.h"
#include "core/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <pugixml.hpp>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace corvane {

namespace {

// Control bytes, NUL included, count as blank, and so does an empty text.
bool IsBlank(std::string_view text)
{
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

std::string Encode(std::string_view utf8, TextEncoding encoding)
{
  switch (encoding) {
  case TextEncoding::Utf8:
    return std::string(utf8);
  case TextEncoding::Utf16Le:
    return Utf8ToUtf16Le(utf8);
  case TextEncoding::Utf16Be:
    return Utf8ToUtf16Be(utf8);
  case TextEncoding::Ansi:
    return Utf8ToAnsi(utf8);
  }
  return std::string(utf8);
}

std::optional<std::string> Decode(std::string_view bytes, TextEncoding encoding)
{
  switch (encoding) {
  case TextEncoding::Utf8:
    // UTF-8 needs no conversion, only this check, so malformed bytes are refused rather than
    // passed on.
    if (!IsValidUtf8(bytes))
      return std::nullopt;
    return std::string(bytes);
  case TextEncoding::Utf16Le:
    return Utf16LeToUtf8(bytes);
  case TextEncoding::Utf16Be:
    return Utf16BeToUtf8(bytes);
  case TextEncoding::Ansi:
    return AnsiToUtf8(bytes);
  }
  return std::nullopt;
}

// One write may take only part of the bytes, so the rest is offered again until none is left. An
// interrupted call is retried; a result of zero counts as failure, which keeps the loop from
// spinning.
bool WriteAll(int fd, std::string_view bytes)
{
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Writes the bytes under a temporary name beside `file` and renames it into place.
bool WriteWholeFile(const fs::path& file, std::string_view bytes)
{
  // The temporary file lies in the target's own folder because rename cannot cross file systems.
  // O_EXCL makes the open fail rather than reuse an existing file.
  const fs::path temp = file.parent_path() / ("." + file.filename().string() + "." + NewGuidText() + ".tmp");
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0)
    return false;
  struct stat old{};
  if (stat(file.c_str(), &old) == 0)
    fchmod(fd, old.st_mode & 07777); // the file keeps the permissions it had
  // The data is flushed before the rename, so the final name does not come to stand for content
  // that has not reached the disk.
  bool ok = WriteAll(fd, bytes) && fsync(fd) == 0;
  // close stands on the left of && so that the descriptor is released even when writing failed.
  ok = close(fd) == 0 && ok;
  if (ok && rename(temp.c_str(), file.c_str()) == 0)
    return true;
  unlink(temp.c_str());
  return false;
}

// The well-formed UTF-8 sequence at text[i]: its length and code point; 0 for an ill-formed
// one, with `bad` the length of its maximal ill-formed subpart (at least 1).
size_t Utf8At(std::string_view text, size_t i, char32_t& cp, size_t& bad)
{
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF; // the range of the second byte
  char32_t c = 0;
  // C0 and C1 are left out because they could only start overlong forms; they reach the last
  // branch together with stray continuation bytes.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    c = b0 & 0x1Fu;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    c = b0 & 0x0Fu;
    if (b0 == 0xE0)
      lo = 0xA0; // no overlong forms
    if (b0 == 0xED)
      hi = 0x9F; // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    c = b0 & 0x07u;
    if (b0 == 0xF0)
      lo = 0x90;
    if (b0 == 0xF4)
      hi = 0x8F; // nothing above U+10FFFF
  } else {
    bad = 1;
    return 0;
  }
  // Each continuation byte adds six bits: E2 82 AC starts with c = 2, becomes 0x82, then 0x20AC.
  for (size_t k = 1; k <= need; ++k) {
    if (i + k >= text.size()) {
      bad = k;
      return 0;
    }
    const auto b = static_cast<unsigned char>(text[i + k]);
    if (b < lo || b > hi) {
      // The byte that broke the sequence is not counted: in E2 82 41 the third byte fails at k =
      // 2, so two bytes are bad and the 41 is read next as "A".
      bad = k;
      return 0;
    }
    c = (c << 6) | (b & 0x3Fu);
    // The narrowed range applies to the second byte only; later ones may be anything from 80 to
    // BF.
    lo = 0x80;
    hi = 0xBF;
  }
  cp = c;
  return need + 1;
}

bool IsXmlChar(char32_t c)
{
  // Surrogates need no test here, since Utf8At never yields them.
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c != 0xFFFE && c != 0xFFFF);
}

bool IsXmlSafe(std::string_view text)
{
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    size_t bad = 0;
    const size_t n = Utf8At(text, i, cp, bad);
    if (n == 0 || !IsXmlChar(cp))
      return false;
    i += n;
  }
  return true;
}

bool HoldsCr(const char* text)
{
  return std::strchr(text, '\r') != nullptr;
}

// What a value of this node needs before it is written: nothing, or mending.
bool NeedsMending(const pugi::xml_node& n)
{
  switch (n.type()) {
  case pugi::node_pcdata:
    return !IsXmlSafe(n.value());
  case pugi::node_cdata:
  case pugi::node_comment:
  case pugi::node_pi:
    // A CR matters here but not in plain text: XmlNodeText later writes it as a character
    // reference, which these node types would show literally.
    if (!IsXmlSafe(n.value()) || HoldsCr(n.value()))
      return true;
    break;
  default:
    break;
  }
  for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
    if (!IsXmlSafe(a.value()))
      return true;
  return false;
}

// Walks the tree depth first without recursion, so deep nesting does not use up the stack, and
// stops at the first node that needs mending.
bool SubtreeNeedsMending(const pugi::xml_node& top)
{
  if (NeedsMending(top))
    return true;
  for (pugi::xml_node n = top.first_child(); n;) {
    if (NeedsMending(n))
      return true;
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    // Climbs to the nearest ancestor with a next sibling, but not past top, whose own siblings are
    // outside the subtree.
    while (n && n != top && !n.next_sibling())
      n = n.parent();
    if (!n || n == top)
      break;
    n = n.next_sibling();
  }
  return false;
}

// A comment's or instruction's line ends as a reader sees them: CR LF and CR become LF.
std::string WithoutCr(std::string_view text)
{
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // "a\r\nb\rc" becomes "a\nb\nc": a CR before LF is dropped, as the LF follows by itself.
    if (text[i] != '\r')
      out += text[i];
    else if (i + 1 >= text.size() || text[i + 1] != '\n')
      out += '\n';
  }
  return out;
}

// The nodes are collected before the first change, because replacing a CDATA node removes it and
// the walk could not continue from there.
void Mend(pugi::xml_node top)
{
  std::vector<pugi::xml_node> nodes;
  for (pugi::xml_node n = top;;) {
    nodes.push_back(n);
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n != top && !n.next_sibling())
      n = n.parent();
    if (n == top)
      break;
    n = n.next_sibling();
  }
  for (pugi::xml_node n : nodes) {
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
      if (!IsXmlSafe(a.value()))
        a.set_value(XmlSafeText(a.value()).c_str());
    switch (n.type()) {
    case pugi::node_pcdata:
      n.set_value(XmlSafeText(n.value()).c_str());
      break;
    case pugi::node_cdata: {
      const std::string value = XmlSafeText(n.value());
      if (value.find('\r') == std::string::npos) {
        n.set_value(value.c_str());
      } else { // CDATA has no way to say CR: plain text has
        // The new node goes in before the old one is removed, so the text keeps its place among
        // its siblings.
        n.parent().insert_child_before(pugi::node_pcdata, n).set_value(value.c_str());
        n.parent().remove_child(n);
      }
      break;
    }
    case pugi::node_comment:
    case pugi::node_pi:
      n.set_value(WithoutCr(XmlSafeText(n.value())).c_str());
      break;
    default:
      break;
    }
  }
}

} // namespace

// Malformed bytes are replaced, while well-formed characters that XML forbids are dropped: "a",
// 01, "b", FF gives "ab" followed by U+FFFD.
std::string XmlSafeText(std::string_view text, bool* changed)
{
  std::string out;
  out.reserve(text.size());
  bool mended = false;
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    size_t bad = 0;
    const size_t n = Utf8At(text, i, cp, bad);
    if (n == 0) {
      out += "\xEF\xBF\xBD"; // U+FFFD
      mended = true;
      // bad is at least 1, so the loop always advances.
      i += bad;
      continue;
    }
    if (IsXmlChar(cp))
      out.append(text.substr(i, n));
    else
      mended = true;
    i += n;
  }
  if (changed)
    *changed = mended;
  return out;
}

std::string XmlNodeText(const pugi::xml_node& node, bool indent)
{
  if (!node)
    return {};
  pugi::xml_document copy;
  pugi::xml_node source = node;
  // Mending works on a copy, so the caller's tree stays as it was; a tree with nothing to mend is
  // printed directly without the cost of copying.
  if (SubtreeNeedsMending(node)) {
    if (node.type() == pugi::node_document) {
      // A document node cannot be appended as a child, so its children are copied one by one.
      for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        copy.append_copy(c);
      source = copy;
    } else {
      source = copy.append_copy(node);
    }
    Mend(source);
  }
  std::ostringstream printed;
  source.print(printed, "  ", indent ? pugi::format_indent : pugi::format_raw, pugi::encoding_utf8);
  // Attribute values are written with their CR escaped already, and the layout adds only LF:
  // every CR left is one of a text's.
  std::string text = std::move(printed).str();
  if (text.find('\r') == std::string::npos)
    return text;
  std::string out;
  out.reserve(text.size() + 64);
  for (char c : text)
    if (c == '\r')
      out += "&#13;";
    else
      out += c;
  return out;
}

std::string_view ByteOrderMark(TextEncoding encoding)
{
  switch (encoding) {
  case TextEncoding::Utf8:
    return "\xEF\xBB\xBF";
  case TextEncoding::Utf16Le:
    return "\xFF\xFE";
  case TextEncoding::Utf16Be:
    return "\xFE\xFF";
  case TextEncoding::Ansi:
    return "";
  }
  return "";
}

bool StringToFile_Enc(const fs::path& FileName, std::string_view Source, TextEncoding encoding, bool AhasHead,
                      bool hasBOM)
{
  // Refused before the open below, whose O_TRUNC would already have emptied an existing file.
  if (IsBlank(Source))
    return false;
  std::string bytes;
  if (hasBOM)
    bytes += ByteOrderMark(encoding);
  // The mark was added as raw bytes of the target encoding, so only the declaration and the text
  // go through Encode. With AhasHead the text is taken to bring its own declaration.
  bytes += Encode(AhasHead ? std::string(Source) : std::string(kXmlDeclaration) + std::string(Source), encoding);
  int fd = open(FileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    return false;
  const bool ok = WriteAll(fd, bytes);
  return close(fd) == 0 && ok;
}

bool FileToString_Enc(const fs::path& file, std::string& text, TextEncoding encoding, bool skipBOM)
{
  // Cleared first and assigned only after decoding succeeds, so a false result leaves the text
  // empty.
  text.clear();
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) { // a folder, or a read error
      close(fd);
      return false;
    }
    if (n == 0)
      break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  const std::string_view mark = ByteOrderMark(encoding);
  // The mark is removed before decoding, while it is still in the file's own encoding; Ansi has
  // none.
  if (skipBOM && !mark.empty() && std::string_view(bytes).starts_with(mark))
    bytes.erase(0, mark.size());
  auto decoded = Decode(bytes, encoding);
  if (!decoded)
    return false;
  text = std::move(*decoded);
  return true;
}

bool SaveXmlToFile(std::string_view xml, const fs::path& file)
{
  if (IsBlank(xml))
    return false;
  try {
    const std::string whole = std::string(kXmlDeclaration) + std::string(xml);
    pugi::xml_document doc;
    // Comments and processing instructions are kept; a value of blanks only (<NRZ>   </NRZ>)
    // is the supplier's and is kept too.
    const unsigned options = pugi::parse_default | pugi::parse_declaration | pugi::parse_comments | pugi::parse_pi |
                             pugi::parse_ws_pcdata_single;
    // Blanks between elements are dropped by the parse, so the printed indentation replaces the
    // old layout instead of adding to it.
    if (doc.load_buffer(whole.data(), whole.size(), options, pugi::encoding_utf8))
      return WriteWholeFile(file, XmlNodeText(doc, true));
    return WriteWholeFile(file, whole); // unparsable: kept as it was given
  } catch (...) {
    // Exceptions, such as running out of memory, are reported as a plain failure to save.
    return false;
  }
}

} // namespace corvane
