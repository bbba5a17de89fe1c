/*
 * Turns an XML tree into the encrypted file a package carries, and such a file back into XML text.
 * Saving runs the declaration and XML through Base64 lines and then encryption; reading undoes the
 * two steps in reverse and returns the text unparsed. The caller supplies the key on both paths
 * and can get it from ManifestKey. The date texts stand apart from this: one comes from a file's
 * timestamp, the other from a replaceable clock whose function is shared between threads under a
 * mutex.
 */
#include "bidcrypto/manifestfile.h"

#include "bidcrypto/fileio_p.h"
#include "bidcrypto/ossl_p.h"
#include "core/settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <system_error>

namespace corvane::bidcrypto {

namespace fs = std::filesystem;

namespace {

std::mutex clockMutex;
std::function<std::chrono::system_clock::time_point()> clockSeam;

std::chrono::system_clock::time_point Now()
{
  std::lock_guard<std::mutex> lock(clockMutex);
  // The clock function runs while the lock is held, so it must not call SetClockForTesting or
  // DateTimeStampText itself: the mutex is not recursive.
  return clockSeam ? clockSeam() : std::chrono::system_clock::now();
}

std::tm LocalTime(std::time_t t)
{
  std::tm local{};
  // localtime_r fills the caller's own struct, where localtime would return a buffer shared
  // between threads.
  if (::localtime_r(&t, &local) == nullptr)
    throw std::system_error(EOVERFLOW, std::generic_category(), "localtime_r");
  return local;
}

int Base64Value(char c)
{
  if (c >= 'A' && c <= 'Z')
    return c - 'A';
  if (c >= 'a' && c <= 'z')
    return c - 'a' + 26;
  if (c >= '0' && c <= '9')
    return c - '0' + 52;
  if (c == '+')
    return 62;
  if (c == '/')
    return 63;
  return -1;
}

} // namespace

Key ManifestKey()
{
  const std::string text = SettingText(kManifestKeySection, kManifestKeyName, kDefaultManifestKey);
  try {
    return HexToKey(text.empty() ? kDefaultManifestKey : text);
  } catch (const KeyTextError&) {
    throw SettingError("the setting [" + std::string(kManifestKeySection) + "] " + std::string(kManifestKeyName) +
                       " is not 32 hexadecimal digits");
  }
}

std::string PackageXmlText(const model::Node& root) { return std::string(model::kXmlDeclaration) + root.Xml(); }

std::string Base64Lines(const std::string& bytes)
{
  const std::string flat = ossl::Base64(bytes);
  std::string out;
  // Two bytes for each full line's CR LF and two for a shorter last line: 100 characters become
  // lines of 76 and 24, 104 bytes in all.
  out.reserve(flat.size() + flat.size() / 76 * 2 + 2);
  for (std::size_t at = 0; at < flat.size(); at += 76) {
    out.append(flat, at, 76);
    out += "\r\n";
  }
  return out;
}

// Each character shifts six bits into `group`, and every fourth one releases up to three bytes.
// "TWE=" gives 19, 22, 4 and a zero for the padding, so the group is 0x4D6100; one "=" drops the
// last byte, leaving "Ma".
std::string DecodeBase64Lines(std::string_view text)
{
  std::string out;
  std::uint32_t group = 0;
  int filled = 0, padding = 0;
  for (char c : text) {
    if (c == '\r' || c == '\n')
      continue;
    if (c == '=') {
      // One byte needs at least two characters, so "=" can only be third or fourth in a group.
      if (filled < 2)
        throw std::invalid_argument("Base64: padding out of place");
      ++padding;
      group <<= 6;
      ++filled;
    } else {
      const int v = Base64Value(c);
      if (v < 0)
        throw std::invalid_argument("Base64: a character outside the alphabet");
      if (padding > 0)
        throw std::invalid_argument("Base64: text after the padding");
      group = (group << 6) | static_cast<std::uint32_t>(v);
      ++filled;
    }
    if (filled == 4) {
      out.push_back(static_cast<char>((group >> 16) & 0xFF));
      if (padding < 2)
        out.push_back(static_cast<char>((group >> 8) & 0xFF));
      if (padding < 1)
        out.push_back(static_cast<char>(group & 0xFF));
      group = 0;
      filled = 0;
      // The count stays above zero after a padded group: a further letter then fails the padding
      // check, and a further "=" fails because `filled` is 0 again. CR and LF are still skipped.
      if (padding > 0)
        padding = 3; // nothing may follow a padded group
    }
  }
  if (filled != 0)
    throw std::invalid_argument("Base64: a group is incomplete");
  return out;
}

void SaveEncryptedXml(const model::Node& root, const fs::path& encFile, const Key& manifestKey)
{
  std::string lines = Base64Lines(PackageXmlText(root));
  detail::EncryptBytesToFile(lines, encFile, manifestKey);
  ossl::Wipe(lines.data(), lines.size());
}

std::string ReadEncryptedXml(const fs::path& encFile, const Key& manifestKey)
{
  std::string lines = detail::DecryptFileToBytes(encFile, manifestKey);
  std::string xml = DecodeBase64Lines(lines);
  ossl::Wipe(lines.data(), lines.size());
  return xml;
}

std::string FileDateText(const fs::path& file)
{
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0)
    throw std::system_error(errno, std::generic_category(), "cannot read the date of \"" + file.string() + "\"");
  const std::tm t = LocalTime(st.st_mtim.tv_sec);
  char text[40];
  // tm_year counts from 1900 and tm_mon from 0. The division turns nanoseconds into whole
  // milliseconds, cutting off the rest: 45678901 prints as 045.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d:%03d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(st.st_mtim.tv_nsec / 1000000));
  return text;
}

std::string DateTimeStampText()
{
  const std::tm t = LocalTime(std::chrono::system_clock::to_time_t(Now()));
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                t.tm_min, t.tm_sec);
  return text;
}

void SetClockForTesting(std::function<std::chrono::system_clock::time_point()> clock)
{
  // Now() takes the same lock, so no thread calls the function while it is being replaced.
  std::lock_guard<std::mutex> lock(clockMutex);
  clockSeam = std::move(clock);
}

} // namespace corvane::bidcrypto
