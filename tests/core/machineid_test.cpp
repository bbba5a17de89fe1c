/*
 * Tests the routines that describe a machine: processor text, disk serials, addresses, system name
 * and GUIDs. Most tests pass a MachineSources from FakeSources, whose root is a temporary folder
 * filled with made-up system files and whose functions can be replaced one by one; a few read the
 * real machine. ReadMachineIdentity gathers the single results into one record, and the last test
 * checks that a failed source does not spoil the others. The tables also fix what each routine
 * gives when it finds nothing: an empty text, kZeroGuid, kFailedGuid or WinNone.
 */
#include "core/machineid.h"

#include "core/log4me.h"
#include "core/programdir.h"

#include "pageserver.h"
#include "support/testdirs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace fs = std::filesystem;

namespace corvane {
namespace {

using testing::PageServer;
using testing::TempDir;
using testing::WriteBytes;

// Shapes, as POSIX extended expressions matched whole.
const char* const kGuidLower = "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}";
using ::testing::MatchesRegex;

// Sources whose every reader finds nothing unless a test gives it something.
MachineSources FakeSources(const fs::path& root)
{
  MachineSources s;
  s.root = root;
  // Kept under root, so a GUID written by a test does not land in the real home folder.
  s.userConfigDir = root / "home/.config/corvane";
  // nullopt stands for a source that cannot be read; the host address list has no such value and
  // is empty instead.
  s.readCpu = [] { return std::nullopt; };
  s.listAdapters = [] { return std::nullopt; };
  s.hostAddresses = [] { return TIPList{}; };
  return s;
}

// The second field adds 1 when the id text holds a digit other than 0, and 2 when the info text
// does. An id with 12ab and a real info give 1 + 2 = 3 and both texts, joined by ##. With only one
// of them that text stands alone, and with neither the info is kept as it is.
TEST(CpuIdText, ModeSaysWhichTextsCarrySomething)
{
  const std::string info = "000906ea-00100800-7ffafbff-bfebfbff";
  const std::string noId = "0000-0000-0000-0000-0000-0000";
  const std::string id = "0000-0000-0000-0000-12ab-0000";
  struct Row {
    const char* name;
    std::string idText, infoText, expected;
  } rows[] = {
      {"serials are never read: mode 2", noId, info, "8|2|" + info + "|GenuineIntel"},
      {"id and info", id, info, "8|3|" + id + "##" + info + "|GenuineIntel"},
      {"only the id", id, "00000000-00000000-00000000-00000000",
       "8|1|" + id + "|GenuineIntel"},
      {"neither: the info as read", noId, "00000000-00000000-00000000-00000000",
       "8|0|00000000-00000000-00000000-00000000|GenuineIntel"},
      {"empty texts", "", "", "8|0||GenuineIntel"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FormatCPUIdText({8, row.idText, row.infoText, "GenuineIntel"}), row.expected);
  }
}

TEST(CpuIdText, ThisProcessorGivesTheRecordedShapeEveryTime)
{
#if defined(__x86_64__) || defined(__i386__)
  const std::string first = GetCPUIdText();
  EXPECT_THAT(first, MatchesRegex("[0-9]+\\|2\\|[0-9a-f]{8}(-[0-9a-f]{8}){3}\\|.{12}"));
  // The read is pinned to one processor, so the APIC id in EBX does not change between reads.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(GetCPUIdText(), first);
#else
  EXPECT_EQ(GetCPUIdText(), "");
#endif
  TempDir root;
  EXPECT_EQ(GetCPUIdText(FakeSources(root.path())), "");
}

TEST(DiskSerial, DecodesWhatTheDriveReports)
{
  // A plain serial has each pair swapped and an odd last character left in place: 4N becomes N4
  // and the final 7 stays. In the third row the blanks become zeros, so "2 2 2 2 " reads as four
  // bytes 20, that is four blanks, and 57442d57 as WD-W; swapping gives DWW- behind blanks, which
  // are trimmed. 1234abcd is not taken as hex because 12 is a control character, so its digits
  // themselves are swapped.
  struct Row {
    const char* name;
    // The literals with \x escapes are split before CD, since C and D would otherwise be read as
    // further hex digits.
    std::string reported, expected;
  } rows[] = {
      {"plain serial: pairs swapped", "WD-WCC4N1234567", "DWW-CCN42143657"},
      {"hex pairs decoded, then swapped", "57442d5743433431", "DWW-CC14"},
      {"blank counts as 0 and the result is trimmed", "2 2 2 2 57442d57", "DWW-"},
      {"hex giving a control character is taken as it stands", "1234abcd", "2143badc"},
      {"odd length is never hex", "41424", "14244"},
      {"a control character empties a plain serial", std::string("AB\x01" "CD", 5), ""},
      {"non-ASCII characters are dropped", "AB\xc3\xa9" "CD", "BADC"},
      {"blank serial", "    ", ""},
      {"empty", "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(DecodeDiskSerial(row.reported), row.expected);
  }
  // The count comes first and each serial ends in ##, the last one too; no serials give no text,
  // not a count of 0.
  EXPECT_EQ(FormatDiskSerialText({}), "");
  EXPECT_EQ(FormatDiskSerialText({"A1", "B2"}), "2|A1##B2##");
}

TEST(DiskSerial, WalksTheDrivesOfTheSystemFolder)
{
  TempDir root;
  const fs::path block = root / "sys/block";
  // Not drives: no hardware behind them, or an optical drive.
  WriteBytes(block / "loop0/serial", "LOOPSERIAL\n");
  WriteBytes(block / "sr0/device/serial", "CDROM1\n");
  // Drives, each with its serial in another place.
  WriteBytes(block / "vda/device/vendor", "0x1af4\n");
  WriteBytes(block / "vda/serial", "VIRTIO01\n");
  WriteBytes(block / "nvme0n1/device/serial", "S4EWNX0N123456      \n");
  WriteBytes(block / "sdb/device/vendor", "ATA\n");
  WriteBytes(block / "sdb/dev", "8:16\n");
  // Found through sdb's dev number 8:16. The short serial wins over ID_SERIAL, so Z9Y8 becomes
  // 9Z8Y.
  WriteBytes(root / "run/udev/data/b8:16", "S:disk/by-id/x\nE:ID_SERIAL=Disk_Z9\nE:ID_SERIAL_SHORT=Z9Y8\n");
  // A SCSI serial page: four header bytes, the last two of them the length 4, then the serial. The
  // explicit 8 keeps the NUL bytes in the string.
  WriteBytes(block / "sda/device/vpd_pg80", std::string("\x00\x80\x00\x04" "ABCD", 8));
  // Left out of the count too: there are five drives, but the text begins with 4.
  WriteBytes(block / "sdc/device/vendor", "ATA\n"); // a drive that gives no serial

  // nvme0n1, sda, sdb, (sdc), vda in name order; each decoded (swapped pairs).
  EXPECT_EQ(GetDiskSerialText(FakeSources(root.path())),
            "4|4SWEXNN0214365##BADC##9Z8Y##IVTROI10##");

  TempDir empty;
  EXPECT_EQ(GetDiskSerialText(FakeSources(empty.path())), "");
  WriteBytes(empty / "sys/block/sdc/device/vendor", "ATA\n");
  EXPECT_EQ(GetDiskSerialText(FakeSources(empty.path())), "");
}

TEST(Addresses, OneEntryPerAdapterInTheListsOrder)
{
  TempDir root;
  MachineSources s = FakeSources(root.path());
  s.listAdapters = [] {
    return std::vector<NetAdapter>{
        {2, "eth0", {"192.168.1.20", "10.0.0.5"}, {0x02, 0xfc, 0x00, 0x0a, 0xbc, 0xde}},
        {3, "wlan0", {}, {0x9e, 0xd4, 0xbf, 0x0d, 0xb9, 0x33}},
        {4, "tun0", {"10.8.0.2"}, {}},
    };
  };
  s.hostAddresses = [] { return TIPList{"127.0.1.1", "192.168.1.20"}; };
  EXPECT_EQ(GetLocalIPList(s), "192.168.1.20;0.0.0.0;10.8.0.2");
  // tun0 has no hardware address, so its entry after the last semicolon is empty; the same
  // position in both lists means the same adapter.
  EXPECT_EQ(GetMacList(s), "02-FC-00-0A-BC-DE;9E-D4-BF-0D-B9-33;");
  // The host name's addresses are listed as given. GetMacListByARP walks these same two, with
  // small letters and colons where GetMacList uses capitals and hyphens.
  EXPECT_EQ(GetHostIPText(s), "127.0.1.1;192.168.1.20");
  // An address no adapter owns and the neighbour table does not know has zero bytes.
  EXPECT_EQ(GetMacListByARP(s), "00:00:00:00:00:00;02:fc:00:0a:bc:de");
}

TEST(Addresses, FallBackToTheHostNameWhenTheAdapterListFails)
{
  TempDir root;
  WriteBytes(root / "proc/net/arp",
             "IP address       HW type     Flags       HW address            Mask     Device\n"
             "10.0.0.7         0x1         0x2         52:54:00:12:34:56     *        eth0\n"
             "10.0.0.9         0x1         0x0         zz:zz                 *        eth0\n");
  struct Row {
    const char* name;
    std::function<std::optional<std::vector<NetAdapter>>()> adapters;
  } rows[] = {
      {"list cannot be read", [] { return std::nullopt; }},
      {"list is empty", [] { return std::vector<NetAdapter>{}; }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    MachineSources s = FakeSources(root.path());
    s.listAdapters = row.adapters;
    s.hostAddresses = [] { return TIPList{"10.0.0.7", "10.0.0.9", "10.0.0.7"}; };
    EXPECT_EQ(GetLocalIPList(s), "10.0.0.7;10.0.0.9");
    // In this fallback GetMacList takes its entries from the neighbour table, with colons in place
    // of hyphens.
    EXPECT_EQ(GetMacList(s), "52:54:00:12:34:56;00:00:00:00:00:00");
  }
  MachineSources none = FakeSources(root.path());
  EXPECT_EQ(GetLocalIPList(none), "");
  EXPECT_EQ(GetMacList(none), "");
}

TEST(Addresses, ThisMachineListsItsAdapters)
{
  // The build machine has at least one network adapter besides loopback.
  const std::string ips = GetLocalIPList();
  const std::string macs = GetMacList();
  EXPECT_THAT(ips, MatchesRegex("[0-9]{1,3}(\\.[0-9]{1,3}){3}(;[0-9]{1,3}(\\.[0-9]{1,3}){3})*"));
  EXPECT_THAT(macs, MatchesRegex("([0-9A-F]{2}(-[0-9A-F]{2})*)?(;([0-9A-F]{2}(-[0-9A-F]{2})*)?)*"));
  EXPECT_NE(ips.find('.'), std::string::npos);
  // One MAC entry per address entry: both lists walk the same adapters.
  EXPECT_EQ(std::count(ips.begin(), ips.end(), ';'), std::count(macs.begin(), macs.end(), ';'));
  EXPECT_EQ(ips.find("127.0.0.1"), std::string::npos); // loopback is not an adapter
}

TEST(PublicIp, ReadsTheFirstAddressOfTheEchoPage)
{
  PageServer echo;
  echo.server.Get("/ip", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html>Current IP Address: 203.0.113.9 (via 10.1.1.1)</html>", "text/html");
  });
  echo.server.Get("/text", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("198.51.100.77\n", "text/plain");
  });
  echo.server.Get("/none", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html>no address today</html>", "text/html");
  });
  // The body holds an address on purpose, so only the 503 can explain the empty result.
  echo.server.Get("/error", [](const httplib::Request&, httplib::Response& res) {
    res.status = 503;
    res.set_content("proxy 192.0.2.1 is down", "text/plain");
  });
  echo.start();
  HttpGetOptions quick;
  quick.connectTimeoutMs = 1000;
  quick.totalTimeoutMs = 2000;
  const std::string down =
      "http://127.0.0.1:" + std::to_string(testing::ClosedLoopbackPort()) + "/ip";
  struct Row {
    const char* name;
    std::string url, expected;
  } rows[] = {
      {"address in a page", echo.url("/ip"), "203.0.113.9"},
      {"address alone", echo.url("/text"), "198.51.100.77"},
      {"page without address", echo.url("/none"), ""},
      {"an error page is no answer", echo.url("/error"), ""},
      {"server down", down, ""},
      {"no echo page configured", "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(GetPublicIP(row.url, quick), row.expected);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500));
  }
  // Starting from the 1, at most three digits give 123, and the 4 after it is no dot. So the match
  // starts at the 2 and yields 234.5.6.7.
  EXPECT_EQ(ExtractIPv4("a1234.5.6.7b"), "234.5.6.7"); // the pattern is not anchored

  // The echo page is a setting; an empty one turns the read off.
  std::optional<std::string> saved;
  // Copied into a string, because setenv() may overwrite what getenv() pointed to.
  if (const char* old = std::getenv("CORVANE_CONFIG"))
    saved = old;
  TempDir dir;
  WriteBytes(dir / "corvane.ini", "[network]\nip_echo_url = " + echo.url("/text") + "\n");
  setenv("CORVANE_CONFIG", (dir / "corvane.ini").c_str(), 1);
  EXPECT_EQ(IpEchoUrl(), echo.url("/text"));
  EXPECT_EQ(GetPublicIP(), "198.51.100.77");
  // The file is rewritten between calls and the next call must see the new text, so the setting
  // may not be cached. An empty value means no request, while a missing key means the default
  // page.
  WriteBytes(dir / "corvane.ini", "[network]\nip_echo_url =\n");
  EXPECT_EQ(GetPublicIP(), "");
  WriteBytes(dir / "corvane.ini", "[other]\n");
  // Only the address is compared; GetPublicIP() here would send a request to the default page.
  EXPECT_EQ(IpEchoUrl(), kDefaultIpEchoUrl);
  if (saved)
    setenv("CORVANE_CONFIG", saved->c_str(), 1);
  else
    unsetenv("CORVANE_CONFIG");
}

TEST(SystemName, IsOneOfTheWorkLogsVersionNames)
{
  // Peers read a fixed set of names: the work item never carries a free text, whatever
  // the system calls itself.
  EXPECT_EQ(DetectWinVer(), TWinVer::WinNone);
  EXPECT_EQ(GetWinVerName(), "WinNone");
  struct Row {
    TWinVer version;
    const char* name;
  } rows[] = {
      {TWinVer::WinNone, "WinNone"}, {TWinVer::WinXp64, "WinXp64"},
      {TWinVer::WinHomeServer, "WinHomeServer"}, {TWinVer::Win7, "Win7"},
      {TWinVer::WinServer2012, "WinServer2012"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(WinVerName(row.version), row.name);

  TempDir root;
  WriteBytes(root / "etc/os-release", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
  // The system's own words go to the log only.
  WriteBytes(root / "program/log4me.ini", "[log4me]\n");
  // ReadMachineIdentity logs the system's own description, so the logger must be running during
  // the call and write into this folder.
  SetProgramDirForTesting(root / "program");
  log4me::Start();
  const MachineIdentity id = ReadMachineIdentity(FakeSources(root.path()), "");
  log4me::Stop();
  SetProgramDirForTesting({});
  EXPECT_EQ(id.systemName, "WinNone");
  EXPECT_EQ(id.systemText, "Debian GNU/Linux 12 (bookworm)");
  std::string log;
  // The day file is named by the real clock here, so the whole folder is read rather than one file
  // by name.
  for (const auto& e : fs::directory_iterator(root / "program/logs"))
    log += testing::ReadBytes(e.path());
  EXPECT_NE(log.find("[info ]OS:Debian GNU/Linux 12 (bookworm)\r\n"), std::string::npos) << log;
}

TEST(SystemName, DescriptionComesFromOsRelease)
{
  // PRETTY_NAME wins over NAME and VERSION_ID even when it stands last, and the copy in usr/lib
  // serves when etc has no file. Quotes are taken off and escapes undone. ID alone describes
  // nothing and gives WinNone.
  struct Row {
    const char* name;
    const char* file;
    const char* text; // nullptr: no file
    const char* expected;
  } rows[] = {
      {"pretty name", "etc/os-release",
       "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"name and version", "etc/os-release", "NAME=Fedora\nVERSION_ID=40\n", "Fedora 40"},
      {"escaped quote", "etc/os-release", "PRETTY_NAME=\"Say \\\"hi\\\" OS\"\n", "Say \"hi\" OS"},
      {"vendor copy only", "usr/lib/os-release", "PRETTY_NAME='Alpine Linux v3.19'\n",
       "Alpine Linux v3.19"},
      {"nothing describes the system", "etc/os-release", "ID=x\n", "WinNone"},
      {"no file", "etc/other", nullptr, "WinNone"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir root;
    if (row.text)
      WriteBytes(root / row.file, row.text);
    EXPECT_EQ(GetSystemDescription(FakeSources(root.path())), row.expected);
  }
}

// A file that is not there gives kZeroGuid; one that is there but cannot be read, or holds nothing
// usable, gives kFailedGuid. An empty machine id is a case of its own, tested below. Board ids
// come out in capitals, machine ids in small letters with hyphens after digits 8, 12, 16 and 20.
// Each row checks both routines, so a file for one must leave the other at zero.
TEST(BoardAndMachineGuid, FromTheSystemFiles)
{
  enum Kind { File, Folder }; // a folder in place of the file cannot be read
  struct Row {
    const char* name;
    const char* file;
    Kind kind;
    const char* text;
    const char* board;   // GetBoardUUID
    const char* machine; // GetMachineGuid
  } rows[] = {
      {"nothing there", "etc/unrelated", File, "", kZeroGuid.data(), kZeroGuid.data()},
      {"board uuid upper-cased", "sys/class/dmi/id/product_uuid", File,
       "4c4c4544-0051-3510-8057-b7c04f4b4d32\n", "4C4C4544-0051-3510-8057-B7C04F4B4D32",
       kZeroGuid.data()},
      {"board uuid unreadable", "sys/class/dmi/id/product_uuid", Folder, "", kFailedGuid.data(),
       kZeroGuid.data()},
      {"board uuid empty", "sys/class/dmi/id/product_uuid", File, "\n", kFailedGuid.data(),
       kZeroGuid.data()},
      {"machine id hyphenated", "etc/machine-id", File, "3D1219C7C4C5404AAA1F6D2A48ADFDA4\n",
       kZeroGuid.data(), "3d1219c7-c4c5-404a-aa1f-6d2a48adfda4"},
      {"dbus copy", "var/lib/dbus/machine-id", File, "0123456789abcdef0123456789abcdef",
       kZeroGuid.data(), "01234567-89ab-cdef-0123-456789abcdef"},
      {"machine id unreadable", "etc/machine-id", Folder, "", kZeroGuid.data(),
       kFailedGuid.data()},
      {"machine id garbled", "etc/machine-id", File, "not-a-machine-id\n", kZeroGuid.data(),
       kFailedGuid.data()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir root;
    if (row.kind == File)
      WriteBytes(root / row.file, row.text);
    else
      fs::create_directories(root / row.file);
    const MachineSources s = FakeSources(root.path());
    EXPECT_EQ(GetBoardUUID(s), row.board);
    EXPECT_EQ(GetMachineGuid(s), row.machine);
  }
}

TEST(BoardAndMachineGuid, AnEmptyMachineIdGivesAGuidKeptForTheUser)
{
  // systemd uses the word uninitialized for an id that has not been set yet, so it counts as
  // empty.
  for (const char* empty : {"", "\n", "uninitialized\n"}) {
    SCOPED_TRACE(std::string("machine-id '") + empty + "'");
    TempDir root;
    WriteBytes(root / "etc/machine-id", empty);
    const MachineSources s = FakeSources(root.path());
    const std::string first = GetMachineGuid(s);
    EXPECT_THAT(first, MatchesRegex(kGuidLower));
    EXPECT_EQ(GetMachineGuid(s), first);
    EXPECT_EQ(testing::ReadBytes(s.userConfigDir / "MachineGuid"), first + "\n");
    // Another user (another config folder) gets another GUID.
    MachineSources other = s;
    other.userConfigDir = root / "other";
    EXPECT_NE(GetMachineGuid(other), first);
  }
  TempDir root;
  WriteBytes(root / "etc/machine-id", "\n");
  MachineSources s = FakeSources(root.path());
  WriteBytes(root / "blocked", "a file where the folder should be");
  // The parent is a regular file, so the folder cannot be made. A GUID that cannot be kept would
  // change with every call, so the failure value is expected instead.
  s.userConfigDir = root / "blocked/corvane";
  EXPECT_EQ(GetMachineGuid(s), kFailedGuid);
}

TEST(MachineIdentity, ThisMachine)
{
  // Default sources, but an empty echo address, so that no public address is looked up.
  const MachineIdentity id = ReadMachineIdentity({}, "");
  std::error_code ec;
  // A shorter file cannot hold the 32 digits of an id, so its result is left unchecked.
  if (fs::exists("/etc/machine-id", ec) && fs::file_size("/etc/machine-id", ec) >= 32) {
    EXPECT_THAT(id.machineGuid, MatchesRegex(kGuidLower));
  }
  if (!fs::exists("/sys/class/dmi/id/product_uuid", ec)) {
    EXPECT_EQ(id.boardUuid, kZeroGuid);
  } else {
    // The file may be there and yet unreadable for this user, so kFailedGuid has to fit the
    // pattern too.
    EXPECT_THAT(id.boardUuid, MatchesRegex("[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}"));
  }
  EXPECT_EQ(id.systemName, "WinNone");
  if (fs::exists("/etc/os-release", ec)) {
    EXPECT_NE(id.systemText, kUnknownSystemName);
  }
  EXPECT_FALSE(id.localIps.empty());
  EXPECT_THAT(id.disks, MatchesRegex("([0-9]+\\|([^#]+##)+)?"));
  EXPECT_EQ(id.publicIp, "");
}

TEST(MachineIdentity, EachSourceFailsOnItsOwn)
{
  TempDir root;
  MachineSources s = FakeSources(root.path());
  // Everything missing but the machine id: the other routines give their defaults.
  WriteBytes(root / "etc/machine-id", "0123456789abcdef0123456789abcdef\n");
  // A folder in the file's place makes the board id unreadable rather than absent, hence
  // kFailedGuid and not kZeroGuid below.
  fs::create_directories(root / "sys/class/dmi/id/product_uuid");
  const std::string down =
      "http://127.0.0.1:" + std::to_string(testing::ClosedLoopbackPort()) + "/";
  const MachineIdentity id = ReadMachineIdentity(s, down);
  EXPECT_EQ(id.cpu, "");
  EXPECT_EQ(id.disks, "");
  EXPECT_EQ(id.localIps, "");
  EXPECT_EQ(id.publicIp, "");
  EXPECT_EQ(id.macs, "");
  EXPECT_EQ(id.systemName, "WinNone");
  EXPECT_EQ(id.machineGuid, "01234567-89ab-cdef-0123-456789abcdef");
  EXPECT_EQ(id.boardUuid, kFailedGuid);
}

} // namespace
} // namespace corvane
