/*
 * Looks a kind word up in a small constant table to get its numeric code and, in mode 1, also
 * points the caller's endpoint choice at the matching service.
 */
#include "project/catype.h"

#include <algorithm>
#include <array>
#include <utility>

namespace corvane::project {

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b)
{
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // The length test comes first because std::equal takes its length from `a` and would read past a
  // shorter `b`.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

constexpr std::array<std::pair<std::string_view, std::int32_t>, 7> kKinds{{
    {"hcca_sm2", CaType::Hnca},
    {"szca", CaType::Szca},
    {"bjca", CaType::Bjca},
    {"zzhl", CaType::Zzhl},
    {"nmzzhl", CaType::Zzhl},
    {"sxca", CaType::Sxca},
    {"eqb", CaType::Eqb},
}};

} // namespace

std::int32_t GetCaTypeCode(std::int32_t& code, std::string_view kindWord, std::int32_t mode,
                           MobileEndpointChoice* endpoint)
{
  code = CaType::None;
  for (const auto& [word, value] : kKinds)
    if (EqualsNoCase(kindWord, word)) {
      code = value;
      break;
    }
  // Both words give code 8, so the endpoint must be chosen from the word, not from `code`.
  if (mode == 1 && endpoint) {
    if (EqualsNoCase(kindWord, "zzhl"))
      endpoint->select(MobileEndpointChoice::Endpoint::Zzhl);
    else if (EqualsNoCase(kindWord, "nmzzhl"))
      endpoint->select(MobileEndpointChoice::Endpoint::Nmzzhl);
  }
  return code;
}

} // namespace corvane::project
