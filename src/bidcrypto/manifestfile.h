#pragma once
// The package's XML files (manifest, digest) as they travel: the declaration directly
// followed by the root's XML, Base64 in lines of 76 characters each ended by CR LF (the last
// one too), encrypted with the manifest key in the file format of bidencdec.h. The plain text
// is never written to disk. Also the manifest key itself and the dates the documents carry.

#include "model/xmlbind.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "bidcrypto/bidencdec.h"

namespace corvane::bidcrypto {

// The manifest key's setting: [package] manifest_key, 32 hexadecimal digits.
inline constexpr std::string_view kManifestKeySection = "package";
inline constexpr std::string_view kManifestKeyName = "manifest_key";
inline constexpr std::string_view kDefaultManifestKey = "3C5D0F6E8B2A4D17E9F05C3B6A1D8E42";

// A setting whose value cannot be used; what() names the setting, never its value.
class SettingError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The manifest key, read afresh from the settings file; the default when the setting is
// missing or empty; SettingError when it is not 32 hexadecimal digits. Never logged.
Key ManifestKey();

// The text the file carries before its Base64 wrapping: the declaration and the root's XML.
std::string PackageXmlText(const model::Node& root);
// The Base64 lines of `bytes` (76 characters, each line ended by CR LF).
std::string Base64Lines(const std::string& bytes);
// The bytes of Base64 text broken into lines of any length by CR and LF; std::invalid_argument
// for any other character or a malformed group.
std::string DecodeBase64Lines(std::string_view text);

// Writes `root` to `encFile` ("bidinfo.enc", "BinMDigest.xml.enc") as the package carries it,
// whole or not at all (std::system_error, CryptoError).
void SaveEncryptedXml(const model::Node& root, const std::filesystem::path& encFile, const Key& manifestKey);
// The XML text of such a file (std::system_error, BrindleException for a file that does not
// decrypt, std::invalid_argument for text that is not Base64).
std::string ReadEncryptedXml(const std::filesystem::path& encFile, const Key& manifestKey);

// The file's last write as local time, "yyyy-mm-dd HH:nn:ss:zzz" (std::system_error).
std::string FileDateText(const std::filesystem::path& file);
// The clock's time as local time, "yyyymmddhhnnss".
std::string DateTimeStampText();
// Replaces the clock DateTimeStampText reads; an empty function goes back to the system's.
void SetClockForTesting(std::function<std::chrono::system_clock::time_point()> clock);

} // namespace corvane::bidcrypto
