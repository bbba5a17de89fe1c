#include "core/textfile.h"

#include "core/encoding.h"
#include "core/files.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <pugixml.hpp>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace corvane {

namespace {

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
  const fs::path temp = file.parent_path() / ("." + file.filename().string() + "." + NewGuidText() + ".tmp");
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0)
    return false;
  struct stat old{};
  if (stat(file.c_str(), &old) == 0)
    fchmod(fd, old.st_mode & 07777); // the file keeps the permissions it had
  bool ok = WriteAll(fd, bytes) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (ok && rename(temp.c_str(), file.c_str()) == 0)
    return true;
  unlink(temp.c_str());
  return false;
}

} // namespace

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
  if (IsBlank(Source))
    return false;
  std::string bytes;
  if (hasBOM)
    bytes += ByteOrderMark(encoding);
  bytes += Encode(AhasHead ? std::string(Source) : std::string(kXmlDeclaration) + std::string(Source), encoding);
  int fd = open(FileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    return false;
  const bool ok = WriteAll(fd, bytes);
  return close(fd) == 0 && ok;
}

bool FileToString_Enc(const fs::path& file, std::string& text, TextEncoding encoding)
{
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
    if (doc.load_buffer(whole.data(), whole.size(), options, pugi::encoding_utf8)) {
      std::ostringstream out;
      doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
      return WriteWholeFile(file, out.str());
    }
    return WriteWholeFile(file, whole); // unparsable: kept as it was given
  } catch (...) {
    return false;
  }
}

} // namespace corvane
