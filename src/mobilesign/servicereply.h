#pragma once
// Reading the mobile service's replies: HTML-entity decoding, the reply envelope
// {"header":{"returnCode","msg"},"data":{...}} and the rule that a value is taken as its text.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace corvane::mobilesign {

// Replaces character references by their characters: the named ones quot, amp, lt, gt, apos
// and nbsp (U+00A0), and numeric ones (&#NNN; and &#xHH;) as UTF-8. Unknown names, references
// without the closing ";" and code points that are not Unicode scalar values stay as written.
// No URL decoding.
std::string HtmlEntityDecode(std::string_view text);

// A JSON value as text: a string's content, a number's digits, "true"/"false", "null" for null.
// Objects and arrays have no text: nullopt.
std::optional<std::string> JsonText(const nlohmann::json& value);

// The text of member `name` of `object`: empty when the member is missing, nullopt when its
// value is an object or an array.
std::optional<std::string> MemberText(const nlohmann::json& object, const char* name);

enum class ReplyStatus {
  Success,       // header.returnCode is "0" (or the number 0)
  NotAnObject,   // empty, not JSON, or JSON that is not an object
  NoHeader,      // header missing, not an object, or without a text returnCode
  Refused,       // returnCode other than "0"; `msg` holds the service's message
  BadData,       // data present but not an object
};

struct ServiceReply {
  ReplyStatus status = ReplyStatus::NotAnObject;
  std::string returnCode;
  std::string msg;
  std::optional<nlohmann::json> data; // set on success when the reply carries a data object
};

// Judges a decoded reply text (after HtmlEntityDecode). Never throws.
ServiceReply ParseServiceReply(std::string_view decoded);

// For the log: `text` with the value of every "accessToken" member written as "***". When
// `maskData` is set, every value inside the reply's `data` object is written as "***" too
// (keys stay, so the log shows the reply's shape). Text that is not JSON is masked by a scan
// for "accessToken" followed by a quoted value, or, with `maskData`, replaced whole by
// "*** (N bytes)".
std::string RedactForLog(std::string_view text, bool maskData);

// For the log: the JSON text of a reply's `data` object with "accessToken" values as "***"; with
// `maskData` every value is "***".
std::string DataForLog(const nlohmann::json& data, bool maskData);

} // namespace corvane::mobilesign
