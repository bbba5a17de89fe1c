#pragma once
// Text files in a chosen encoding, and XML files written whole. Text in memory is UTF-8.

#include <filesystem>
#include <string>
#include <string_view>

namespace pugi {
class xml_node;
}

namespace corvane {

enum class TextEncoding {
  Utf8,    // byte-order mark EF BB BF
  Utf16Le, // byte-order mark FF FE
  Utf16Be, // byte-order mark FE FF
  Ansi,    // CP936; has no byte-order mark
};

// The XML declaration put in front of text files and XML files, with no line break after it.
inline constexpr std::string_view kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// The byte-order mark of the encoding ("" for Ansi).
std::string_view ByteOrderMark(TextEncoding encoding);

// Writes `Source` (UTF-8) to the file in `encoding`: the byte-order mark when `hasBOM`, then
// kXmlDeclaration followed directly by `Source` unless `AhasHead` says the text has its own
// head, all encoded; `Source` is written as it is, untrimmed. A `Source` that is blank (only
// characters up to U+0020) writes nothing and leaves an existing file as it was. Characters
// the ANSI code page cannot hold become '?'. Returns true when the file was written, false
// for a blank text or when the file could not be written.
bool StringToFile_Enc(const std::filesystem::path& FileName, std::string_view Source, TextEncoding encoding,
                      bool AhasHead, bool hasBOM);

// Reads the whole file and decodes it from `encoding` into `text` (UTF-8). A byte-order mark
// is kept by default: it stays at the start of the text as U+FEFF; with `skipBOM` a leading
// mark of `encoding` is left out (a mark of another encoding is not). Returns false, with `text`
// empty, when the file is missing or unreadable or its bytes are not valid in `encoding`.
bool FileToString_Enc(const std::filesystem::path& file, std::string& text, TextEncoding encoding,
                      bool skipBOM = false);

// Writes an XML text (given without declaration) as an XML file: the declaration, then the
// document laid out with two-blank indentation, in UTF-8 without byte-order mark. A text the
// XML reader cannot parse is still written, unformatted, after the declaration. The file is
// written under a temporary name in the same folder and renamed into place, so the old file
// stays whole until the new one is complete. Returns false for a blank text (nothing is
// written) or when the file could not be written; never throws.
bool SaveXmlToFile(std::string_view xml, const std::filesystem::path& file);

// `text` as XML 1.0 can carry it: each ill-formed UTF-8 sequence (each maximal ill-formed
// subpart, as Unicode counts them) becomes U+FFFD, and the characters XML 1.0 does not allow
// are dropped: U+0000 to U+001F other than tab, LF and CR, and U+FFFE and U+FFFF. Everything
// else stays as it is. `changed`, when given, tells whether anything was replaced or dropped.
std::string XmlSafeText(std::string_view text, bool* changed = nullptr);

// The XML text of `node` (an element, or a whole document with its declaration) as XML files
// are written, laid out with two-blank indentation when `indent`, else without any: every
// value reads back exactly as it is held. A CR is written as "&#13;" (a reader would turn a
// plain CR LF into LF), a CDATA section holding a CR as plain text, and text XML 1.0 cannot
// carry (a control character, an ill-formed UTF-8 sequence) as XmlSafeText makes it, so that
// any XML reader accepts the text. The node itself is not changed. "" for a null node.
std::string XmlNodeText(const pugi::xml_node& node, bool indent);

} // namespace corvane
