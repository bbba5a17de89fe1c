/*
 * Turns the raw text of a service reply into a judged ServiceReply and makes masked copies of
 * replies for the log. Entity decoding comes first, because ParseServiceReply expects plain JSON;
 * it then checks the envelope from the outside in and stops at the first level that fails. The log
 * functions work on their own copies, so masking does not reach the data that callers go on using.
 */
#include "mobilesign/servicereply.h"

#include <cstdint>

namespace corvane::mobilesign {

namespace {

// Expects a Unicode scalar value and does not check it; NumericReference and the named table
// supply only such values. U+00A0 takes the two-byte branch: 0xC0 | 2 gives C2, and 0x80 | 0x20
// gives A0.
void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// The code point of a numeric reference body ("#65", "#x41"), or nullopt.
std::optional<std::uint32_t> NumericReference(std::string_view body) {
  if (body.size() < 2 || body[0] != '#')
    return std::nullopt;
  bool hex = body[1] == 'x' || body[1] == 'X';
  std::string_view digits = body.substr(hex ? 2 : 1);
  // Eight digits at most keep the sum within 32 bits: FFFFFFFF just fits, so the range test below
  // sees the true value and not a wrapped one. Leading zeros count towards the eight.
  if (digits.empty() || digits.size() > 8)
    return std::nullopt;
  std::uint32_t cp = 0;
  for (char c : digits) {
    int d = hex ? HexDigit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
    if (d < 0)
      return std::nullopt;
    cp = cp * (hex ? 16u : 10u) + static_cast<std::uint32_t>(d);
  }
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return std::nullopt;
  return cp;
}

void MaskTokens(nlohmann::json& value) {
  if (value.is_object()) {
    for (auto& [key, member] : value.items()) {
      // The value is replaced whatever its type, so an object or array under this key is hidden as
      // a whole.
      if (key == "accessToken")
        member = "***";
      else
        MaskTokens(member);
    }
  } else if (value.is_array()) {
    for (auto& member : value)
      MaskTokens(member);
  }
}

void MaskAll(nlohmann::json& value) {
  if (value.is_object() || value.is_array()) {
    for (auto& member : value)
      MaskAll(member);
  } else {
    value = "***";
  }
}

} // namespace

std::string HtmlEntityDecode(std::string_view text) {
  static const struct {
    std::string_view name;
    std::uint32_t cp;
  } named[] = {{"quot", '"'}, {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"apos", '\''}, {"nbsp", 0xA0}};
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '&') {
      std::size_t semi = text.find(';', i + 1);
      // The limit allows a body of 11 characters, enough for "#x" and eight digits, and keeps a
      // stray "&" from pairing with a distant semicolon.
      if (semi != std::string_view::npos && semi - i <= 12) {
        std::string_view body = text.substr(i + 1, semi - i - 1);
        std::optional<std::uint32_t> cp = NumericReference(body);
        if (!cp) {
          for (const auto& n : named)
            if (n.name == body)
              cp = n.cp;
        }
        if (cp) {
          AppendUtf8(out, *cp);
          // Continues behind the reference without reading the output again, so "&amp;lt;" becomes
          // "&lt;" and not "<".
          i = semi + 1;
          continue;
        }
      }
    }
    // Only one character is copied, so a reference right after a stray "&" is still found: "&&lt;"
    // gives "&<".
    out += text[i++];
  }
  return out;
}

std::optional<std::string> JsonText(const nlohmann::json& value) {
  if (value.is_string())
    return value.get<std::string>();
  if (value.is_object() || value.is_array())
    return std::nullopt;
  // The number 0 becomes "0", which is why a numeric returnCode passes the same comparison as a
  // string.
  return value.dump(); // numbers, true/false, null
}

std::optional<std::string> MemberText(const nlohmann::json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end())
    return std::string();
  return JsonText(*it);
}

ServiceReply ParseServiceReply(std::string_view decoded) {
  ServiceReply reply;
  // With exceptions off, malformed or empty text gives a discarded value, which the next test
  // turns into NotAnObject.
  nlohmann::json root = nlohmann::json::parse(decoded, nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded() || !root.is_object())
    return reply; // NotAnObject
  auto header = root.find("header");
  if (header == root.end() || !header->is_object() || !header->contains("returnCode")) {
    reply.status = ReplyStatus::NoHeader;
    return reply;
  }
  std::optional<std::string> code = JsonText(header->at("returnCode"));
  if (!code) {
    reply.status = ReplyStatus::NoHeader;
    return reply;
  }
  reply.returnCode = *code;
  // A msg that is an object or array reads as empty and does not change how the reply is judged.
  reply.msg = MemberText(*header, "msg").value_or(std::string());
  if (reply.returnCode != "0") {
    reply.status = ReplyStatus::Refused;
    return reply;
  }
  auto data = root.find("data");
  if (data != root.end()) {
    // A missing data member is still a success with no data, but an explicit null is not an object
    // and gives BadData.
    if (!data->is_object()) {
      reply.status = ReplyStatus::BadData;
      return reply;
    }
    reply.data = *data;
  }
  reply.status = ReplyStatus::Success;
  return reply;
}

std::string RedactForLog(std::string_view text, bool maskData) {
  nlohmann::json root = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!root.is_discarded()) {
    MaskTokens(root);
    // Only the top-level data member is masked whole; the header's code and message stay readable.
    if (maskData && root.is_object() && root.contains("data"))
      MaskAll(root["data"]);
    return root.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  // Not JSON (cut short, or an error page). A login reply's typed data could stand anywhere in it.
  if (maskData)
    return "*** (" + std::to_string(text.size()) + " bytes)";
  // Otherwise hide any quoted value that follows an accessToken key.
  std::string out(text);
  const std::string key = "accessToken";
  std::size_t pos = 0;
  while ((pos = out.find(key, pos)) != std::string::npos) {
    std::size_t colon = out.find(':', pos + key.size());
    std::size_t open = colon == std::string::npos ? colon : out.find('"', colon + 1);
    if (open == std::string::npos)
      break;
    std::size_t close = out.find('"', open + 1);
    // In text cut off inside the value there is no closing quote, so everything up to the end is
    // hidden.
    if (close == std::string::npos)
      close = out.size();
    out.replace(open + 1, close - open - 1, "***");
    // The three stars fill open + 1 to open + 3, so the search resumes at the closing quote or the
    // end of the text, past the key just handled.
    pos = open + 4;
  }
  return out;
}

} // namespace corvane::mobilesign

namespace corvane::mobilesign {

std::string DataForLog(const nlohmann::json& data, bool maskData) {
  nlohmann::json copy = data;
  if (maskData)
    MaskAll(copy);
  else
    MaskTokens(copy);
  // The default error handler would throw on a string that is not valid UTF-8; replace writes
  // U+FFFD instead, so logging does not fail on it.
  return copy.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace corvane::mobilesign
