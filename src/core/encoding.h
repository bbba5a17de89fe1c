#pragma once
// Text encodings. The suite keeps text as UTF-8 in memory; the ANSI code page of the
// Windows machines that made the tender files is CP936 (GBK), reached through iconv.

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// UTF-8 to CP936. A character CP936 cannot hold, or a byte that is not valid UTF-8,
// becomes '?', as the Windows conversion does; the result is never cut short.
std::string Utf8ToAnsi(std::string_view utf8);

// CP936 to UTF-8, or nullopt when the bytes are not valid CP936.
std::optional<std::string> AnsiToUtf8(std::string_view ansi);

// UTF-8 to UTF-16 little endian bytes (no byte-order mark); invalid UTF-8 becomes U+FFFD.
std::string Utf8ToUtf16Le(std::string_view utf8);

// UTF-16 little endian bytes to UTF-8, or nullopt for an odd length or a broken surrogate.
std::optional<std::string> Utf16LeToUtf8(std::string_view utf16);

// UTF-8 to UTF-16 big endian bytes (no byte-order mark); invalid UTF-8 becomes U+FFFD.
std::string Utf8ToUtf16Be(std::string_view utf8);

// UTF-16 big endian bytes to UTF-8, or nullopt for an odd length or a broken surrogate.
std::optional<std::string> Utf16BeToUtf8(std::string_view utf16);

// True when the bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view bytes);

} // namespace corvane
