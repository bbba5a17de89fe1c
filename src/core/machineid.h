#pragma once
// The identifier texts that every new work item records about the computer the bid was
// edited on: processor, disk serials, addresses, MAC addresses, system name, board UUID and
// machine GUID. Each routine stands alone, never throws and never shows anything: a source
// that is missing or unreadable gives that routine's default text and leaves the others
// alone. The texts keep the shapes the work log has always carried, so a bid made here looks
// to the platform like one made on any other machine.

#include "core/httpget.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Nothing was found (no board UUID, no machine GUID on this system).
inline constexpr std::string_view kZeroGuid = "00000000-0000-0000-0000-000000000000";
// The source exists but could not be read.
inline constexpr std::string_view kFailedGuid = "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF";
// The system name when nothing describes the running system.
inline constexpr std::string_view kUnknownSystemName = "WinNone";

// One dotted IPv4 address per element.
using TIPList = std::vector<std::string>;

// What the processor reader delivers about processor 0.
struct CpuReading {
  long count = 0;        // logical processors online
  std::string idText;    // serial number, six groups of four hex digits joined by "-"
  std::string infoText;  // leaf 1: EAX-EBX-ECX-EDX as eight lower-case hex digits each
  std::string vendor;    // the twelve-character vendor string of leaf 0
};

// One network adapter, as the adapter list reports it.
struct NetAdapter {
  unsigned index = 0;                     // the system's interface index; the list's order
  std::string name;                       // "eth0"
  std::vector<std::string> ipv4;          // its IPv4 addresses, first one first
  std::vector<unsigned char> hardwareAddress; // empty when it has none
};

// Where the readers look. A default-constructed value reads the running system; tests set a
// fake root folder and fake listers.
struct MachineSources {
  // Prefix of /sys, /etc, /run, /var and /proc.
  std::filesystem::path root = "/";
  // Folder of the per-user machine GUID; empty means $XDG_CONFIG_HOME/corvane, else
  // $HOME/.config/corvane.
  std::filesystem::path userConfigDir;
  // Empty functions mean the real readers: cpuid pinned to the first processor; getifaddrs
  // (loopback left out, ordered by interface index); the host name's IPv4 addresses.
  std::function<std::optional<CpuReading>()> readCpu;
  std::function<std::optional<std::vector<NetAdapter>>()> listAdapters;
  std::function<TIPList()> hostAddresses;
};

// --- processor ---

// count "|" mode "|" value "|" vendor. The mode tells which of the id and info texts carry
// something besides "0" and "-": 1 only the id, 2 only the info, 3 both (value id "##" info),
// 0 neither (value the info).
std::string FormatCPUIdText(const CpuReading& reading);

// FormatCPUIdText of the processor reader; "" when it cannot read (a processor without
// cpuid, such as a non-x86 machine).
std::string GetCPUIdText(const MachineSources& sources = {});

// --- disks ---

// Turns the serial a drive reports into the text the work log carries. A text of hex digits
// (blanks count as "0") of even length is read as pairs, one character each, unless a pair
// gives a control or non-ASCII character; otherwise the printable characters are taken as
// they are and any control character empties the serial. Then each pair of adjacent
// characters is swapped and the result trimmed. ("" gives "".)
std::string DecodeDiskSerial(std::string_view reported);

// The number of serials, "|", each serial followed by "##"; "" for an empty list.
std::string FormatDiskSerialText(const std::vector<std::string>& serials);

// The drives under /sys/block in name order (at most 16; devices without hardware behind
// them, optical and floppy drives left out), each serial from, in this order: device/serial,
// serial, the udev database's ID_SERIAL_SHORT, the SCSI unit serial page; decoded with
// DecodeDiskSerial; drives without one are skipped. "" when no drive gives a serial.
std::string GetDiskSerialText(const MachineSources& sources = {});

// --- addresses ---

// The addresses of the computer's host name (duplicates removed, order kept); empty when the
// name does not resolve.
TIPList GetHostIPList(const MachineSources& sources = {});
// GetHostIPList joined by ";".
std::string GetHostIPText(const MachineSources& sources = {});

// The first IPv4 address of each adapter ("0.0.0.0" for one without), joined by ";". When
// the adapter list cannot be read or is empty: GetHostIPText.
std::string GetLocalIPList(const MachineSources& sources = {});

// Each adapter's hardware address as upper-case hex pairs joined by "-" ("" for an adapter
// without one), the adapters joined by ";". When the adapter list cannot be read or is
// empty: GetMacListByARP.
std::string GetMacList(const MachineSources& sources = {});

// For each address of GetHostIPList, the hardware address that owns it: an adapter's own
// address, else the neighbour table's entry (/proc/net/arp), else six zero bytes; each as
// lower-case hex pairs joined by ":", the addresses joined by ";".
std::string GetMacListByARP(const MachineSources& sources = {});

// The first dotted quad in `page` ("[0-9]{1,3}" four times, joined by "."), or "".
std::string ExtractIPv4(std::string_view page);

// The public IPv4 address as the echo page at `echoUrl` reports it: the first dotted quad of
// a 2xx answer. "" when the address is empty, the page cannot be fetched within the
// options' time limits, or it holds no address.
std::string GetPublicIP(const std::string& echoUrl, const HttpGetOptions& options = {});

// The echo page's address: [network] ip_echo_url of the settings file, by default
// kDefaultIpEchoUrl. An empty value turns the public-address read off.
inline constexpr std::string_view kDefaultIpEchoUrl = "https://api.ipify.org/";
std::string IpEchoUrl();

// GetPublicIP of IpEchoUrl(), with the default time limits.
std::string GetPublicIP();

// --- system ---

// The system versions the work log names, in their fixed order; peers read exactly these
// names, so the work item's OS is always one of them.
enum class TWinVer {
  WinNone, Win95, Win98, WinMe, Win2000, WinServer2000, WinXp, WinXp64, WinServer2003,
  WinHomeServer, WinServer2003R2, WinVista, WinServer2008, WinServer2008R2, Win7, Win8,
  WinServer2012,
};

// The enumerator's name ("WinNone", "Win7"…).
std::string_view WinVerName(TWinVer version);

// The running system's version among TWinVer: WinNone on every system that is not one of
// the listed Windows versions, which is every system this program runs on.
TWinVer DetectWinVer();
// WinVerName(DetectWinVer()): the text the work item records as OS.
std::string GetWinVerName();

// The running system described in words, for the log only: PRETTY_NAME of /etc/os-release
// (else /usr/lib/os-release), else NAME and VERSION_ID; kUnknownSystemName when neither file
// describes the system.
std::string GetSystemDescription(const MachineSources& sources = {});

// The board UUID from /sys/class/dmi/id/product_uuid, upper case. kZeroGuid when the system
// has no such file; kFailedGuid when it cannot be read (it is readable by root only) or is
// empty.
std::string GetBoardUUID(const MachineSources& sources = {});

// The machine GUID: /etc/machine-id (else /var/lib/dbus/machine-id), 32 hex digits shown as
// 8-4-4-4-12 in lower case. kZeroGuid when neither file exists. When the file is empty (or
// says "uninitialized"), a GUID kept for this user in userConfigDir/MachineGuid, made once.
// kFailedGuid when a file cannot be read, holds something else, or the user's GUID cannot
// be kept.
std::string GetMachineGuid(const MachineSources& sources = {});

// --- all of them ---

struct MachineIdentity {
  std::string cpu;         // GetCPUIdText
  std::string disks;       // GetDiskSerialText
  std::string localIps;    // GetLocalIPList
  std::string publicIp;    // GetPublicIP
  std::string macs;        // GetMacList
  std::string systemName;  // GetWinVerName
  std::string systemText;  // GetSystemDescription, logged, never recorded
  std::string machineGuid; // GetMachineGuid
  std::string boardUuid;   // GetBoardUUID
};

// Every routine above, each on its own: one failing source changes only its own text. Logs
// the system's description ("OS:" and the text).
MachineIdentity ReadMachineIdentity(const MachineSources& sources, const std::string& echoUrl,
                                    const HttpGetOptions& options = {});

} // namespace corvane
