#pragma once
// The one integer reader of the suite. Model integers and every "read as integer with a
// default" rule go through it, so that "12abc", "0x10" or "99999999999" never become a
// number by accident.

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane {

// Reads a 32-bit signed decimal integer: blanks (space, tab, CR, LF) around it are allowed,
// then an optional '+' or '-', then one or more ASCII digits and nothing else.
// Returns nullopt for an empty or blank text, any other character, or a value outside
// [-2147483648, 2147483647].
std::optional<std::int32_t> ParseStrictInt(std::string_view text);

// ParseStrictInt, or `fallback` when the text is not such an integer.
std::int32_t StrToIntDef(std::string_view text, std::int32_t fallback);

} // namespace corvane
