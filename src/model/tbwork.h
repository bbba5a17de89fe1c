#pragma once
// The work log "TBWorkList.xml" at the top of the work folder: for the project and the
// supplier, one WORKITEM per opening of the project on a PC, with that PC's identifiers, and
// under each opening the contents saved while it lasted. The bid package verification refuses
// a log that does not name the project and the supplier or holds no work item, so every
// opening records itself. All values are text elements (see model/xmlbind.h for the rules
// every binding follows).

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "model/project.h"
#include "model/xmlbind.h"

namespace corvane::model {

// The identifiers of the PC, as recorded with an opening. Base64 texts are taken over the
// CP936 bytes of the texts.
class XMLTBWORK_WORKITEM_PARAMETERS : public Node {
  CORVANE_ELEMENT(XMLTBWORK_WORKITEM_PARAMETERS, "PARAMETERS")
  CORVANE_TEXT(CPUID)          // Base64 of the CPU identity text
  CORVANE_TEXT(HDSerialNumber) // Base64 of the disk identity text
  CORVANE_TEXT(MAC)            // the MAC address list
  CORVANE_TEXT(IP)             // the local address list, ";", the public address
  CORVANE_TEXT(SN)             // the program's own file version
  CORVANE_TEXT(OS)             // the name of the detected system version
  CORVANE_TEXT(PCMachineGuid)  // Base64 of the machine GUID, ";", the board UUID
};

// A content saved during an opening (not the project's CONTENT).
class XMLTBWORK_WORKITEM_CONTENTS_CONTENT : public Node {
  CORVANE_ELEMENT(XMLTBWORK_WORKITEM_CONTENTS_CONTENT, "CONTENT")
  CORVANE_TEXT(ID)      // the project content's ID
  CORVANE_TEXT(NRMC)    // content name, as the editing step writes it
  CORVANE_TEXT(TYPE)    // "1" for a content saved by the editors
  CORVANE_TEXT(TIME)    // local time of the save, "yyyymmddhhnnss"
  CORVANE_TEXT(PKGID)   // the PACKAGE's ID, empty for a common content
  CORVANE_TEXT(PKGNAME) // package name, as the editing step writes it
};

class XMLTBWORK_WORKITEM_CONTENTS : public Collection<XMLTBWORK_WORKITEM_CONTENTS_CONTENT> {
  CORVANE_COLLECTION(XMLTBWORK_WORKITEM_CONTENTS, "CONTENTS", "CONTENT")
};

// One opening of the project.
class XMLTBWORK_WORKITEM : public Node {
  CORVANE_ELEMENT(XMLTBWORK_WORKITEM, "WORKITEM")
  CORVANE_TEXT(SXH)      // 1-based position: the count of work items right after it was added
  CORVANE_TEXT(WORKTYPE) // "0" for an opening (the only kind written)
  CORVANE_TEXT(TIME)     // local time of the opening, "yyyymmddhhnnss"
  CORVANE_CHILD(XMLTBWORK_WORKITEM_PARAMETERS, PARAMETERS)
  CORVANE_TEXT(CAID)     // carried; never written by the suite
  CORVANE_CHILD(XMLTBWORK_WORKITEM_CONTENTS, CONTENTS)
};
using XMLTBWORK_WORKITEMList = HostedList<XMLTBWORK_WORKITEM>;

// The root. HASERR is written only when a log is started afresh; do not read it on a live log
// that must stay without it (a read creates the element).
class XMLTBWORK : public Node {
  CORVANE_ELEMENT(XMLTBWORK, "TBWORK")
  CORVANE_HOSTED(XMLTBWORK_WORKITEM, WORKITEM) // oldest first
  CORVANE_TEXT(XMBH)                           // the project's ID
  CORVANE_TEXT(GYSBH)                          // the project's GYSBH
  CORVANE_TEXT(HASERR)                         // "1" the old log did not load, "2" it was empty
  CORVANE_TEXT(PCMachineGuid)                  // the PC of the latest opening
};

// Parses the file and binds its root TBWORK (XmlLoadError, RootMismatchError).
XMLTBWORK LoadTBWORK(const std::filesystem::path& file);
// A new document with an empty TBWORK root.
XMLTBWORK NewTBWORK();

// ---- what the open and the editors do with the log -----------------------------------------

// A local date and time to the second.
struct LocalDateTime {
  int year = 2000, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
};

// Where the log takes its times from: the system's local time in the program, a fixed
// sequence in tests. An empty clock reads the system's local time.
using LocalClock = std::function<LocalDateTime()>;

// The local time now, from the system clock.
LocalDateTime SystemLocalTime();

// "yyyymmddhhnnss" (each field zero-padded to its width).
std::string TimeStamp(const LocalDateTime& t);

// Standard Base64 (with "=" padding, no line breaks) of the CP936 bytes of a UTF-8 text.
// Characters CP936 cannot hold are taken as "?", as the Windows conversion does.
std::string AnsiBase64(std::string_view utf8);

// The identifier texts of this PC, as the machine-identifier routines give them (each one
// empty, or its routine's default, when the PC does not tell).
struct PcIdentifiers {
  std::string CpuText;        // processor identity
  std::string DiskText;       // disk serial numbers
  std::string LocalIpList;    // first address of each adapter, ";"-joined
  std::string PublicIp;       // the public address
  std::string MacList;        // the adapters' MAC addresses
  std::string FileVersion;    // the program's own file version
  std::string WindowsVersion; // the name of the detected system version
  std::string MachineGuid;    // the machine GUID
  std::string BoardUuid;      // the board UUID
};

// How the log of an opening came about.
enum class WorkLogOrigin {
  Loaded,     // the existing file loaded; it keeps whatever HASERR it has
  Missing,    // no file: a new log without HASERR
  Empty,      // a file of 0 bytes: a new log with HASERR "2"
  Unreadable, // the file did not load: a new log with HASERR "1" (the old history is lost)
};

struct ObtainedWorkLog {
  XMLTBWORK log;
  WorkLogOrigin origin = WorkLogOrigin::Missing;
  std::string error; // why the existing file did not load (Unreadable only)
};

// The log of the project whose work log file is `file`: loads it, or starts a new one whose
// XMBH and GYSBH are the project's ID and GYSBH (then HASERR as WorkLogOrigin says). Never
// throws for the file's sake; the old file is replaced only by the next save.
ObtainedWorkLog ObtainWorkLog(const std::filesystem::path& file, const XMLPROJECT& project);

// Records an opening on this PC: the log's PCMachineGuid, then a new WORKITEM appended after
// the last child of the log, with SXH (the number of work items now), WORKTYPE "0", TIME and
// its PARAMETERS in the order CPUID, HDSerialNumber, IP, MAC, SN, OS, PCMachineGuid. Returns
// the new work item (the current work item of the opening). Changes the log in memory only.
XMLTBWORK_WORKITEM RecordOpening(const XMLTBWORK& log, const PcIdentifiers& pc, const LocalClock& clock);

// Records a saved content in the opening's work item: a new CONTENT of its CONTENTS with TIME,
// ID, NRMC, TYPE "1", PKGID and, when packageId is not empty, PKGNAME, in that order. Returns
// the new entry (the current log content).
XMLTBWORK_WORKITEM_CONTENTS_CONTENT RecordSavedContent(const XMLTBWORK_WORKITEM& item, std::string_view contentId,
                                                       std::string_view contentName, std::string_view packageId,
                                                       std::string_view packageName, const LocalClock& clock);

} // namespace corvane::model
