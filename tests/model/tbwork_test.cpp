/*
 * Tests the work log from its building blocks up to whole files. Small cases pin the element
 * names, the CP936 Base64 encoding and the 14-digit time stamps; the larger ones go through the
 * sequence a session needs: ObtainWorkLog loads or starts a log, RecordOpening appends a numbered
 * item, RecordSavedContent adds contents to that item, and SaveXmlToFile writes the log for the
 * next opening. Times come from a scripted clock and PC data from fixed values, so the results can
 * be compared with golden texts.
 */
#include "core/textfile.h"
#include "model/tbwork.h"

#include <sys/stat.h>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "golden_support.h"
#include "support/testdirs.h"

namespace corvane::model {
namespace {

// Shorthand for the property lists in the first test; it is undefined again straight after it.
#define P(Class, Name) MODEL_TEXT_PROP(Class, Name)

TEST(WorkLog, PropertyNamesAndNestingMatchTheGoldenText)
{
  XMLTBWORK log = NewTBWORK();
  XMLTBWORK_WORKITEM item = log.WORKITEM().Add();
  SetTexts(log, {P(XMLTBWORK, XMBH), P(XMLTBWORK, GYSBH), P(XMLTBWORK, HASERR), P(XMLTBWORK, PCMachineGuid)});
  SetTexts(item, {P(XMLTBWORK_WORKITEM, SXH), P(XMLTBWORK_WORKITEM, WORKTYPE), P(XMLTBWORK_WORKITEM, TIME)});
  using PA = XMLTBWORK_WORKITEM_PARAMETERS;
  SetTexts(item.PARAMETERS(),
           {P(PA, CPUID), P(PA, HDSerialNumber), P(PA, MAC), P(PA, IP), P(PA, SN), P(PA, OS), P(PA, PCMachineGuid)});
  SetTexts(item, {P(XMLTBWORK_WORKITEM, CAID)});
  using C = XMLTBWORK_WORKITEM_CONTENTS_CONTENT;
  SetTexts(item.CONTENTS().Add(), {P(C, ID), P(C, NRMC), P(C, TYPE), P(C, TIME), P(C, PKGID), P(C, PKGNAME)});
  ExpectGoldenText(IndentedXml(log), "tbwork-properties.xml");
}

#undef P

// Base64 turns each started group of 3 bytes into 4 characters. The rows for f, fo and foo cover
// two, one and no padding signs. The first Chinese row has 4 bytes: D6 D0 CE gives 1tDO and C4
// alone gives xA==. A character outside CP936 becomes a single question mark, however many UTF-8
// bytes it had.
TEST(WorkLog, Base64IsTakenOverTheCp936BytesOnOneLine)
{
  struct Row {
    const char* text;
    const char* base64;
  } rows[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foobar", "Zm9vYmFy"},
      {"中文", "1tDOxA=="},           // D6 D0 CE C4
      {"€", "gA=="},                  // the single byte 0x80
      {"\xF0\x9F\x98\x80", "Pw=="},   // not in CP936: "?"
      {"\xFF", "Pw=="},               // not UTF-8: "?"
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(AnsiBase64(row.text), row.base64);
  }
  // Encoders that wrap at 76 columns would break this one; the log holds it on one line.
  const std::string longText(200, 'x');
  const std::string encoded = AnsiBase64(longText);
  // 200 bytes make 67 groups, the last one padded, and 67 times 4 is 268.
  EXPECT_EQ(encoded.size(), 268u);
  EXPECT_EQ(encoded.find_first_of("\r\n"), std::string::npos);
}

TEST(WorkLog, TimeStampsArePaddedToFourteenDigits)
{
  // Single digits get a leading zero, so 3:04:05 on 2 January ends in 0102030405.
  EXPECT_EQ(TimeStamp({2026, 1, 2, 3, 4, 5}), "20260102030405");
  EXPECT_EQ(TimeStamp({2026, 12, 31, 23, 59, 58}), "20261231235958");
  EXPECT_EQ(TimeStamp(SystemLocalTime()).size(), 14u);
  // Without a clock the log takes the system's local time.
  XMLTBWORK log = NewTBWORK();
  // The system time cannot be known in advance, so the stamp is bracketed by one taken before and
  // one taken after. Comparing them as strings works because the fixed width, with the year first,
  // makes text order the same as time order.
  const std::string before = TimeStamp(SystemLocalTime());
  const std::string stamped = RecordOpening(log, PcIdentifiers{}, LocalClock()).TIME();
  const std::string after = TimeStamp(SystemLocalTime());
  EXPECT_LE(before, stamped);
  EXPECT_LE(stamped, after);
}

// A clock that gives the times in order, one per call, and fails the test when it runs out.
LocalClock Times(std::vector<LocalDateTime> times)
{
  // The lambda is not mutable, so it could not advance a counter it held by value. Behind a shared
  // pointer the position can move on, and copies of the clock draw from the same sequence.
  auto next = std::make_shared<size_t>(0);
  return [times = std::move(times), next]() {
    if (*next >= times.size()) {
      ADD_FAILURE() << "the clock was asked more often than expected";
      // A default time lets the caller finish; the recorded failure already fails the test.
      return LocalDateTime{};
    }
    return times[(*next)++];
  };
}

// The smallest project a log can be started from: a new log takes its XMBH from ID and its GYSBH
// from the element of the same name.
XMLPROJECT Project()
{
  return ParseRoot<XMLPROJECT>("<PROJECT><ID>P-0158</ID><GYSBH>91430100MA4L2X3Y5K</GYSBH></PROJECT>");
}

// Only the CPU text and the machine GUID differ between the PCs in these tests; the rest is fixed
// so that the golden text stays stable.
PcIdentifiers Pc(const char* cpu, const char* machineGuid)
{
  PcIdentifiers pc;
  pc.CpuText = cpu;
  pc.DiskText = "1|WD-希捷01##";
  pc.LocalIpList = "192.168.1.23;10.0.0.5";
  pc.PublicIp = "113.246.88.17";
  pc.MacList = "3C-7C-3F-1A-2B-4D";
  pc.FileVersion = "1.0.0.0";
  pc.WindowsVersion = "WinNone";
  pc.MachineGuid = machineGuid;
  pc.BoardUuid = "03000200-0400-0500-0006-000700080009";
  return pc;
}

// Three openings of one project, the first on one PC and the later two on another, saved
// after each as the save step does: the first starts the log, the later ones load it and
// append, and the log's PCMachineGuid follows the latest PC. Two contents are saved during
// the first opening and one during the third. The whole file is pinned by a reviewed text;
// the disk text holds Chinese, whose Base64 is taken over its CP936 bytes.
TEST(WorkLog, ThreeOpeningsAppendNumberedItemsAndKeepTheEarlierOnes)
{
  testing::TempDir dir;
  const auto file = dir / "TBWorkList.xml";
  const XMLPROJECT project = Project();
  const PcIdentifiers pcA =
      Pc("8|2|000906ea-00100800-7ffafbbf-bfebfbff|GenuineIntel", "{6F1A2B3C-4D5E-4F60-8172-93A4B5C6D7E8}");
  const PcIdentifiers pcB =
      Pc("4|2|000806c1-00100800-7ffafbbf-bfebfbff|GenuineIntel", "{0B1C2D3E-0000-4000-8000-ABCDEF012345}");

  ObtainedWorkLog first = ObtainWorkLog(file, project);
  ASSERT_EQ(first.origin, WorkLogOrigin::Missing);
  // The clock holds one time, so RecordOpening may ask for it only once. The same holds for each
  // call below that gets a clock of its own.
  XMLTBWORK_WORKITEM item1 = RecordOpening(first.log, pcA, Times({{2026, 12, 8, 14, 30, 15}}));
  // A fresh log: XMBH, GYSBH, PCMachineGuid, then the item; no HASERR.
  std::vector<std::string> order;
  for (pugi::xml_node c = first.log.raw().first_child(); c; c = c.next_sibling())
    order.push_back(c.name());
  EXPECT_EQ(order, (std::vector<std::string>{"XMBH", "GYSBH", "PCMachineGuid", "WORKITEM"}));
  order.clear();
  for (pugi::xml_node c = item1.raw().first_child(); c; c = c.next_sibling())
    order.push_back(c.name());
  EXPECT_EQ(order, (std::vector<std::string>{"SXH", "WORKTYPE", "TIME", "PARAMETERS"}));
  // The handle from RecordOpening still refers to the item inside the log, so contents recorded
  // through it are part of the text saved next.
  RecordSavedContent(item1, "c0101", "", "", "", Times({{2026, 12, 8, 15, 2, 44}}));
  RecordSavedContent(item1, "c0201", "", "pkg01", "", Times({{2026, 12, 8, 15, 26, 10}}));
  ASSERT_TRUE(SaveXmlToFile(first.log.Xml(), file));

  ObtainedWorkLog second = ObtainWorkLog(file, project);
  ASSERT_EQ(second.origin, WorkLogOrigin::Loaded);
  // The first item's text as loaded, before further openings append to the log; two more saves and
  // loads must leave it unchanged.
  const std::string firstItemLoaded = second.log.WORKITEM()[0].Xml();
  XMLTBWORK_WORKITEM item2 = RecordOpening(second.log, pcB, Times({{2026, 12, 9, 9, 0, 1}}));
  EXPECT_EQ(item2.SXH(), "2");
  ASSERT_TRUE(SaveXmlToFile(second.log.Xml(), file));

  ObtainedWorkLog third = ObtainWorkLog(file, project);
  ASSERT_EQ(third.origin, WorkLogOrigin::Loaded);
  XMLTBWORK_WORKITEM item3 = RecordOpening(third.log, pcB, Times({{2026, 12, 10, 20, 15, 0}}));
  RecordSavedContent(item3, "c0301", "技术方案", "pkg01", "彩色多普勒超声诊断仪",
                     Times({{2026, 12, 10, 20, 40, 9}}));
  ASSERT_TRUE(SaveXmlToFile(third.log.Xml(), file));

  XMLTBWORK back = LoadTBWORK(file);
  ASSERT_EQ(back.WORKITEM().Count(), 3);
  EXPECT_EQ(back.WORKITEM()[0].Xml(), firstItemLoaded);
  EXPECT_EQ(back.WORKITEM()[2].SXH(), "3");
  // HASERR marks a log that had to be started afresh from a bad file, so this undisturbed series
  // must not have one.
  EXPECT_EQ(back.raw().child("HASERR"), pugi::xml_node());
  ExpectGoldenText(IndentedXml(back), "tbwork-three-openings.xml");
}

TEST(WorkLog, AnExistingLogThatIsEmptyOrUnreadableIsStartedAfresh)
{
  // Each row prepares the file in its own way and states the outcome. A missing file gives no
  // HASERR, an empty one gives 2 and an unreadable one gives 1. Blanks alone count as unreadable,
  // not as empty.
  struct Row {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    WorkLogOrigin origin;
    const char* haserr; // nullptr: no HASERR element
    const char* xmbh;
    int itemsBefore;
  } rows[] = {
      {"no file", [](const std::filesystem::path&) {}, WorkLogOrigin::Missing, nullptr, "P-0158", 0},
      {"zero bytes", [](const std::filesystem::path& f) { testing::WriteBytes(f, ""); }, WorkLogOrigin::Empty, "2",
       "P-0158", 0},
      {"not XML", [](const std::filesystem::path& f) { testing::WriteBytes(f, "这不是XML"); },
       WorkLogOrigin::Unreadable, "1", "P-0158", 0},
      {"blanks only", [](const std::filesystem::path& f) { testing::WriteBytes(f, "  \r\n"); },
       WorkLogOrigin::Unreadable, "1", "P-0158", 0},
      {"cut short",
       [](const std::filesystem::path& f) { testing::WriteBytes(f, "<TBWORK><XMBH>P-0158</XMBH><WORKITEM>"); },
       WorkLogOrigin::Unreadable, "1", "P-0158", 0},
      {"another root", [](const std::filesystem::path& f) { testing::WriteBytes(f, "<ANNEX/>"); },
       WorkLogOrigin::Unreadable, "1", "P-0158", 0},
      {"a folder in its place", [](const std::filesystem::path& f) { std::filesystem::create_directories(f); },
       WorkLogOrigin::Unreadable, "1", "P-0158", 0},
      {"a log that loads keeps its own values",
       [](const std::filesystem::path& f) {
         testing::WriteBytes(f, "<TBWORK><XMBH>OTHER</XMBH><GYSBH>G</GYSBH><HASERR>1</HASERR><WORKITEM><SXH>1</SXH>"
                                "</WORKITEM></TBWORK>");
       },
       WorkLogOrigin::Loaded, "1", "OTHER", 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A folder for each row, so that what one row leaves behind is not found by the next.
    testing::TempDir dir;
    const auto file = dir / "TBWorkList.xml";
    row.make(file);
    ObtainedWorkLog got = ObtainWorkLog(file, Project());
    EXPECT_EQ(got.origin, row.origin);
    // There is an error text exactly when the file was unreadable; a missing or empty file is
    // reported through the origin alone.
    EXPECT_EQ(got.error.empty(), row.origin != WorkLogOrigin::Unreadable) << got.error;
    const pugi::xml_node haserr = got.log.raw().child("HASERR");
    if (row.haserr) {
      EXPECT_EQ(std::string(haserr.text().get()), row.haserr);
    } else {
      EXPECT_FALSE(haserr);
    }
    EXPECT_EQ(got.log.XMBH(), row.xmbh);
    EXPECT_EQ(got.log.WORKITEM().Count(), row.itemsBefore);
    XMLTBWORK_WORKITEM item = RecordOpening(got.log, Pc("cpu", "{guid}"), Times({{2026, 1, 1, 0, 0, 0}}));
    // Numbering goes on from the items already there: the loaded log with one item gives 2, a
    // fresh log gives 1.
    EXPECT_EQ(item.SXH(), std::to_string(row.itemsBefore + 1));
    // A loaded log keeps its own supplier number, here G, so only a fresh one must carry the
    // project's.
    if (row.origin != WorkLogOrigin::Loaded) {
      EXPECT_EQ(got.log.GYSBH(), "91430100MA4L2X3Y5K");
    }
  }
}

TEST(WorkLog, ASavedContentNamesItsPackageOnlyWhenThereIsOne)
{
  // The package ID decides, not the name. Without an ID, PKGID is written empty and PKGNAME is
  // left out even though a name was passed. With an ID, PKGNAME is written even when the name is
  // empty.
  struct Row {
    const char* name;
    const char* packageId;
    const char* packageName;
    const char* xml;
  } rows[] = {
      {"common content", "", "ignored",
       "<CONTENT><TIME>20261208150244</TIME><ID>c1</ID><NRMC>名称</NRMC><TYPE>1</TYPE><PKGID></PKGID></CONTENT>"},
      {"per-package content", "pkg01", "",
       "<CONTENT><TIME>20261208150244</TIME><ID>c1</ID><NRMC>名称</NRMC><TYPE>1</TYPE><PKGID>pkg01</PKGID>"
       "<PKGNAME></PKGNAME></CONTENT>"},
      {"per-package content with its name", "pkg01", "一包",
       "<CONTENT><TIME>20261208150244</TIME><ID>c1</ID><NRMC>名称</NRMC><TYPE>1</TYPE><PKGID>pkg01</PKGID>"
       "<PKGNAME>一包</PKGNAME></CONTENT>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    XMLTBWORK log = NewTBWORK();
    XMLTBWORK_WORKITEM item = log.WORKITEM().Add();
    XMLTBWORK_WORKITEM_CONTENTS_CONTENT c =
        RecordSavedContent(item, "c1", "名称", row.packageId, row.packageName, Times({{2026, 12, 8, 15, 2, 44}}));
    EXPECT_EQ(c.Xml(), row.xml);
    // The returned handle must be the content that was added to the item, so that a caller can go
    // on working with it.
    EXPECT_EQ(item.CONTENTS()[0], c);
  }
}

} // namespace
} // namespace corvane::model
