/*
 * Builds the labels and indents of section entries, keeps the entries under unique order keys, and
 * reads the PDF password and font from the settings.
 */
#include "platform/pdflib/pdflib.h"

#include "core/formatting.h"
#include "core/settings.h"

namespace corvane::pdflib {

namespace {
constexpr const char* kDefaultOwnerPassword = "hwtp7351@qrmk";
constexpr const char* kDefaultFont = "AR PL UMing CN";
} // namespace

std::string EntryLabel(const SectionEntry& entry)
{
  const bool package = entry.kind == 1;
  // Tested before the package case, so a package at level 0 still gets the Chinese list number.
  if (entry.level == 0)
    return ChineseListNumber(entry.number) + entry.title;
  if (package)
    return std::to_string(entry.orderNumber) + "." + entry.title;
  if (entry.level == 1)
    return ChineseParenNumber(entry.number) + entry.title;
  return std::to_string(entry.number) + "." + entry.title;
}

int EntryIndent(const SectionEntry& entry)
{
  // Level 0 gives -1 and so no blanks, level 1 gives 3, level 2 gives 7; from level 101 (403) the
  // cap of 400 holds. The long long keeps a huge level from overflowing.
  const long long blanks = 4LL * entry.level - 1;
  return blanks > 0 ? static_cast<int>(blanks > 400 ? 400 : blanks) : 0;
}

DuplicateOrderKey::DuplicateOrderKey(std::int32_t key)
    : std::runtime_error("section entry order key " + std::to_string(key) + " is already taken"), key_(key)
{
}

void SectionEntries::insert(SectionEntry entry)
{
  // Copied out first, since the exception needs the key after entry was handed over.
  const std::int32_t key = entry.orderKey;
  if (!entries_.emplace(key, std::move(entry)).second)
    throw DuplicateOrderKey(key);
}

bool SectionEntries::eraseFirstWithId(const std::string& id)
{
  for (auto at = entries_.begin(); at != entries_.end(); ++at) {
    if (at->second.id == id) {
      entries_.erase(at);
      return true;
    }
  }
  return false;
}

std::string PdfOwnerPassword()
{
  std::string password = SettingText("pdf", "owner_password", kDefaultOwnerPassword);
  // A blank setting counts as unset.
  return password.empty() ? std::string(kDefaultOwnerPassword) : password;
}

std::string PdfFontFamily()
{
  std::string font = SettingText("pdf", "font", kDefaultFont);
  return font.empty() ? std::string(kDefaultFont) : font;
}

} // namespace corvane::pdflib
