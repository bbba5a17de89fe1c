#include "core/encoding.h"

#include <cerrno>
#include <iconv.h>
#include <stdexcept>
#include <utility>

namespace corvane {

namespace {

constexpr const char* kAnsiCodePage = "CP936";

// One converter per call: iconv descriptors carry shift state and must not be shared
// between threads.
class Converter {
public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from))
  {
    if (cd_ == reinterpret_cast<iconv_t>(-1))
      throw std::runtime_error(std::string("iconv_open failed for ") + from + " -> " + to);
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts as much as it can; stops at the first invalid or unmappable sequence and
  // leaves `in` there. Returns the errno that stopped it (0 when all input was used).
  int convert(std::string_view& in, std::string& out)
  {
    char buffer[4096];
    while (!in.empty()) {
      char* src = const_cast<char*>(in.data());
      size_t srcLeft = in.size();
      char* dst = buffer;
      size_t dstLeft = sizeof buffer;
      size_t rc = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
      int err = rc == static_cast<size_t>(-1) ? errno : 0;
      out.append(buffer, static_cast<size_t>(dst - buffer));
      in.remove_prefix(in.size() - srcLeft);
      if (err == E2BIG)
        continue;
      if (err != 0)
        return err;
    }
    return 0;
  }

private:
  iconv_t cd_;
};

// Length of the UTF-8 sequence that starts at `s`, or 1 for a byte that starts none.
size_t Utf8SequenceLength(std::string_view s)
{
  const auto b = static_cast<unsigned char>(s[0]);
  size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
  if (n > s.size())
    return 1;
  for (size_t i = 1; i < n; ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
      return 1;
  return n;
}

} // namespace

std::string Utf8ToAnsi(std::string_view utf8)
{
  Converter cv(kAnsiCodePage, "UTF-8");
  std::string out;
  out.reserve(utf8.size());
  for (int err; (err = cv.convert(utf8, out)) != 0 && !utf8.empty();) {
    out.push_back('?');
    if (err == EINVAL) // a sequence cut short by the end of the text
      break;
    utf8.remove_prefix(Utf8SequenceLength(utf8));
  }
  return out;
}

std::optional<std::string> AnsiToUtf8(std::string_view ansi)
{
  Converter cv("UTF-8", kAnsiCodePage);
  std::string out;
  out.reserve(ansi.size() + ansi.size() / 2);
  if (cv.convert(ansi, out) != 0)
    return std::nullopt;
  return out;
}

std::string Utf8ToUtf16Le(std::string_view utf8)
{
  Converter cv("UTF-16LE", "UTF-8");
  std::string out;
  for (int err; (err = cv.convert(utf8, out)) != 0 && !utf8.empty();) {
    out.append("\xFD\xFF", 2);
    if (err == EINVAL)
      break;
    utf8.remove_prefix(Utf8SequenceLength(utf8));
  }
  return out;
}

std::optional<std::string> Utf16LeToUtf8(std::string_view utf16)
{
  if (utf16.size() % 2 != 0)
    return std::nullopt;
  Converter cv("UTF-8", "UTF-16LE");
  std::string out;
  if (cv.convert(utf16, out) != 0)
    return std::nullopt;
  return out;
}

namespace {
// Turns UTF-16 of one byte order into the other; an odd last byte stays where it is.
std::string SwapUtf16Bytes(std::string_view in)
{
  std::string out(in);
  for (size_t i = 0; i + 1 < out.size(); i += 2)
    std::swap(out[i], out[i + 1]);
  return out;
}
} // namespace

std::string Utf8ToUtf16Be(std::string_view utf8) { return SwapUtf16Bytes(Utf8ToUtf16Le(utf8)); }

std::optional<std::string> Utf16BeToUtf8(std::string_view utf16)
{
  if (utf16.size() % 2 != 0)
    return std::nullopt;
  return Utf16LeToUtf8(SwapUtf16Bytes(utf16));
}

bool IsValidUtf8(std::string_view bytes)
{
  Converter cv("UTF-8", "UTF-8");
  std::string out;
  return cv.convert(bytes, out) == 0;
}

} // namespace corvane
