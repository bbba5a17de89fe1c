/*
 * Collects the facts that tell one machine from another (processor, disks, addresses, system,
 * GUIDs) as plain texts, and ReadMachineIdentity gathers them into one record. Each reader takes a
 * MachineSources: its root is put in front of system paths, and callbacks set in it replace the
 * processor, adapter and host address reads. Raw readers come first, then formatters turn their
 * results into the final text. Failures are reported in the text itself: empty text for processor,
 * disks and public address, kZeroGuid for a missing GUID source, and kFailedGuid for one that
 * could not be read or used.
 */
#include "core/machineid.h"

#include "core/log4me.h"
#include "core/settings.h"

// Must stand before the include: pcre2.h uses it to map names such as pcre2_compile to the 8-bit
// library functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <system_error>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netpacket/packet.h>
#include <pthread.h>
#include <sched.h>
#include <sys/random.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define CORVANE_HAVE_CPUID 1
#endif

namespace fs = std::filesystem;

namespace corvane {

namespace {

// --- small text helpers ---

std::string Trim(std::string_view s)
{
  const char* blanks = " \t\r\n\v\f";
  const auto b = s.find_first_not_of(blanks);
  // Without this check a text of blanks alone would reach substr with npos as its start, which
  // throws.
  if (b == std::string_view::npos)
    return {};
  const auto e = s.find_last_not_of(blanks);
  return std::string(s.substr(b, e - b + 1));
}

// Empty parts keep their place, so positions still match the source list: "a", "" and "b" joined
// with ";" give "a;;b".
std::string Join(const std::vector<std::string>& parts, std::string_view sep)
{
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i)
      out += sep;
    out += parts[i];
  }
  return out;
}

// Hex pairs of `bytes`, separated by `sep` unless it is '\0'.
std::string HexBytes(const std::vector<unsigned char>& bytes, bool upper, char sep)
{
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i && sep)
      out += sep;
    // High half first and always two digits, so byte 0x0a becomes "0a" and the length of the
    // result is predictable.
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 0x0f];
  }
  return out;
}

bool IsHexDigit(char c)
{
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A blank counts as 0 because DecodeDiskSerial admits blanks among hex digits. Other characters
// must have passed IsHexDigit, since whatever is left over is taken as 'A' to 'F'.
int HexValue(char c)
{
  if (c == ' ')
    return 0;
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return c - 'A' + 10;
}

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// How a small system file read went.
enum class FileRead { Missing, Failed, Ok };

// `out` holds text only after Ok and is empty otherwise. A file longer than `limit` is cut to its
// first `limit` bytes and still counts as Ok.
FileRead ReadSmallFile(const fs::path& file, std::string& out, std::size_t limit = 64 * 1024)
{
  out.clear();
  std::error_code ec;
  const auto st = fs::status(file, ec);
  // A path that does not exist can also set `ec`, so that one error is sorted out as Missing.
  // Others, such as a denied folder, are Failed. The GUID readers answer differently for the two.
  if (ec || !fs::exists(st))
    return (ec && ec != std::errc::no_such_file_or_directory) ? FileRead::Failed
                                                                : FileRead::Missing;
  if (!fs::is_regular_file(st))
    return FileRead::Failed;
  std::ifstream in(file, std::ios::binary);
  if (!in)
    return FileRead::Failed;
  // Files in /proc and /sys do not report their true length, so the read asks for `limit` bytes
  // and gcount tells how many came. Hitting the end early sets the stream's fail bit, which is why
  // only bad() is a failure here.
  std::string buf(limit, '\0');
  in.read(buf.data(), static_cast<std::streamsize>(limit));
  if (in.bad())
    return FileRead::Failed;
  buf.resize(static_cast<std::size_t>(in.gcount()));
  out = std::move(buf);
  return FileRead::Ok;
}

// Joins an absolute system path under the sources' root ("/sys/block" under "/tmp/x").
fs::path Under(const MachineSources& sources, std::string_view absolute)
{
  // The leading "/" has to go: appending an absolute path with operator/ would discard the root.
  return sources.root / fs::path(absolute).relative_path();
}

// --- processor ---

#ifdef CORVANE_HAVE_CPUID
std::optional<CpuReading> ReadCpuByCpuid()
{
  CpuReading r;
  // Counts the processors online now, so the number can change when one is switched off. sysconf
  // gives -1 on failure, which the next check catches.
  r.count = sysconf(_SC_NPROCESSORS_ONLN);
  if (r.count < 1)
    return std::nullopt;

  // EBX of leaf 1 carries the APIC id of the processor that runs the instruction, so the
  // read is pinned to the first processor we may run on, as the reading always was.
  pthread_t self = pthread_self();
  cpu_set_t saved;
  CPU_ZERO(&saved);
  bool pinned = false;
  // If the current mask cannot be read or narrowed, the reading still goes ahead unpinned.
  if (pthread_getaffinity_np(self, sizeof saved, &saved) == 0) {
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &saved)) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        // Only the first permitted processor is tried: with a mask of 2 and 3, the thread is held
        // on 2.
        pinned = pthread_setaffinity_np(self, sizeof one, &one) == 0;
        break;
      }
    }
  }
  unsigned a0 = 0, b0 = 0, c0 = 0, d0 = 0, a1 = 0, b1 = 0, c1 = 0, d1 = 0;
  // __get_cpuid returns 0 when the processor does not offer the leaf, so both leaves must succeed
  // before their registers are used.
  const bool ok = __get_cpuid(0, &a0, &b0, &c0, &d0) && __get_cpuid(1, &a1, &b1, &c1, &d1);
  // Restored before `ok` is looked at, so that a failed read does not leave the caller's thread
  // tied to one processor.
  if (pinned)
    pthread_setaffinity_np(self, sizeof saved, &saved);
  if (!ok)
    return std::nullopt;

  // The vendor text lies in EBX, EDX, ECX in that order, lowest byte first: "Genu", "ineI", "ntel"
  // make "GenuineIntel". The thirteenth byte stays 0 and ends the string.
  char vendor[13] = {};
  for (int i = 0; i < 4; ++i) {
    vendor[i] = static_cast<char>((b0 >> (8 * i)) & 0xff);
    vendor[4 + i] = static_cast<char>((d0 >> (8 * i)) & 0xff);
    vendor[8 + i] = static_cast<char>((c0 >> (8 * i)) & 0xff);
  }
  r.vendor = vendor;
  // Four groups of 8 digits, 3 hyphens and the closing NUL need 36 bytes.
  char info[40];
  std::snprintf(info, sizeof info, "%08x-%08x-%08x-%08x", a1, b1, c1, d1);
  r.infoText = info;
  // Processor serial numbers are switched off on every processor made since 2000 and are
  // not read: every group is "0000".
  r.idText = "0000-0000-0000-0000-0000-0000";
  return r;
}
#endif

// A callback's answer is final: when it returns nullopt, the real processor is not asked instead.
std::optional<CpuReading> ReadCpu(const MachineSources& sources)
{
  if (sources.readCpu)
    return sources.readCpu();
#ifdef CORVANE_HAVE_CPUID
  return ReadCpuByCpuid();
#else
  return std::nullopt;
#endif
}

// --- disks ---

// The unit serial number page (0x80) as sysfs gives it: 4 header bytes, then the serial.
std::string SerialFromVpdPage80(const std::string& page)
{
  if (page.size() < 4 || static_cast<unsigned char>(page[1]) != 0x80)
    return {};
  // The length is big-endian in bytes 2 and 3: 0x00 0x14 means 20 characters. The casts stop a
  // byte of 0x80 or more from turning negative, and min keeps the cut within the bytes actually
  // read.
  const std::size_t len = (static_cast<std::size_t>(static_cast<unsigned char>(page[2])) << 8) |
                          static_cast<unsigned char>(page[3]);
  return page.substr(4, std::min(len, page.size() - 4));
}

// The block device's "dev" file holds its major and minor number, and udev names its record after
// them: "8:0" leads to /run/udev/data/b8:0. The result is empty if either file is unreadable or
// the record has no short serial.
std::string UdevSerial(const MachineSources& sources, const fs::path& blockDir)
{
  std::string dev;
  if (ReadSmallFile(blockDir / "dev", dev) != FileRead::Ok)
    return {};
  std::string data;
  if (ReadSmallFile(Under(sources, "/run/udev/data") / ("b" + Trim(dev)), data) != FileRead::Ok)
    return {};
  std::istringstream lines(data);
  const std::string key = "E:ID_SERIAL_SHORT=";
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(key, 0) == 0)
      return line.substr(key.size());
  }
  return {};
}

// Tries the sources in a fixed order and returns the first that is not blank. Surrounding blanks
// are left on, because DecodeDiskSerial works on pairs of characters and a dropped leading blank
// would shift every pair.
std::string RawDriveSerial(const MachineSources& sources, const fs::path& blockDir)
{
  std::string text;
  for (const char* file : {"device/serial", "serial"}) {
    if (ReadSmallFile(blockDir / file, text) == FileRead::Ok) {
      // sysfs ends its values with a line feed; the serial itself may hold blanks.
      while (!text.empty() && (text.back() == '\n' || text.back() == '\0'))
        text.pop_back();
      if (!Trim(text).empty())
        return text;
    }
  }
  text = UdevSerial(sources, blockDir);
  if (!Trim(text).empty())
    return text;
  if (ReadSmallFile(blockDir / "device/vpd_pg80", text) == FileRead::Ok)
    return SerialFromVpdPage80(text);
  return {};
}

bool IsPhysicalDrive(const fs::path& blockDir)
{
  const std::string name = blockDir.filename().string();
  // Optical and floppy drives have hardware behind them but are not disks.
  if (name.rfind("sr", 0) == 0 || name.rfind("fd", 0) == 0)
    return false;
  // loop, ram, zram, dm-, md and nbd devices have no device link: they are not drives.
  std::error_code ec;
  // The error_code overload makes an unreadable entry count as no drive instead of throwing.
  return fs::exists(blockDir / "device", ec);
}

// --- adapters ---

std::optional<std::vector<NetAdapter>> ListAdaptersByGetifaddrs()
{
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0)
    return std::nullopt;
  std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owner(list, freeifaddrs);
  // getifaddrs returns a separate entry for each address of an interface, so entries are merged by
  // name into one NetAdapter.
  std::map<std::string, NetAdapter> byName;
  for (ifaddrs* it = list; it; it = it->ifa_next) {
    if (!it->ifa_name || (it->ifa_flags & IFF_LOOPBACK))
      continue;
    NetAdapter& a = byName[it->ifa_name];
    a.name = it->ifa_name;
    if (!it->ifa_addr)
      continue;
    if (it->ifa_addr->sa_family == AF_PACKET) {
      sockaddr_ll ll;
      std::memcpy(&ll, it->ifa_addr, sizeof ll);
      a.index = static_cast<unsigned>(ll.sll_ifindex);
      // sll_addr has room for 8 bytes, while sll_halen can name a longer address, as InfiniBand's
      // 20. The cap keeps the copy inside the array.
      const std::size_t n = std::min<std::size_t>(ll.sll_halen, sizeof ll.sll_addr);
      a.hardwareAddress.assign(ll.sll_addr, ll.sll_addr + n);
    } else if (it->ifa_addr->sa_family == AF_INET) {
      sockaddr_in in;
      std::memcpy(&in, it->ifa_addr, sizeof in);
      char text[INET_ADDRSTRLEN] = {};
      if (inet_ntop(AF_INET, &in.sin_addr, text, sizeof text))
        a.ipv4.emplace_back(text);
    }
  }
  std::vector<NetAdapter> adapters;
  for (auto& [name, a] : byName) {
    // Index 0 means no AF_PACKET entry was seen for this name, so the kernel is asked for it
    // directly.
    if (a.index == 0)
      a.index = if_nametoindex(name.c_str());
    adapters.push_back(std::move(a));
  }
  // The map yields name order; the lists are meant to follow the interface index. Adapters with
  // equal indexes stay in name order.
  std::stable_sort(adapters.begin(), adapters.end(),
                   [](const NetAdapter& x, const NetAdapter& y) { return x.index < y.index; });
  return adapters;
}

// nullopt is what sends GetLocalIPList and GetMacList to their fallbacks.
std::optional<std::vector<NetAdapter>> ListAdapters(const MachineSources& sources)
{
  auto adapters = sources.listAdapters ? sources.listAdapters() : ListAdaptersByGetifaddrs();
  if (adapters && adapters->empty())
    return std::nullopt; // an empty list is a failed read, as it always was
  return adapters;
}

TIPList HostAddressesByName()
{
  char host[256] = {};
  // One byte is held back because a name that is cut short may come without its closing NUL; the
  // zeroed last byte then ends it.
  if (gethostname(host, sizeof host - 1) != 0)
    return {};
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // With no socket type given, getaddrinfo would return the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0)
    return {};
  std::unique_ptr<addrinfo, void (*)(addrinfo*)> owner(found, freeaddrinfo);
  TIPList out;
  for (addrinfo* it = found; it; it = it->ai_next) {
    if (!it->ai_addr || it->ai_family != AF_INET)
      continue;
    sockaddr_in in;
    std::memcpy(&in, it->ai_addr, sizeof in);
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &in.sin_addr, text, sizeof text))
      out.emplace_back(text);
  }
  return out;
}

// The neighbour table: "IP address  HW type  Flags  HW address  Mask  Device".
std::map<std::string, std::vector<unsigned char>> ReadNeighbours(const MachineSources& sources)
{
  std::map<std::string, std::vector<unsigned char>> out;
  std::string text;
  if (ReadSmallFile(Under(sources, "/proc/net/arp"), text, 1 << 20) != FileRead::Ok)
    return out;
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line); // heading
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string ip, type, flags, hw;
    // A line with fewer than four fields cannot hold a hardware address and is skipped.
    if (!(fields >> ip >> type >> flags >> hw))
      continue;
    std::vector<unsigned char> bytes;
    unsigned v[6];
    // All six groups must convert, or the line is left out. If an IP address is listed for several
    // devices, emplace keeps the first.
    if (std::sscanf(hw.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x", &v[0], &v[1], &v[2], &v[3], &v[4],
                    &v[5]) == 6) {
      for (unsigned b : v)
        bytes.push_back(static_cast<unsigned char>(b));
      out.emplace(ip, std::move(bytes));
    }
  }
  return out;
}

// --- GUIDs ---

bool IsHex32(const std::string& s)
{
  return s.size() == 32 && std::all_of(s.begin(), s.end(), IsHexDigit);
}

std::string Lower(std::string s)
{
  for (char& c : s)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string Upper(std::string s)
{
  for (char& c : s)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Groups of 8, 4, 4, 4 and 12 digits. The caller must pass 32 characters: substr throws if a start
// lies beyond the end.
std::string Hyphenate(const std::string& hex32)
{
  return hex32.substr(0, 8) + "-" + hex32.substr(8, 4) + "-" + hex32.substr(12, 4) + "-" +
         hex32.substr(16, 4) + "-" + hex32.substr(20, 12);
}

// Accepts either letter case but no braces: 32 hex digits plus hyphens at positions 8, 13, 18 and
// 23 make the 36 characters.
bool IsGuidText(const std::string& s)
{
  if (s.size() != 36)
    return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !IsHexDigit(s[i]))
      return false;
  }
  return true;
}

std::optional<std::string> NewGuidLower()
{
  unsigned char b[16];
  std::size_t got = 0;
  // getrandom may be interrupted by a signal or return fewer bytes than asked, so the loop goes on
  // until all 16 are filled.
  while (got < sizeof b) {
    const ssize_t n = getrandom(b + got, sizeof b - got, 0);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return std::nullopt;
    }
    got += static_cast<std::size_t>(n);
  }
  // Only the marked bits change: 0xa7 in byte 6 becomes 0x47, and 0x3c in byte 8 becomes 0xbc.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40); // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80); // RFC 4122 variant
  return Hyphenate(HexBytes(std::vector<unsigned char>(b, b + 16), false, '\0'));
}

// A folder given in the sources is used exactly as it is, with no "corvane" added. Relative values
// in the environment are passed over, since the file's place would then depend on the working
// directory. An empty path means there is nowhere to keep the GUID.
fs::path UserConfigDir(const MachineSources& sources)
{
  if (!sources.userConfigDir.empty())
    return sources.userConfigDir;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
    return fs::path(xdg) / "corvane";
  if (const char* home = std::getenv("HOME"); home && *home == '/')
    return fs::path(home) / ".config" / "corvane";
  return {};
}

// The GUID kept for this user when the system has an empty machine id; made on first use.
std::string UserMachineGuid(const MachineSources& sources)
{
  const fs::path dir = UserConfigDir(sources);
  if (dir.empty())
    return std::string(kFailedGuid);
  const fs::path file = dir / "MachineGuid";
  std::string text;
  // Only a missing file leads to a new GUID. One that is unreadable or damaged is left as it is
  // and reported as kFailedGuid, so an existing identity is not quietly replaced.
  switch (ReadSmallFile(file, text)) {
  case FileRead::Ok:
    text = Lower(Trim(text));
    return IsGuidText(text) ? text : std::string(kFailedGuid);
  case FileRead::Failed:
    return std::string(kFailedGuid);
  case FileRead::Missing:
    break;
  }
  const auto guid = NewGuidLower();
  if (!guid)
    return std::string(kFailedGuid);
  std::error_code ec;
  // The result is not checked here: if the folder could not be made, opening the temporary file
  // below fails and ends the call.
  fs::create_directories(dir, ec);
  // The process id keeps two programs that start together from writing the same temporary file.
  const fs::path tmp = dir / ("MachineGuid." + std::to_string(getpid()) + ".tmp");
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << *guid << '\n';
    if (!out)
      return std::string(kFailedGuid);
  }
  // The stream's block has ended, so the file is closed by now. Renaming within one folder
  // replaces the name in a single step, so a reader does not meet the file while it is being
  // written.
  fs::rename(tmp, file, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return std::string(kFailedGuid);
  }
  // Read it back: whatever is kept is what every later call reports.
  if (ReadSmallFile(file, text) != FileRead::Ok)
    return std::string(kFailedGuid);
  text = Lower(Trim(text));
  return IsGuidText(text) ? text : std::string(kFailedGuid);
}

// --- os-release ---

// The value of KEY=... in os-release syntax: optional quotes, backslash escapes.
std::optional<std::string> OsReleaseValue(const std::string& text, std::string_view key)
{
  std::istringstream lines(text);
  std::optional<std::string> found;
  for (std::string line; std::getline(lines, line);) {
    line = Trim(line);
    // The key must start the line and be followed directly by "=", so looking for "NAME" matches
    // neither "PRETTY_NAME=" nor "NAME_X=".
    if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 ||
        line[key.size()] != '=')
      continue;
    std::string v = line.substr(key.size() + 1);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
      const char quote = v.front();
      v = v.substr(1, v.size() - 2);
      // Backslash escapes are undone only inside double quotes; between single quotes they stay as
      // written. A lone backslash at the very end is kept.
      if (quote == '"') {
        std::string unescaped;
        for (std::size_t i = 0; i < v.size(); ++i) {
          if (v[i] == '\\' && i + 1 < v.size())
            ++i;
          unescaped += v[i];
        }
        v = unescaped;
      }
    }
    found = Trim(v); // the last assignment wins, as in a shell
  }
  return found;
}

} // namespace

// --- processor ---

std::string FormatCPUIdText(const CpuReading& reading)
{
  // A text counts as present if something other than zeros, hyphens and blanks is left, so
  // "0000-0000" is absent.
  auto present = [](const std::string& text) {
    std::string rest;
    for (char c : text)
      if (c != '0' && c != '-')
        rest += c;
    return !Trim(rest).empty();
  };
  const bool id = present(reading.idText);
  const bool info = present(reading.infoText);
  int mode = 0;
  // Starting from infoText means mode 0 still carries that text, zeros and all. ReadCpuByCpuid
  // gives an all-zero idText, so its readings end in mode 2, or 0: count 4 and vendor "V" give
  // "4|2|00000001-00000002-00000003-00000004|V".
  std::string value = reading.infoText;
  if (id && info) {
    mode = 3;
    value = reading.idText + "##" + reading.infoText;
  } else if (id) {
    mode = 1;
    value = reading.idText;
  } else if (info) {
    mode = 2;
  }
  return std::to_string(reading.count) + "|" + std::to_string(mode) + "|" + value + "|" +
         reading.vendor;
}

std::string GetCPUIdText(const MachineSources& sources)
{
  const auto reading = ReadCpu(sources);
  return reading ? FormatCPUIdText(*reading) : std::string();
}

// --- disks ---

std::string DecodeDiskSerial(std::string_view reported)
{
  std::string serial;
  // Some serials arrive as hex codes of their characters, others as plain text. An even length
  // with nothing but hex digits and blanks makes hex the first guess, which the loop below can
  // still overturn.
  bool hex = !reported.empty() && reported.size() % 2 == 0 &&
             std::all_of(reported.begin(), reported.end(),
                         [](char c) { return c == ' ' || IsHexDigit(c); });
  if (hex) {
    for (std::size_t i = 0; i < reported.size(); i += 2) {
      const int v = HexValue(reported[i]) * 16 + HexValue(reported[i + 1]);
      const auto ch = static_cast<unsigned char>(v);
      // A byte that is not printable ASCII shows the guess was wrong: "1234" starts with 0x12, a
      // control character, so it is read as plain text.
      if (IsControl(ch) || ch >= 0x80) {
        hex = false;
        break;
      }
      serial += static_cast<char>(ch);
    }
  }
  if (!hex) {
    // Drops the characters decoded before the guess failed. In plain text a control character
    // rejects the whole serial, while bytes from 0x80 up are just left out.
    serial.clear();
    for (char c : reported) {
      const auto ch = static_cast<unsigned char>(c);
      if (IsControl(ch))
        return {};
      if (ch < 0x80)
        serial += c;
    }
  }
  // The two characters of each pair change places, whether the text was hex or plain: "3142"
  // decodes to "1B" and becomes "B1", and plain "ABC" becomes "BAC" with its odd last character
  // unmoved. Trimming waits until after this, since it would shift the pairs.
  for (std::size_t i = 0; i + 1 < serial.size(); i += 2)
    std::swap(serial[i], serial[i + 1]);
  return Trim(serial);
}

// The "##" follows each serial, the last one too: "S1" and "S2" give "2|S1##S2##". No serials give
// empty text, not "0|".
std::string FormatDiskSerialText(const std::vector<std::string>& serials)
{
  if (serials.empty())
    return {};
  std::string out = std::to_string(serials.size()) + "|";
  for (const auto& s : serials)
    out += s + "##";
  return out;
}

std::string GetDiskSerialText(const MachineSources& sources)
{
  std::error_code ec;
  std::vector<fs::path> drives;
  // With `ec`, a missing folder yields no drives and an error on the way ends the walk with those
  // found so far; neither throws.
  for (fs::directory_iterator it(Under(sources, "/sys/block"), ec), end; !ec && it != end;
       it.increment(ec)) {
    if (IsPhysicalDrive(it->path()))
      drives.push_back(it->path());
  }
  // Directory order is not fixed, so sorting keeps the text the same from run to run. It must come
  // before the cut to 16, which would otherwise pick drives at random.
  std::sort(drives.begin(), drives.end());
  if (drives.size() > 16)
    drives.resize(16);
  std::vector<std::string> serials;
  for (const auto& drive : drives) {
    std::string serial = DecodeDiskSerial(RawDriveSerial(sources, drive));
    // Drives without a usable serial are left out, so the number in the text counts serials, not
    // drives.
    if (!serial.empty())
      serials.push_back(std::move(serial));
  }
  return FormatDiskSerialText(serials);
}

// --- addresses ---

TIPList GetHostIPList(const MachineSources& sources)
{
  const TIPList all = sources.hostAddresses ? sources.hostAddresses() : HostAddressesByName();
  TIPList out;
  // Drops repeated addresses but keeps the order of first appearance, which also sets the order in
  // GetMacListByARP.
  for (const auto& ip : all)
    if (std::find(out.begin(), out.end(), ip) == out.end())
      out.push_back(ip);
  return out;
}

std::string GetHostIPText(const MachineSources& sources)
{
  return Join(GetHostIPList(sources), ";");
}

std::string GetLocalIPList(const MachineSources& sources)
{
  const auto adapters = ListAdapters(sources);
  if (!adapters)
    return GetHostIPText(sources);
  std::vector<std::string> parts;
  // One part per adapter, its first IPv4 address only. GetMacList walks the adapters in the same
  // order, so the placeholder keeps the two lists in step.
  for (const auto& a : *adapters)
    parts.push_back(a.ipv4.empty() ? std::string("0.0.0.0") : a.ipv4.front());
  return Join(parts, ";");
}

// An adapter without a hardware address leaves an empty part. The form tells the route taken:
// upper case with hyphens from the adapters, lower case with colons from the fallback.
std::string GetMacList(const MachineSources& sources)
{
  const auto adapters = ListAdapters(sources);
  if (!adapters)
    return GetMacListByARP(sources);
  std::vector<std::string> parts;
  for (const auto& a : *adapters)
    parts.push_back(HexBytes(a.hardwareAddress, true, '-'));
  return Join(parts, ";");
}

// Gives one part per host address, not per adapter. It also works without an adapter list, from
// the neighbour table alone.
std::string GetMacListByARP(const MachineSources& sources)
{
  const TIPList ips = GetHostIPList(sources);
  if (ips.empty())
    return {};
  const auto adapters = ListAdapters(sources);
  const auto neighbours = ReadNeighbours(sources);
  std::vector<std::string> parts;
  for (const auto& ip : ips) {
    // Six zero bytes stand for an address found nowhere, so it still takes its place as
    // "00:00:00:00:00:00".
    std::vector<unsigned char> mac(6, 0);
    bool found = false;
    if (adapters) {
      for (const auto& a : *adapters) {
        if (a.hardwareAddress.size() == 6 &&
            std::find(a.ipv4.begin(), a.ipv4.end(), ip) != a.ipv4.end()) {
          mac = a.hardwareAddress;
          found = true;
          break;
        }
      }
    }
    // The neighbour table is asked only when no adapter with a six-byte hardware address holds
    // this IP.
    if (!found) {
      if (auto it = neighbours.find(ip); it != neighbours.end())
        mac = it->second;
    }
    parts.push_back(HexBytes(mac, false, ':'));
  }
  return Join(parts, ";");
}

std::string ExtractIPv4(std::string_view page)
{
  struct CodeDeleter {
    void operator()(pcre2_code* c) const { pcre2_code_free(c); }
  };
  struct MatchDeleter {
    void operator()(pcre2_match_data* m) const { pcre2_match_data_free(m); }
  };
  // Compiled once; a compiled pattern may be shared by threads, match data may not.
  static const std::unique_ptr<pcre2_code, CodeDeleter> pattern([] {
    static const char kPattern[] = "[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}";
    int error = 0;
    PCRE2_SIZE offset = 0;
    return pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kPattern), PCRE2_ZERO_TERMINATED, 0,
                         &error, &offset, nullptr);
  }());
  if (!pattern)
    return {};
  std::unique_ptr<pcre2_match_data, MatchDeleter> match(
      pcre2_match_data_create_from_pattern(pattern.get(), nullptr));
  if (!match)
    return {};
  // The length is passed because a string_view need not end in NUL. A negative result covers both
  // no match and an error, and either gives empty text.
  const int rc = pcre2_match(pattern.get(), reinterpret_cast<PCRE2_SPTR>(page.data()),
                             page.size(), 0, 0, match.get(), nullptr);
  if (rc < 1)
    return {};
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(match.get());
  return std::string(page.substr(ov[0], ov[1] - ov[0]));
}

std::string GetPublicIP(const std::string& echoUrl, const HttpGetOptions& options)
{
  // A blank address switches the lookup off without any network traffic.
  if (Trim(echoUrl).empty())
    return {};
  const HttpGetResult got = HttpGet(Trim(echoUrl), options);
  // Only a 2xx answer is searched, so an IP address printed on an error page is not mistaken for
  // ours.
  if (got.status != HttpGetStatus::Ok)
    return {};
  return ExtractIPv4(got.body);
}

std::string IpEchoUrl() { return SettingText("network", "ip_echo_url", kDefaultIpEchoUrl); }

std::string GetPublicIP() { return GetPublicIP(IpEchoUrl()); }

// --- system ---

std::string_view WinVerName(TWinVer version)
{
  // Indexed by the enumerator's value, so the order here must follow TWinVer and a new version
  // needs its name at the matching place. Values outside the table, negative ones included after
  // the cast, give "WinNone".
  static constexpr std::string_view kNames[] = {
      "WinNone", "Win95", "Win98", "WinMe", "Win2000", "WinServer2000", "WinXp", "WinXp64",
      "WinServer2003", "WinHomeServer", "WinServer2003R2", "WinVista", "WinServer2008",
      "WinServer2008R2", "Win7", "Win8", "WinServer2012",
  };
  const auto i = static_cast<std::size_t>(version);
  return i < std::size(kNames) ? kNames[i] : kNames[0];
}

// Always WinNone, which makes the systemName of a MachineIdentity "WinNone"; the real system is
// described by GetSystemDescription.
TWinVer DetectWinVer() { return TWinVer::WinNone; }

std::string GetWinVerName() { return std::string(WinVerName(DetectWinVer())); }

std::string GetSystemDescription(const MachineSources& sources)
{
  // The second file is tried not only when the first is unreadable but also when it yields no name
  // at all.
  for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::string text;
    if (ReadSmallFile(Under(sources, file), text) != FileRead::Ok)
      continue;
    if (auto pretty = OsReleaseValue(text, "PRETTY_NAME"); pretty && !pretty->empty())
      return *pretty;
    const std::string name = OsReleaseValue(text, "NAME").value_or("");
    const std::string version = OsReleaseValue(text, "VERSION_ID").value_or("");
    // Trim removes the joining blank when one half is missing, so a NAME without VERSION_ID comes
    // out alone.
    const std::string both = Trim(name + " " + version);
    if (!both.empty())
      return both;
  }
  return std::string(kUnknownSystemName);
}

// Linux normally lets only root read product_uuid, so an ordinary user gets kFailedGuid, whereas a
// machine without the file gets kZeroGuid. Text that was read is not checked for GUID form, only
// trimmed and put in upper case.
std::string GetBoardUUID(const MachineSources& sources)
{
  std::string text;
  switch (ReadSmallFile(Under(sources, "/sys/class/dmi/id/product_uuid"), text)) {
  case FileRead::Missing:
    return std::string(kZeroGuid);
  case FileRead::Failed:
    return std::string(kFailedGuid);
  case FileRead::Ok:
    break;
  }
  text = Trim(text);
  return text.empty() ? std::string(kFailedGuid) : Upper(text);
}

std::string GetMachineGuid(const MachineSources& sources)
{
  std::string text;
  FileRead read = ReadSmallFile(Under(sources, "/etc/machine-id"), text);
  // The D-Bus copy stands in only for a missing file. If /etc/machine-id exists but cannot be
  // read, the answer is kFailedGuid.
  if (read == FileRead::Missing)
    read = ReadSmallFile(Under(sources, "/var/lib/dbus/machine-id"), text);
  switch (read) {
  case FileRead::Missing:
    return std::string(kZeroGuid);
  case FileRead::Failed:
    return std::string(kFailedGuid);
  case FileRead::Ok:
    break;
  }
  text = Trim(text);
  // systemd uses an empty file or the word "uninitialized" for an id not yet set, so the user's
  // own GUID is used instead.
  if (text.empty() || text == "uninitialized")
    return UserMachineGuid(sources);
  // Any other content must be exactly 32 hex digits, which also meets what Hyphenate needs.
  return IsHex32(text) ? Hyphenate(Lower(text)) : std::string(kFailedGuid);
}

// Runs the readers one after another on the calling thread. The public address lookup goes over
// the network and can hold up the rest for as long as `options` allows, so call this where waiting
// is acceptable. A reader that finds nothing does not stop those after it.
MachineIdentity ReadMachineIdentity(const MachineSources& sources, const std::string& echoUrl,
                                    const HttpGetOptions& options)
{
  MachineIdentity id;
  id.cpu = GetCPUIdText(sources);
  id.disks = GetDiskSerialText(sources);
  id.localIps = GetLocalIPList(sources);
  id.publicIp = GetPublicIP(echoUrl, options);
  id.macs = GetMacList(sources);
  id.systemName = GetWinVerName();
  id.systemText = GetSystemDescription(sources);
  LogInfo("OS:" + id.systemText);
  id.machineGuid = GetMachineGuid(sources);
  id.boardUuid = GetBoardUUID(sources);
  return id;
}

} // namespace corvane
