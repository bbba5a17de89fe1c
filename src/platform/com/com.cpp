/*
 * Keeps the module's two atomic counts and turns result codes and identifiers into text and back.
 * The header's RefCount moves the object count, and CanUnloadNow answers S_OK only while both
 * counts read 0. GuidText's output is accepted by ParseGuid and gives the same Guid back.
 */
#include "platform/com/com.h"

#include <cstdio>

namespace corvane::com {

namespace {
std::atomic<long> objects{0};
std::atomic<long> locks{0};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
} // namespace

void ObjectCreated() { objects.fetch_add(1); }
void ObjectDestroyed() { objects.fetch_sub(1); }
void LockModule() { locks.fetch_add(1); }
void UnlockModule() { locks.fetch_sub(1); }
long ObjectCount() { return objects.load(); }
long LockCount() { return locks.load(); }

std::string HResultText(HRESULT hr) {
  // "0x" and eight digits take 11 bytes with the terminator; E_FAIL, negative as a signed number,
  // prints as 0x80004005.
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

std::optional<Guid> ParseGuid(std::string_view text) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return std::nullopt;
  std::uint8_t bytes[16];
  std::size_t n = 0;
  for (std::size_t i = 1; i < 37;) {
    // The dashes of the 38-character form. Each group between them has an even length, so a digit
    // pair never straddles a dash, and the last pair sits at 35 and 36, before the brace.
    if (i == 9 || i == 14 || i == 19 || i == 24) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    const int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes[n++] = static_cast<std::uint8_t>(hi * 16 + lo);
    i += 2;
  }
  Guid g;
  // The first digits are the most significant on any host: "00000001" gives 1.
  g.data1 = static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
            static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
  g.data2 = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
  g.data3 = static_cast<std::uint16_t>(bytes[6] << 8 | bytes[7]);
  for (int i = 0; i < 8; ++i) g.data4[i] = bytes[8 + i];
  return g;
}

std::string GuidText(const Guid& g) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.data1,
                g.data2, g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4],
                g.data4[5], g.data4[6], g.data4[7]);
  return text;
}

} // namespace corvane::com
