/*
 * Builds the opening part of an HTML entry page with its scripts placed inline. The embedded texts
 * are gathered once into a shared constant, and each text is checked before it goes into its
 * block.
 */
#include "core/constfiles.h"

#include <algorithm>
#include <stdexcept>

namespace corvane {

namespace embedded {
// Made from the script files at build time (cmake/EmbedPageScripts.cmake).
std::string_view jquery();
std::string_view jqueryMigrate();
std::string_view fieldCheck();
std::string_view pageLogic();
} // namespace embedded

const EntryPageScripts& EmbeddedEntryPageScripts() {
  // Initialised on the first call, once even when several threads arrive together.
  static const EntryPageScripts scripts = [] {
    EntryPageScripts s;
    s.jquery = std::string(embedded::jquery());
    // Without a line break here, the second script would continue the first one's last line and be
    // lost if that line were a "//" comment.
    if (!s.jquery.empty() && s.jquery.back() != '\n')
      s.jquery += "\n";
    s.jquery += embedded::jqueryMigrate();
    s.fieldCheck = std::string(embedded::fieldCheck());
    s.pageLogic = std::string(embedded::pageLogic());
    return s;
  }();
  return scripts;
}

bool FitsScriptBlock(std::string_view text) {
  std::string lowered(text);
  // Lowers only A to Z, whatever the locale, so the bytes of UTF-8 characters pass unchanged.
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); });
  return lowered.find("</script") == std::string::npos && lowered.find("<!--") == std::string::npos;
}

std::string JSFiles(const EntryPageScripts& scripts) {
  const char* crlf = "\r\n";
  std::string out;
  out += "<html>";
  out += crlf;
  out += "<head>";
  out += crlf;
  out += "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">";
  out += crlf;
  for (const std::string* text : {&scripts.jquery, &scripts.fieldCheck, &scripts.pageLogic}) {
    if (!FitsScriptBlock(*text))
      throw std::invalid_argument("an entry-page script holds \"</script\" or \"<!--\"");
    out += "<script type=\"text/javascript\">";
    out += crlf;
    out += *text;
    out += crlf;
    out += "</script>";
    out += crlf;
  }
  out += "</head>";
  out += crlf;
  out += crlf;
  out += "<body>";
  return out;
}

std::string JSFiles() { return JSFiles(EmbeddedEntryPageScripts()); }

} // namespace corvane
