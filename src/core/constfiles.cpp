#include "core/constfiles.h"

#include <system_error>

namespace corvane {

EntryPageScripts EntryPageScriptsIn(const std::filesystem::path& pagesDir,
                                    const std::filesystem::path& npmDir) {
  EntryPageScripts s;
  s.jquery = npmDir / "node_modules" / "jquery" / "dist" / "jquery.js";
  s.jqueryMigrate = npmDir / "node_modules" / "jquery-migrate" / "dist" / "jquery-migrate.js";
  s.fieldCheck = pagesDir / "fieldcheck.js";
  s.pageLogic = pagesDir / "pagelogic.js";
  return s;
}

EntryPageScripts BuildTreeEntryPageScripts() {
  return EntryPageScriptsIn(CORVANE_PAGES_DIR, CORVANE_NPM_DIR);
}

std::vector<std::filesystem::path> MissingEntryPageScripts(const EntryPageScripts& scripts) {
  std::vector<std::filesystem::path> missing;
  for (const auto* p : {&scripts.jquery, &scripts.jqueryMigrate, &scripts.fieldCheck, &scripts.pageLogic}) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*p, ec))
      missing.push_back(*p);
  }
  return missing;
}

std::string FileUrl(const std::filesystem::path& absolutePath) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : absolutePath.generic_string()) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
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
  for (const auto* p : {&scripts.jquery, &scripts.jqueryMigrate, &scripts.fieldCheck, &scripts.pageLogic}) {
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(*p, ec);
    out += "<script type=\"text/javascript\" src=\"" + FileUrl(ec ? *p : abs) + "\"></script>";
    out += crlf;
  }
  out += "</head>";
  out += crlf;
  out += crlf;
  out += "<body>";
  return out;
}

} // namespace corvane
