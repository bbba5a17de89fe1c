/*
 * Turns an existing work log file, or nothing, into a usable log tree and adds entries to it.
 * ObtainWorkLog comes first; RecordOpening then appends a work item to that log, and the item it
 * returns is what RecordSavedContent needs for the saves that follow. Both recorders stamp times
 * through the same clock helper and change only the tree, so a caller has to save the log itself.
 */
#include "model/tbwork.h"

#include <ctime>
#include <system_error>

#include "core/encoding.h"

namespace corvane::model {

XMLTBWORK LoadTBWORK(const std::filesystem::path& file)
{
  return LoadRoot<XMLTBWORK>(file);
}

XMLTBWORK NewTBWORK()
{
  return NewDocument<XMLTBWORK>();
}

LocalDateTime SystemLocalTime()
{
  const std::time_t now = std::time(nullptr);
  // localtime_r fills this caller-owned struct instead of the static one that localtime shares
  // between calls.
  std::tm local{};
  localtime_r(&now, &local);
  // tm counts years from 1900 and months from 0, so January 2024 arrives as 124 and 0 and leaves
  // as 2024 and 1.
  return LocalDateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                       local.tm_hour,        local.tm_min,     local.tm_sec};
}

namespace {

// Pads on the left but never cuts: 7 at width 2 gives "07", while a five-digit year would lengthen
// the stamp. Negative values are written as zeros.
void AppendPadded(std::string& out, int value, int width)
{
  std::string digits = std::to_string(value < 0 ? 0 : value);
  if (static_cast<int>(digits.size()) < width)
    out.append(static_cast<size_t>(width) - digits.size(), '0');
  out += digits;
}

} // namespace

std::string TimeStamp(const LocalDateTime& t)
{
  std::string out;
  // With fixed widths and the largest unit first, stamps sort as text in time order: 5 March 2024,
  // 07:08:09 becomes "20240305070809".
  AppendPadded(out, t.year, 4);
  AppendPadded(out, t.month, 2);
  AppendPadded(out, t.day, 2);
  AppendPadded(out, t.hour, 2);
  AppendPadded(out, t.minute, 2);
  AppendPadded(out, t.second, 2);
  return out;
}

std::string AnsiBase64(std::string_view utf8)
{
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string bytes = Utf8ToAnsi(utf8);
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // The step through unsigned char matters for CP936 bytes of 0x80 and above, which a signed char
  // would sign-extend into the neighbouring bits of v.
  auto at = [&](size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes form 24 bits, read as four 6-bit indexes: "Man" is 0x4D616E, giving 19, 22, 5,
    // 46 and so "TWFu".
    const unsigned v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One byte left fills two characters ("A" gives "QQ=="), two bytes left fill three ("AB" gives
  // "QUI=").
  if (bytes.size() - i == 1) {
    const unsigned v = at(i) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (bytes.size() - i == 2) {
    const unsigned v = (at(i) << 16) | (at(i + 1) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

namespace {

std::string Now(const LocalClock& clock)
{
  return TimeStamp(clock ? clock() : SystemLocalTime());
}

XMLTBWORK FreshLog(const XMLPROJECT& project)
{
  XMLTBWORK log = NewTBWORK();
  log.setXMBH(project.ID());
  log.setGYSBH(project.GYSBH());
  return log;
}

} // namespace

ObtainedWorkLog ObtainWorkLog(const std::filesystem::path& file, const XMLPROJECT& project)
{
  std::error_code ec;
  const bool exists = std::filesystem::exists(file, ec);
  // Only a clear "not there" counts as missing. When the check itself fails, ec is set and the
  // load decides.
  if (!exists && !ec)
    return ObtainedWorkLog{FreshLog(project), WorkLogOrigin::Missing, {}};
  // A size that cannot be read (a folder, no access) is left to the load, which then fails.
  const auto size = std::filesystem::file_size(file, ec);
  if (!ec && size == 0) {
    XMLTBWORK log = FreshLog(project);
    log.setHASERR("2");
    return ObtainedWorkLog{log, WorkLogOrigin::Empty, {}};
  }
  try {
    return ObtainedWorkLog{LoadTBWORK(file), WorkLogOrigin::Loaded, {}};
  } catch (const ModelError& e) {
    XMLTBWORK log = FreshLog(project);
    log.setHASERR("1");
    return ObtainedWorkLog{log, WorkLogOrigin::Unreadable, e.what()};
  }
}

XMLTBWORK_WORKITEM RecordOpening(const XMLTBWORK& log, const PcIdentifiers& pc, const LocalClock& clock)
{
  const std::string machine = AnsiBase64(pc.MachineGuid + ";" + pc.BoardUuid);
  log.setPCMachineGuid(machine);
  XMLTBWORK_WORKITEM item = log.WORKITEM().Add();
  // Counted after Add, so the new item is included and the first opening gets "1".
  item.setSXH(std::to_string(log.WORKITEM().Count()));
  item.setWORKTYPE("0");
  item.setTIME(Now(clock));
  XMLTBWORK_WORKITEM_PARAMETERS p = item.PARAMETERS();
  p.setCPUID(AnsiBase64(pc.CpuText));
  p.setHDSerialNumber(AnsiBase64(pc.DiskText));
  p.setIP(pc.LocalIpList + ";" + pc.PublicIp);
  p.setMAC(pc.MacList);
  p.setSN(pc.FileVersion);
  p.setOS(pc.WindowsVersion);
  p.setPCMachineGuid(machine);
  return item;
}

XMLTBWORK_WORKITEM_CONTENTS_CONTENT RecordSavedContent(const XMLTBWORK_WORKITEM& item, std::string_view contentId,
                                                       std::string_view contentName, std::string_view packageId,
                                                       std::string_view packageName, const LocalClock& clock)
{
  XMLTBWORK_WORKITEM_CONTENTS_CONTENT c = item.CONTENTS().Add();
  c.setTIME(Now(clock));
  c.setID(contentId);
  c.setNRMC(contentName);
  c.setTYPE("1");
  c.setPKGID(packageId);
  if (!packageId.empty())
    c.setPKGNAME(packageName);
  return c;
}

} // namespace corvane::model
