// The open command over real tender archives: written by our own ZIP component and by
// Info-ZIP's zip, extracted by the real component into a private temporary folder, with the
// person and the main window replaced by recorders.

#include "app/projectopen.h"

#include "core/encoding.h"
#include "support/fakeprompts.h"
#include "support/sampletender.h"
#include "support/testdirs.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <zlib.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

// POSIX leaves the declaration of this variable to the program. Spawn hands it on, so the zip
// child runs with the environment of the test.
extern char** environ;

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::FakePrompts;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// Used on both sides: Pack and PackRaw encrypt with it, and OpenFixture gives it to the opener.
// The wrong-password row works by handing Pack a different one.
const std::string kPassword = "Pqrc%{hvxw}%571MNTYA**..======gf424";
const std::string kGbkPdf = "zbwj/招标文件.pdf"; // its entry name is stored in CP936

// ---- a tender, as files and as an archive --------------------------------------------------

struct ProjectFields {
  // Goes as is between the HASKEY tags. With "0" no certificate binding is asked for, so a tender
  // with the default fields opens without one.
  std::string haskey = "0";
  // Empty by default, which the first test expects to end as SupplierCaCode 5; "sxca" gives 9 in
  // the binding test.
  std::string gysKeybz;
  std::string exeVersion = "1.0.0.0";
  // When this is empty the session ends up with a default watermark text, which two tests compare.
  std::string watermark;
  // One package that nobody ticked: the open ticks it by itself, so tests expect its SFXY to
  // become 1. The value is raw markup, which lets a test put in several packages or an SFXY such
  // as "yes".
  std::string packages = "<PACKAGE><ID>B1</ID><BBH>01</BBH><BMC>超声诊断仪</BMC><SFXY>0</SFXY></PACKAGE>";
};

// Starts from the defaults and lets the callback change a few of them, so a table row states just
// what differs and stays a single expression.
ProjectFields With(const std::function<void(ProjectFields&)>& change)
{
  ProjectFields fields;
  change(fields);
  return fields;
}

// Joins the fields without XML escaping, which packages depends on because it is markup itself; a
// plain value holding < or & would break the document. The fixed words szca and hcca_sm2 are what
// the first test expects back as the codes 4 and 1.
std::string ProjectXml(const ProjectFields& f)
{
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROJECT><ID>P-001</ID><ZBBH>ZB-2026-01</ZBBH>"
         "<XMMC>医疗设备采购</XMMC><CGFS>公开招标</CGFS><KBSJ>20260301093000</KBSJ><KBDD>开标室</KBDD>"
         "<DLJGMC>代理机构</DLJGMC><GYSBH>G-9</GYSBH><GYSMC>康达医疗</GYSMC><HASKEY>" +
         f.haskey + "</HASKEY><GysKeybz>" + f.gysKeybz +
         "</GysKeybz><DljgKeybz>szca</DljgKeybz><ServerKeybz>hcca_sm2</ServerKeybz><AppId>app-1</AppId>"
         "<AppSecret>s3cret</AppSecret><InitInfo>init</InitInfo><PDFWATER>" +
         f.watermark + "</PDFWATER><PACKAGES>" + f.packages +
         "</PACKAGES><DIRECTORIES><DIRECTORY><ID>D1</ID><SYBDS/></DIRECTORY></DIRECTORIES><VERSION><EXE_VERSION>" +
         f.exeVersion + "</EXE_VERSION></VERSION></PROJECT>\n";
}

// The packed files and the entries of filelist.xml are kept apart so that a test can make them
// disagree. Erasing from files leaves a listed file missing, erasing from list leaves a packed
// file unlisted, and adding to list alone names something that was not packed.
struct Tender {
  std::map<std::string, std::string> files; // name in the archive -> bytes
  // Adds to both sides at once. A second call with the same name replaces the bytes but lists the
  // name twice.
  void listed(const std::string& name, int kind, const std::string& bytes)
  {
    files[name] = bytes;
    list.push_back({name, kind});
  }
  // StandardTender puts the data file first, and the row without a listed data file relies on that
  // when it erases the first element.
  std::vector<std::pair<std::string, int>> list; // filelist.xml entries in order
  // Also switched off when a test puts a filelist.xml of its own into files; otherwise Names would
  // hand that name to the packer twice.
  bool withFileList = true;

  // Names are put into the attribute unescaped, so they must hold no quotes or ampersands. The
  // spelling of WJLB matters as well: one failure row searches the result for it and replaces it.
  std::string fileListXml() const
  {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ANNEX>";
    for (const auto& [name, kind] : list)
      xml += "<FILE WJM=\"" + name + "\" NRMC=\"\" WJLB=\"" + std::to_string(kind) + "\"/>";
    return xml + "</ANNEX>\n";
  }
};

// A tender with a data file, a CP936-named document, the work log and a converted file.
Tender StandardTender(const ProjectFields& fields = {})
{
  Tender t;
  t.listed("ZB-2026-01.xml", 1, ProjectXml(fields));
  t.listed(kGbkPdf, 21, "%PDF-1.4 tender document\n");
  t.listed("resources/tb/A1.pdf", 16, "%PDF-1.4 converted\n");
  // Packed but not listed, so leaving it out does not count as a missing file: WorkLogVariants
  // erases it and the tender still opens. It holds no work item, so the item added by an open gets
  // number 1.
  t.files["TBWorkList.xml"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TBWORK><XMBH>P-001</XMBH><GYSBH>G-9</GYSBH></TBWORK>\n";
  return t;
}

// The member names for our own packer, relative to the tree WriteTree makes. Both functions follow
// the same withFileList rule, so that a file stands behind each name.
std::vector<std::string> Names(const Tender& t)
{
  std::vector<std::string> names;
  if (t.withFileList)
    names.push_back("filelist.xml");
  for (const auto& [name, bytes] : t.files)
    names.push_back(name);
  return names;
}

// No folders are made here, so WriteBytes has to create the parents of names such as zbwj/...
// itself. A name with backslashes is one ordinary file name on this platform and lands in the root
// of the tree.
void WriteTree(const Tender& t, const fs::path& dir)
{
  if (t.withFileList)
    WriteBytes(dir / "filelist.xml", t.fileListXml());
  for (const auto& [name, bytes] : t.files)
    WriteBytes(dir / name, bytes);
}

// Runs a program found through PATH and waits for it to end. argv is taken by value because
// posix_spawnp wants writable pointers, and these point into the strings. The result is the exit
// code, or -1 after a signal; a failed spawn leaves status at -1, which does not read as a normal
// exit and so gives -1 too.
int Spawn(std::vector<std::string> argv, const fs::path& cwd)
{
  std::vector<char*> args;
  for (std::string& a : argv)
    args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Changes the folder in the child alone. zip must run inside the tree to store names relative to
  // it, and changing the folder of the test process would move it for its other threads as well.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = 0;
  int status = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0)
    waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Ours goes through ZipArchive in the order Names gives. InfoZip runs the external zip program,
// which has to be installed, and lets it walk the tree.
enum class Writer { Ours, InfoZip };

// Packs the tender into `archive` with the archive password.
void Pack(const Tender& t, const fs::path& archive, Writer writer, const std::string& password = kPassword)
{
  const fs::path tree = archive.parent_path() / (archive.filename().string() + ".tree");
  // A Pack that stopped at a failed assertion leaves its tree behind, and zip -r would then pack
  // the old files too.
  fs::remove_all(tree);
  WriteTree(t, tree);
  // zip adds to an archive that exists already instead of starting a new one, so entries of an
  // earlier tender would survive.
  fs::remove(archive);
  if (writer == Writer::Ours) {
    ZipArchive zip;
    zip.password = password;
    zip.baseDir = tree;
    // A failed ASSERT leaves Pack but not the test that called it, which goes on without a usable
    // archive and fails again at the open.
    ASSERT_TRUE(zip.addFiles(archive, Names(t)).ok());
  } else {
    // Info-ZIP stores a file's name bytes as they are: a name with "\" keeps them, and a
    // document's name is given to it in CP936 bytes.
    for (const auto& [name, bytes] : t.files) {
      // The rename leaves a name in CP936 bytes on disk, and zip stores those bytes. The first
      // test then reads the document under its UTF-8 name, so the open has to convert the name
      // while extracting.
      if (name == kGbkPdf)
        fs::rename(tree / name, tree / "zbwj" / Utf8ToAnsi("招标文件.pdf"));
    }
    // Walking "." with -r also stores entries for the folders themselves, which the list given to
    // our packer does not contain.
    ASSERT_EQ(Spawn({"zip", "-q", "-r", "-P", password, archive.string(), "."}, tree), 0);
  }
  fs::remove_all(tree);
}

// Raw entries for archives no sound writer makes (names outside the folder, links).
struct RawEntry {
  std::string name;
  std::string bytes;
  std::string linkTarget; // not empty: a symbolic link
};

// Goes to libarchive directly because Pack needs a file on disk for each entry: a name such as
// ../x would be written outside the tree, and an absolute one would not land in the tree at all.
void PackRaw(const std::vector<RawEntry>& entries, const fs::path& archive)
{
  struct archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  // The passphrase alone does not turn encryption on; the method has to be chosen as well, and
  // before the first header is written.
  archive_write_set_options(a, "zip:encryption=zipcrypt");
  archive_write_set_passphrase(a, kPassword.c_str());
  ASSERT_EQ(archive_write_open_filename(a, archive.c_str()), ARCHIVE_OK);
  for (const RawEntry& e : entries) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    if (!e.linkTarget.empty()) {
      // A link carries its target in the entry itself, so no size is set here and the data call
      // further down is skipped for it.
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_symlink(entry, e.linkTarget.c_str());
      archive_entry_set_perm(entry, 0777);
    } else {
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_perm(entry, 0644);
      // libarchive takes no more data for the entry than the size declared before its header is
      // written.
      archive_entry_set_size(entry, static_cast<la_int64_t>(e.bytes.size()));
    }
    archive_write_header(a, entry);
    if (e.linkTarget.empty())
      archive_write_data(a, e.bytes.data(), e.bytes.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
}

// A ZIP archive of one entry of `mib` MiB of zeros, made without deflating them all: after a
// full flush the deflated form of each MiB of zeros is the same bytes, so they are made once
// and repeated. Unencrypted (the space check reads no data).
void PackZeros(const fs::path& archive, const std::string& name, std::uint32_t mib)
{
  const std::string zeros(1u << 20, '\0');
  z_stream z{};
  // Negative window bits ask for raw deflate without the zlib header and checksum, which is the
  // form a ZIP entry holds; the ZIP headers carry a CRC of their own.
  ASSERT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // A MiB of zeros deflates to about a thousandth of its size, so block has far more room than it
  // needs. tail takes just the closing bytes of the stream.
  std::string block(1u << 20, '\0'), tail(64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
  z.avail_in = static_cast<uInt>(zeros.size());
  z.next_out = reinterpret_cast<Bytef*>(block.data());
  z.avail_out = static_cast<uInt>(block.size());
  // A full flush also ends the output on a byte boundary and makes later data independent of
  // earlier data. Both are needed for copies of block to be written one after another as one valid
  // stream.
  ASSERT_EQ(deflate(&z, Z_FULL_FLUSH), Z_OK);
  block.resize(block.size() - z.avail_out);
  z.next_out = reinterpret_cast<Bytef*>(tail.data());
  z.avail_out = static_cast<uInt>(tail.size());
  // There is no input left, so this produces just the final block. The repeated copies carry no
  // end mark, and without the tail a reader would find the stream cut off.
  ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  tail.resize(tail.size() - z.avail_out);
  deflateEnd(&z);
  const uLong oneCrc = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(zeros.size()));
  // Starts from the checksum of no data, which is 0. crc32_combine then lengthens it by one MiB
  // per step from the two checksums and the length, so 2048 MiB take 2048 small steps and not a
  // pass over 2 GiB.
  uLong crc = crc32(0, nullptr, 0);
  for (std::uint32_t i = 0; i < mib; ++i)
    crc = crc32_combine(crc, oneCrc, static_cast<z_off_t>(zeros.size()));
  const std::uint32_t packed = static_cast<std::uint32_t>(block.size() * mib + tail.size());
  // The size fields are 32 bits wide and no ZIP64 record is written, so mib must stay below 4096.
  // 2048 << 20 is 2147483648, which fits an unsigned value; 4096 << 20 would wrap to 0.
  const std::uint32_t size = mib << 20;
  // Appends the lowest bytes of v, low byte first, as ZIP stores its numbers. The signature
  // 0x04034b50 with 4 bytes comes out as 50 4b 03 04, which starts with the letters PK.
  auto le = [](std::string& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
      out += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  // The local and the central header share their middle part, so one function builds both; the
  // central one has an extra version in front and further fields before the name. It reads crc,
  // packed and size, which must be final by the time it is called. The header offset of 0 holds
  // because the single entry starts the file.
  auto head = [&](std::uint32_t signature, bool central) {
    std::string h;
    le(h, signature, 4);
    if (central)
      le(h, 20, 2); // made by
    le(h, 20, 2);   // needed
    le(h, 0, 2);    // flags
    le(h, 8, 2);    // deflated
    le(h, 0, 4);    // time and date
    le(h, static_cast<std::uint32_t>(crc), 4);
    le(h, packed, 4);
    le(h, size, 4);
    le(h, static_cast<std::uint32_t>(name.size()), 2);
    le(h, 0, 2); // extra
    if (central) {
      le(h, 0, 2); // comment
      le(h, 0, 2); // disk
      le(h, 0, 2); // internal attributes
      le(h, 0, 4); // external attributes
      le(h, 0, 4); // offset of the local header
    }
    return h + name;
  };
  std::ofstream out(archive, std::ios::binary | std::ios::trunc);
  const std::string local = head(0x04034b50, false);
  out << local;
  // The file holds the deflated copies in full, roughly 2 MB for 2048 of them, so its declared
  // sizes are true and the refusal comes from the free space alone.
  for (std::uint32_t i = 0; i < mib; ++i)
    out << block;
  out << tail;
  const std::string central = head(0x02014b50, true);
  out << central;
  std::string end;
  // The end record: two disk numbers, two entry counts of 1, then the size and the offset of the
  // central directory and an empty comment. The directory follows the local header and the packed
  // data directly, so its offset is the sum of those two lengths.
  le(end, 0x06054b50, 4);
  le(end, 0, 4);
  le(end, 1, 2);
  le(end, 1, 2);
  le(end, static_cast<std::uint32_t>(central.size()), 4);
  le(end, static_cast<std::uint32_t>(local.size()) + packed, 4);
  le(end, 0, 2);
  out << end;
}

// The names directly in a folder, sorted.
std::vector<std::string> FolderListing(const fs::path& folder)
{
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  // directory_iterator gives no fixed order, and callers compare the result with a literal list.
  std::sort(names.begin(), names.end());
  return names;
}

// ---- recorders ----------------------------------------------------------------------------

class RecordingHost : public OpenHost {
public:
  // The opener gets references to these members, so it sees what a test set before the open, and
  // the test sees what the opener left in them afterwards.
  bool& FnrChanged() override { return fnrChanged; }
  bool& FjdnrChange() override { return fjdnrChange; }
  bool& FIsSelectPackage() override { return isSelectPackage; }
  int& FCreatePdfCount() override { return createPdfCount; }
  std::string& certcode() override { return certcodeText; }
  // Keeps the latest state besides the call, so a test can ask whether the window ended up
  // unlocked without searching through the calls.
  void setFisLocked(bool locked) override
  {
    isLocked = locked;
    calls.push_back(locked ? "lock" : "unlock");
  }
  void saveProject() override { calls.push_back("save"); }
  void LeavePage() override { calls.push_back("LeavePage"); }
  void showInfoPage() override { calls.push_back("tab_xx"); }
  void pressHomeButton() override { calls.push_back("bt_btn_sy"); }
  // The cursor and the package hint are kept as states and not added to calls, so tests that
  // compare the whole call list do not depend on them.
  void setBusyCursor(bool busy) override { busyCursor = busy; }
  void closeMainWindow() override { calls.push_back("close"); }
  void clearSectionTree() override { calls.push_back("clearTree"); }
  void setPackageHintVisible(bool visible) override { hintVisible = visible; }
  void ShowProjectInfo(const ProjectInfo& shown) override
  {
    info = shown;
    calls.push_back("ShowProjectInfo");
  }
  void ShowTenderFileList() override { calls.push_back("ShowTenderFileList"); }
  void UpdateProgress() override { calls.push_back("UpdateProgress"); }

  // Finds a call at any position since the list was last cleared. A test that means one command
  // alone has to clear calls before it.
  bool called(const std::string& what) const { return std::find(calls.begin(), calls.end(), what) != calls.end(); }

  bool fnrChanged = false, fjdnrChange = false, isSelectPackage = false, isLocked = false, busyCursor = false;
  bool hintVisible = false;
  // Starts at 0, so that the -1 expected after an open shows that the opener has set it.
  int createPdfCount = 0;
  std::string certcodeText;
  ProjectInfo info;
  std::vector<std::string> calls;
};

// Prompts whose event processing can run something in the middle of the open.
class HookedPrompts : public FakePrompts {
public:
  void pumpEvents() override
  {
    ++pumpsSeen;
    FakePrompts::pumpEvents();
    if (onPump) {
      // The hook is taken out of the member before it runs. It may call the opener again, which
      // may process events again, and a hook still in place would then start itself once more. The
      // assignment is needed because a moved-from function is not certain to be empty.
      auto hook = std::move(onPump);
      onPump = nullptr;
      hook();
    }
  }
  std::function<void()> onPump;

  // The open dialog: runs `onChoose` while it is up, then answers as FakePrompts does.
  std::optional<std::string> chooseOpenFile(const std::string& filter) override
  {
    // One-shot in the same way as onPump. It runs before the answer is taken, which places it at
    // the moment when the opener is waiting for the person's choice.
    if (onChoose) {
      auto hook = std::move(onChoose);
      onChoose = nullptr;
      hook();
    }
    return FakePrompts::chooseOpenFile(filter);
  }
  std::function<void()> onChoose;
  std::atomic<int> pumpsSeen{0}; // readable from another thread
};

model::PcIdentifiers SomePc()
{
  model::PcIdentifiers pc;
  pc.CpuText = "GenuineIntel-06";
  pc.DiskText = "WD-123";
  pc.LocalIpList = "10.0.0.2";
  pc.PublicIp = "203.0.113.9";
  pc.MacList = "00:11:22:33:44:55";
  pc.WindowsVersion = "Debian 12";
  pc.MachineGuid = "0f1e2d3c-0000-4000-8000-000000000001";
  pc.BoardUuid = "BOARD-1";
  return pc;
}

// A complete opener over private folders, with recorders in place of the window and the person.
// The order of the members matters: the opener is declared after the session, host and prompts it
// was given and is destroyed before them, and dir comes first so that its folder outlasts them.
struct OpenFixture {
  TempDir dir;
  fs::path temp = dir / "tmp";
  fs::path projects = dir / "projects";
  HookedPrompts prompts;
  RecordingHost host;
  ProjectSession session;
  std::unique_ptr<ProjectOpener> opener;
  int identifierReads = 0;

  std::vector<std::string> killedTitles;

  // configure changes the services of a single test, for instance the free space or the
  // certificate binding; without it the defaults below apply.
  explicit OpenFixture(const std::function<void(OpenServices&)>& configure = {})
  {
    fs::create_directories(temp);
    fs::create_directories(projects);
    OpenServices services;
    services.prompts = &prompts;
    services.tempDir = temp;
    services.exeVersion = "1.2.9.0";
    services.archivePassword = kPassword;
    // A fixed time makes the work item predictable: 2026-03-01 09:05:07 is expected as
    // 20260301090507.
    services.clock = [] { return model::LocalDateTime{2026, 3, 1, 9, 5, 7}; };
    services.readIdentifiers = [this] {
      ++identifierReads;
      return SomePc();
    };
    services.killByTitle = [this](std::string_view title) { killedTitles.emplace_back(title); };
    // Runs after the defaults, so it can replace them, and before the services are moved into the
    // opener, since a later change to this local object would not reach it.
    if (configure)
      configure(services);
    opener = std::make_unique<ProjectOpener>(session, host, std::move(services));
  }

  // Takes the way of the open button: the path is queued as the answer of the dialog and the
  // command is run. Once a project is open the command does not reach the dialog and the queued
  // name would be left over, which is why one test then calls the command directly.
  void open(const fs::path& file)
  {
    prompts.files.push_back(file.string());
    opener->act_openfielExecute(OpenRequest{});
  }
  // Uses the program's own function, so these tests follow the work folder wherever it is placed;
  // WorkFolderNameAndBackupName is the test that pins the name itself.
  fs::path workDir(const fs::path& file) const { return ProjectDirFor(temp, file); }
  // The last modal message (text, caption), or empty.
  std::pair<std::string, std::string> lastMessage() const
  {
    // A pair of empty strings stands for no message, so a comparison with an expected text fails
    // cleanly instead of reading the back of an empty list.
    auto m = prompts.of("message");
    return m.empty() ? std::pair<std::string, std::string>{} : std::pair{m.back().text, m.back().caption};
  }
};

// ---- the open that succeeds -----------------------------------------------------------------

TEST(ProjectOpen, OpensArchivesOfBothWritersAndPublishesTheProject)
{
  struct Row {
    const char* name;
    Writer writer;
    const char* fileName;
    bool backslashEntry; // one listed file is stored under a "\"-separated name
  };
  const Row rows[] = {
      {"our packer", Writer::Ours, "招标项目.eps", false},
      {"Info-ZIP zip -P", Writer::InfoZip, "tender.eps", true},
      {"extension in capitals", Writer::Ours, "TENDER.EPS", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OpenFixture f;
    Tender t = StandardTender();
    // Two work items are in the log already, so the one added by the open has to get number 3.
    t.files["TBWorkList.xml"] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TBWORK><XMBH>P-001</XMBH><GYSBH>G-9</GYSBH>"
                                "<WORKITEM><SXH>1</SXH></WORKITEM><WORKITEM><SXH>2</SXH></WORKITEM></TBWORK>\n";
    // filelist.xml spells this name with backslashes as well, so the open has to match that
    // spelling with the file it extracted to resources/tb/B2.pdf.
    if (row.backslashEntry)
      t.listed("resources\\tb\\B2.pdf", 16, "%PDF-1.4 backslash\n");
    const fs::path file = f.projects / row.fileName;
    Pack(t, file, row.writer);
    // Read before the open, so the backup is compared with the tender as it was packed and not
    // with what the open may have left there.
    const std::string archiveBytes = ReadBytes(file);

    f.open(file);

    ProjectSession& s = f.session;
    ASSERT_TRUE(s.ProjectOpened) << (f.prompts.shownTexts().empty() ? "" : f.prompts.shownTexts().back());
    EXPECT_TRUE(f.prompts.of("message").empty());
    EXPECT_EQ(s.ProjectFileName, file);
    EXPECT_EQ(s.ProjectDir, f.workDir(file));
    EXPECT_EQ(s.ProjectDir.parent_path(), f.temp);
    // 32 characters are the 16 bytes of an MD5 in hexadecimal.
    EXPECT_EQ(s.ProjectDir.filename().string().size(), 32u);
    for (const char* sub : {"pdfout", "tbFile", "pdfoutBack", "resources/tb"})
      EXPECT_TRUE(fs::is_directory(s.ProjectDir / sub)) << sub;
    // The path of this folder is set during the open, but the folder itself is not made yet,
    // unlike the four checked above.
    EXPECT_FALSE(fs::exists(s.QzFileDir));
    EXPECT_EQ(s.QzFileDir, s.ProjectDir / "qzFile");
    EXPECT_EQ(s.FileListFile, s.ProjectDir / "filelist.xml");
    EXPECT_EQ(s.DataXmlFile, s.ProjectDir / "ZB-2026-01.xml");
    EXPECT_EQ(s.TbWorkListFile, s.ProjectDir / "TBWorkList.xml");
    EXPECT_EQ(ReadBytes(s.ProjectDir / kGbkPdf), "%PDF-1.4 tender document\n");
    if (row.backslashEntry) {
      EXPECT_EQ(ReadBytes(s.ProjectDir / "resources/tb/B2.pdf"), "%PDF-1.4 backslash\n");
    }

    // The same model, published after the checks; the kinds and the signing identity.
    EXPECT_EQ(s.CurProject.raw(), s.ProjectModel.raw());
    EXPECT_EQ(s.CurProject.ZBBH(), "ZB-2026-01");
    EXPECT_GT(s.CurAnnex.Count(), 0);
    EXPECT_EQ(s.SupplierCaCode, 5); // a supplier word naming no kind counts as BJCA
    EXPECT_EQ(s.AgencyCaCode, 4);
    EXPECT_EQ(s.ServerCaCode, 1);
    EXPECT_EQ(s.EqbAppId, "app-1");
    EXPECT_EQ(s.EqbAppSecret, "s3cret");
    EXPECT_EQ(s.EqbInitInfo, "init");
    EXPECT_EQ(s.WatermarkText, "投标文件制作工具专用");
    // WorkDir is text with a closing slash, unlike ProjectDir, so a file name can be appended to
    // it directly.
    EXPECT_EQ(s.DqjdInfo.WorkDir(), s.ProjectDir.string() + "/");

    // The backup copy is the archive; the project file is held.
    EXPECT_EQ(ReadBytes(BackupFileFor(file)), archiveBytes);
    EXPECT_TRUE(s.ProjectFileLock.held());

    // The third work item, in memory only.
    EXPECT_EQ(s.CurWorkItem.SXH(), "3");
    EXPECT_EQ(s.CurWorkItem.WORKTYPE(), "0");
    EXPECT_EQ(s.CurWorkItem.TIME(), "20260301090507");
    EXPECT_EQ(s.CurWorkItem.PARAMETERS().IP(), "10.0.0.2;203.0.113.9");
    EXPECT_EQ(s.CurWorkItem.PARAMETERS().SN(), "1.2.9.0");
    EXPECT_EQ(s.CurWorkItem.PARAMETERS().CPUID(), model::AnsiBase64("GenuineIntel-06"));
    EXPECT_EQ(s.CurTbWork.WORKITEM().Count(), 3);
    EXPECT_EQ(ReadBytes(s.TbWorkListFile), t.files["TBWorkList.xml"]);
    EXPECT_EQ(f.identifierReads, 1);

    // The window: the single package ticked, the information shown, nothing left pending.
    EXPECT_EQ(s.CurProject.PACKAGES()[0].SFXY(), 1);
    EXPECT_TRUE(f.host.isSelectPackage);
    EXPECT_FALSE(f.host.hintVisible);
    EXPECT_EQ(f.host.createPdfCount, -1);
    EXPECT_FALSE(f.host.fnrChanged);
    EXPECT_FALSE(f.host.isLocked);
    EXPECT_FALSE(f.host.busyCursor);
    EXPECT_FALSE(s.OpenRunning);
    for (const char* call : {"clearTree", "UpdateProgress", "ShowProjectInfo", "ShowTenderFileList", "tab_xx", "bt_btn_sy"})
      EXPECT_TRUE(f.host.called(call)) << call;
    EXPECT_EQ(f.host.info.xzbd_listb.size(), 1u);
    EXPECT_EQ(f.prompts.of("waitBox").front().text, OpenText::kReading);
    // The last prompt event of the whole open, so neither a wait box nor another box can still be
    // up when it has succeeded.
    EXPECT_EQ(f.prompts.events.back().kind, "hideWait");
    // The title is the bare file name without its folder, in the spelling chosen: TENDER.EPS stays
    // in capitals.
    EXPECT_EQ(f.killedTitles, (std::vector<std::string>{row.fileName}));
  }
}

// Sets an environment variable (or removes it) for the life of the object.
class EnvironmentValue {
public:
  // A null value removes the variable. The name is kept as a pointer and used again by the
  // destructor, so it must outlive the object; the callers pass literals.
  EnvironmentValue(const char* name, const char* value) : name_(name)
  {
    // Copied at once, because the text getenv points to may change or go away with the setenv
    // below.
    if (const char* old = std::getenv(name))
      old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~EnvironmentValue()
  {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  // A copy would put the old value back a second time, possibly over a value set in between.
  EnvironmentValue(const EnvironmentValue&) = delete;
  EnvironmentValue& operator=(const EnvironmentValue&) = delete;

private:
  const char* name_;
  // Empty means that the variable was not set, which is undone by removing it; an empty string
  // would be a different state.
  std::optional<std::string> old_;
};

TEST(ProjectOpen, OpensTheSampleTenderOfMakeSample)
{
  // As scripts/test runs it, and as a developer runs ctest in a build folder of another name
  // without CORVANE_BUILD_DIR: the script finds the packer of this test's own build, not the
  // one of a "build" folder beside it (absent here).
  TempDir tree;
  // The tree gets the script and the sample data and nothing else, so the script cannot come upon
  // a packer there.
  fs::create_directories(tree / "scripts");
  fs::copy_file(testing::SourceDir() / "scripts" / "make-sample", tree / "scripts" / "make-sample");
  fs::create_directories(tree / "resources");
  fs::copy(testing::SourceDir() / "resources" / "sample", tree / "resources" / "sample", fs::copy_options::recursive);
  struct Row {
    const char* name;
    std::optional<fs::path> sourceTree;
  };
  for (const Row& row : {Row{"the environment of scripts/test", std::nullopt},
                         Row{"ctest in a build folder, no build folder in the tree", tree.path()}}) {
    SCOPED_TRACE(row.name);
    // Declared outside the branch so that the changed variables last until the sample has been
    // made and opened. They are restored at the end of the row; the first row leaves them empty
    // and runs in the environment as it is.
    std::optional<EnvironmentValue> source, build, packer;
    if (row.sourceTree) {
      source.emplace("CORVANE_SOURCE_DIR", row.sourceTree->c_str());
      build.emplace("CORVANE_BUILD_DIR", nullptr);
      packer.emplace("CORVANE_EPSPACK", nullptr);
    }
    TempDir sample;
    ASSERT_TRUE(testing::MakeSampleTender(sample.path()));
    const fs::path tender = sample / "HNZC2026-0158.eps";
    ASSERT_TRUE(fs::is_regular_file(tender));
    // Guards the point of the second row: a build folder in the tree would give the script another
    // place to find a packer.
    EXPECT_FALSE(fs::exists(tree / "build"));
    OpenFixture f;
    f.open(tender);
    ASSERT_TRUE(f.session.ProjectOpened) << (f.prompts.shownTexts().empty() ? "" : f.prompts.shownTexts().back());
    EXPECT_EQ(f.session.DataXmlFile, f.session.ProjectDir / "HNZC2026-0158.xml");
    EXPECT_EQ(f.session.CurProject.HASKEY(), "0");
    EXPECT_TRUE(fs::is_regular_file(f.session.ProjectDir / "zbwj" / "招标文件.pdf"));
  }
}

// ---- the failures -------------------------------------------------------------------------

// While it lives, a reader that opened the FIFO and waits for a writer is let go after a few
// seconds (a writer opens and closes it), so an open that reads a FIFO fails its test instead
// of hanging it.
class FifoReleaser {
public:
  explicit FifoReleaser(const fs::path& fifo)
      : thread_([this, fifo] {
          std::unique_lock lock(mutex_);
          while (!stop_) {
            // The wait gives up the mutex meanwhile and looks at stop_ before it sleeps, so a stop
            // set early is not missed. It returns false after five seconds without a stop, and the
            // FIFO is then tried once more.
            if (wake_.wait_for(lock, std::chrono::seconds(5), [this] { return stop_; }))
              break;
            // With a reader waiting this open succeeds and lets the reader's own open return;
            // closing again gives that reader the end of the file. O_NONBLOCK keeps this thread
            // from waiting itself when there is no reader.
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); // fails while nobody reads
            if (fd >= 0)
              ::close(fd);
          }
        })
  {
  }
  ~FifoReleaser()
  {
    {
      // The inner block gives the mutex back before the join. The thread needs it to come out of
      // its wait, so joining while holding it would wait forever.
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  // Declared last because the thread starts in the initialiser list and uses the mutex, the
  // condition and the flag at once; members are built in the order of their declaration.
  std::thread thread_;
};

// One message the person is shown: its text (or, with `prefix`, how it begins) and caption.
struct Shown {
  std::string text;
  std::string caption;
  bool prefix = false;
  // When set, text is not looked at: the loop builds the expected beginning from the path of the
  // file, which is not known yet when the table is written.
  bool namesTender = false; // the text says what went wrong opening the chosen ".eps"
};

TEST(ProjectOpen, FailuresShowTheirMessagesAndOpenNothing)
{
  struct Row {
    const char* name;
    // The path is passed by reference so that a row can change it, as the first one does with
    // ".zip"; the open and the later checks use the changed path.
    std::function<void(OpenFixture&, fs::path& file)> prepare;
    std::vector<PromptAnswer> answers; // the questions expected, and their answers
    std::vector<Shown> messages;       // every message shown, in order
    bool closesWindow = false;
    std::function<void(OpenServices&)> configure = {};
  };
  // The tender and the writer are captured by value, because the callback runs long after this
  // call has returned.
  const auto packed = [](Tender t, Writer w = Writer::Ours) {
    return [t, w](OpenFixture&, fs::path& file) { Pack(t, file, w); };
  };
  // A ZIP keeps its central directory at the end, so half of the bytes is an archive without one.
  const auto truncate = [](const fs::path& file) {
    std::string bytes = ReadBytes(file);
    WriteBytes(file, bytes.substr(0, bytes.size() / 2));
  };
  // The sound backup gives these rows their force: if the opener offered it, a question would be
  // recorded where the row expects none.
  const auto withSoundBackup = [](const std::function<void(const fs::path&)>& make) {
    return [make](OpenFixture&, fs::path& file) {
      Pack(StandardTender(), BackupFileFor(file), Writer::Ours);
      make(file);
    };
  };
  Tender noList = StandardTender();
  noList.withFileList = false;
  Tender noData = StandardTender();
  noData.list.erase(noData.list.begin()); // the data file stays in the archive, unlisted
  Tender badXml = StandardTender();
  badXml.files["ZB-2026-01.xml"] = "<PROJECT><ID>P-001</ID>";
  Tender outside = StandardTender();
  // Goes into the list alone, so filelist.xml names it and the archive has no such entry. From the
  // work folder it leads to a file in f.temp, which the row creates, so a check that followed the
  // name would find it present.
  outside.list.push_back({"../x", 21});
  Tender badKind = StandardTender();
  badKind.list.push_back({"resources/tb/A1.pdf", -1}); // rewritten below to a kind that is no number
  const Shown corrupt{OpenText::kCorrupt, "错误"};
  // A failing entry names itself in Chinese; which entry comes first depends on Info-ZIP's order.
  const Shown wrongPassword{std::string(OpenText::kEntryBusyHead) + "3]:密码不正确：", "提示", true};

  // A row holds its name, preparation, answers and messages, and optionally whether the window
  // closes and a change to the services. The messages are the full sequence: a wrong password
  // first gives the box of the failing entry and then the one about the whole archive.
  const Row rows[] = {
      {"not a tender file",
       [](OpenFixture&, fs::path& file) {
         // The archive in this row is sound, so the refusal can come from the extension alone.
         file.replace_extension(".zip");
         Pack(StandardTender(), file, Writer::Ours);
       },
       {}, {{OpenText::kWrongType, "提示"}}},
      {"wrong password, no backup",
       [](OpenFixture&, fs::path& file) { Pack(StandardTender(), file, Writer::InfoZip, "another password"); }, {},
       {wrongPassword, corrupt}},
      {"zero bytes", [](OpenFixture&, fs::path& file) { WriteBytes(file, ""); }, {}, {corrupt}},
      {"not a ZIP archive", [](OpenFixture&, fs::path& file) { WriteBytes(file, "这不是压缩文件\n"); }, {}, {corrupt}},
      {"truncated archive, no backup",
       [&](OpenFixture&, fs::path& file) {
         Pack(StandardTender(), file, Writer::Ours);
         truncate(file);
       },
       {}, {corrupt}},
      {"truncated archive, backup declined",
       [&](OpenFixture&, fs::path& file) {
         Pack(StandardTender(), file, Writer::Ours);
         // Copied before the tender is cut, so this backup is sound and the declined question is
         // what ends the open. The next row cuts first and copies afterwards, which damages both.
         fs::copy_file(file, BackupFileFor(file));
         truncate(file);
       },
       {PromptAnswer::No}, {corrupt}},
      {"truncated archive, backup damaged too",
       [&](OpenFixture&, fs::path& file) {
         Pack(StandardTender(), file, Writer::Ours);
         truncate(file);
         fs::copy_file(file, BackupFileFor(file));
       },
       {PromptAnswer::Yes}, {corrupt}},
      // Not files: refused before anything opens them, so no backup is offered either.
      {"a folder named .eps", withSoundBackup([](const fs::path& file) { fs::create_directory(file); }), {}, {corrupt}},
      {"a FIFO named .eps", withSoundBackup([](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }),
       {}, {corrupt}},
      {"a link to a device", [](OpenFixture&, fs::path& file) { fs::create_symlink("/dev/zero", file); }, {}, {corrupt}},
      {"no filelist.xml", packed(noList), {}, {{OpenText::kNoFileList, "错误"}}},
      {"malformed filelist.xml",
       [](OpenFixture&, fs::path& file) {
         Tender t = StandardTender();
         t.withFileList = false;
         t.files["filelist.xml"] = "<?xml version=\"1.0\"?>\n<ANNEX><FILE WJM=\"a\"";
         Pack(t, file, Writer::Ours);
       },
       {}, {corrupt}},
      {"a kind in filelist.xml that is not a number",
       [badKind](OpenFixture&, fs::path& file) {
         Tender t = badKind;
         t.withFileList = false;
         std::string xml = badKind.fileListXml();
         // Replaces nine characters, the length of WJLB="-1" with its quotes. The search finds the
         // one entry with kind -1, which was added for this purpose.
         xml.replace(xml.find("WJLB=\"-1\""), 9, "WJLB=\"x\"");
         t.files["filelist.xml"] = xml;
         Pack(t, file, Writer::Ours);
       },
       {}, {corrupt}},
      {"the work folder cannot be made",
       [](OpenFixture& f, fs::path& file) {
         Pack(StandardTender(), file, Writer::Ours);
         fs::remove_all(f.temp);
         // A plain file where the temporary folder should be makes the work folder impossible to
         // create for root as well, which taking away permissions would not do.
         WriteBytes(f.temp, "a file where the temporary folder was");
       },
       {}, {{"", "错误", false, true}}},
      {"2 GiB of zeros, 1 GiB free",
       [](OpenFixture&, fs::path& file) { PackZeros(file, "resources/tb/zeros.bin", 2048); }, {},
       {{OpenText::kNoSpace, "提示"}}, false,
       [](OpenServices& s) { s.freeBytes = [](const fs::path&) { return std::optional<std::uint64_t>(1ull << 30); }; }},
      {"listed file missing, no backup",
       [](OpenFixture&, fs::path& file) {
         Tender t = StandardTender();
         t.files.erase(kGbkPdf);
         Pack(t, file, Writer::Ours);
       },
       {}, {{OpenText::kIncomplete, "错误"}}},
      {"listed file missing from the backup as well",
       [](OpenFixture&, fs::path& file) {
         Tender t = StandardTender();
         t.files.erase("resources/tb/A1.pdf");
         Pack(t, file, Writer::Ours);
         fs::copy_file(file, BackupFileFor(file));
       },
       {}, {{OpenText::kIncomplete, "错误"}}},
      {"listed file in the backup, recovery declined",
       [](OpenFixture&, fs::path& file) {
         Pack(StandardTender(), BackupFileFor(file), Writer::Ours);
         Tender t = StandardTender();
         t.files.erase("resources/tb/A1.pdf");
         Pack(t, file, Writer::Ours);
       },
       {PromptAnswer::No}, {{OpenText::kIncomplete, "错误"}}},
      {"a listed name outside the work folder",
       [outside](OpenFixture& f, fs::path& file) {
         Pack(outside, file, Writer::Ours);
         fs::copy_file(file, BackupFileFor(file));
         // Lies where ../x leads from the work folder. The content is compared near the end of the
         // loop, so overwriting it would be noticed.
         WriteBytes(f.temp / "x", "outside");
       },
       {}, {{OpenText::kIncomplete, "错误"}}},
      {"no data file listed", packed(noData), {}, {{OpenText::kNoDataXml, "错误"}}},
      {"malformed data file", packed(badXml), {}, {{OpenText::kModelError, "错误"}}},
      {"client version too old", packed(StandardTender(With([](ProjectFields& p) { p.exeVersion = "1.2.10"; }))), {},
       {{std::string(OpenText::kVersionHead) + "1.2.10" + OpenText::kVersionTail, "错误"}}, true},
      {"bound to a certificate", packed(StandardTender(With([](ProjectFields& p) {
         p.haskey = "1";
         p.gysKeybz = "bjca";
       }))), {},
       {{OpenText::kBindingUnavailable, ""}}},
      {"bound, negative flag", packed(StandardTender(With([](ProjectFields& p) { p.haskey = "-1"; }))), {},
       {{OpenText::kBindingUnavailable, ""}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OpenFixture f(row.configure);
    fs::path file = f.projects / "tender.eps";
    row.prepare(f, file);
    for (PromptAnswer a : row.answers)
      f.prompts.answers.push_back(a);
    std::optional<FifoReleaser> releaser;
    // symlink_status neither opens the file nor follows a link, so asking does no harm for the
    // FIFO or for the link to /dev/zero. The releaser thread runs for the FIFO row alone.
    if (fs::is_fifo(fs::symlink_status(file)))
      releaser.emplace(file);
    f.open(file);
    // Stops the thread once the first open is over. The repeated open further down is expected to
    // end at the name, as open already.
    releaser.reset();

    const std::vector<testing::PromptEvent> shown = f.prompts.of("message");
    EXPECT_EQ(shown.size(), row.messages.size()) << (shown.empty() ? "" : shown.front().text);
    // A different number of messages is reported above without stopping the test; the smaller
    // count keeps the index inside both lists.
    for (size_t i = 0; i < std::min(shown.size(), row.messages.size()); ++i) {
      const Shown& want = row.messages[i];
      if (want.namesTender) {
        // rfind with position 0 can match at the start of the text and nowhere else, so this tests
        // a prefix.
        EXPECT_EQ(shown[i].text.rfind("打开招标文件“" + file.string() + "”时出错：", 0), 0u) << shown[i].text;
      } else if (want.prefix) {
        EXPECT_EQ(shown[i].text.rfind(want.text, 0), 0u) << shown[i].text;
      } else {
        EXPECT_EQ(shown[i].text, want.text);
      }
      EXPECT_EQ(shown[i].caption, want.caption);
      // Nothing technical reaches the screen: no English detail, no path of the private folder.
      EXPECT_EQ(shown[i].text.find(f.temp.string()), std::string::npos) << shown[i].text;
      for (const char* english : {"archive", "cannot", "error", "failed", "denied", "No such"})
        EXPECT_EQ(shown[i].text.find(english), std::string::npos) << shown[i].text;
    }
    EXPECT_FALSE(f.session.ProjectOpened);
    EXPECT_FALSE(f.session.CurProject);
    EXPECT_FALSE(f.session.CurWorkItem);
    EXPECT_EQ(f.host.called("close"), row.closesWindow);
    // Exactly the questions scripted were asked (an unscripted one would be answered Yes).
    EXPECT_EQ(f.prompts.of("ask").size(), row.answers.size());
    EXPECT_FALSE(f.host.isLocked);
    EXPECT_FALSE(f.host.busyCursor);
    // The wait box is gone before the message.
    const auto& ev = f.prompts.events;
    // Walks backwards from the end to the last message and from there to the nearest wait-box
    // event shown before it; one step further on a reverse iterator is one event earlier. An open
    // that failed before any wait box came up passes too.
    auto last = std::find_if(ev.rbegin(), ev.rend(), [](const auto& e) { return e.kind == "message"; });
    ASSERT_NE(last, ev.rend());
    auto before = std::find_if(last + 1, ev.rend(), [](const auto& e) { return e.kind == "waitBox" || e.kind == "hideWait"; });
    if (before != ev.rend()) {
      EXPECT_EQ(before->kind, "hideWait");
    }
    // Holds when there is no such file, and also when it still has the text that the row about a
    // name outside the work folder wrote.
    EXPECT_FALSE(fs::exists(f.temp / "x") && ReadBytes(f.temp / "x") != "outside");
    const bool refusedByBinding = row.messages.size() == 1 && row.messages[0].text == OpenText::kBindingUnavailable;
    if (refusedByBinding) {
      // A tender the binding refused leaves the program idle with nothing of it kept: the same
      // tender is opened afresh when chosen again.
      EXPECT_TRUE(f.session.ProjectFileName.empty());
      const std::size_t count = f.prompts.of("message").size();
      f.open(file);
      EXPECT_EQ(f.prompts.of("message").size(), count + 1);
      EXPECT_EQ(f.lastMessage(), (std::pair{row.messages[0].text, row.messages[0].caption}));
      continue;
    }
    // A failed open keeps the chosen path although no project is open, unlike a refused binding.
    // That is why choosing the path again ends with kAlreadyOpen and not with the first message.
    EXPECT_EQ(f.session.ProjectFileName, file);

    // The same path again is refused as open already.
    f.open(file);
    EXPECT_EQ(f.lastMessage(), (std::pair<std::string, std::string>{OpenText::kAlreadyOpen, ""}));
  }
}

TEST(ProjectOpen, TheSpaceCheckWantsTheDeclaredSizesAndTheMarginFree)
{
  TempDir dir;
  const fs::path tender = dir / "tender.eps";
  Pack(StandardTender(), tender, Writer::Ours);
  std::vector<ZipEntryInfo> entries;
  ASSERT_TRUE(ListZipEntries(tender, entries).ok());
  std::uint64_t declared = 0;
  // A negative size counts as nothing; cast directly to an unsigned type it would turn into an
  // enormous number.
  for (const ZipEntryInfo& e : entries)
    declared += static_cast<std::uint64_t>(std::max<std::int64_t>(0, e.size));
  ASSERT_GT(declared, 0u);
  EXPECT_EQ(DeclaredArchiveBytes(tender), declared);

  struct Row {
    const char* name;
    std::optional<std::uint64_t> free;
    bool opens;
  };
  // 64u << 20 is 67108864 bytes, and the limit is inclusive: the declared sizes plus that much
  // free space opens, one byte less does not. When the free space is unknown the open goes ahead.
  const Row rows[] = {
      {"exactly the sizes and 64 MiB", declared + (64u << 20), true},
      {"one byte less", declared + (64u << 20) - 1, false},
      {"the system cannot say", std::nullopt, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<fs::path> asked;
    OpenFixture f([&](OpenServices& s) {
      s.freeBytes = [&](const fs::path& folder) {
        asked.push_back(folder);
        return row.free;
      };
    });
    const fs::path file = f.projects / "tender.eps";
    fs::copy_file(tender, file);
    f.open(file);
    EXPECT_EQ(f.session.ProjectOpened, row.opens);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), f.workDir(file)) << "the free space of the work folder's file system";
    if (!row.opens) {
      EXPECT_EQ(f.lastMessage(), (std::pair<std::string, std::string>{OpenText::kNoSpace, "提示"}));
      // Folders are let pass, since the work folder may exist by then; a regular file would mean
      // that extraction had begun.
      for (const auto& e : fs::recursive_directory_iterator(f.temp))
        EXPECT_FALSE(e.is_regular_file()) << "extracted although refused: " << e.path();
    }
  }
}

// A tender reached through a symbolic link opens through its target: the backups live beside
// the target, and a recovery from the backup replaces the target, never the link.
TEST(ProjectOpen, ALinkedProjectFileOpensAndRecoversThroughItsTarget)
{
  struct Row {
    const char* name;
    bool damaged; // the target is damaged and its ".bak" sound
  };
  for (const Row& row : {Row{"sound target", false}, Row{"damaged target, sound backup", true}}) {
    SCOPED_TRACE(row.name);
    OpenFixture f;
    const fs::path target = f.dir / "store" / "目标.eps";
    const fs::path link = f.projects / "tender.eps";
    fs::create_directories(target.parent_path());
    // In the damaged row the sound archive is written as the target's backup alone, and the target
    // then gets bytes that start like a ZIP and are none.
    Pack(StandardTender(), row.damaged ? BackupFileFor(target) : target, Writer::Ours);
    if (row.damaged)
      WriteBytes(target, "PK\x03\x04 damaged");
    fs::create_symlink(target, link);

    f.open(link);
    ASSERT_TRUE(f.session.ProjectOpened) << (f.prompts.shownTexts().empty() ? "" : f.prompts.shownTexts().back());
    EXPECT_EQ(f.session.ProjectFileName, link);
    EXPECT_EQ(f.prompts.of("ask").size(), row.damaged ? 1u : 0u);
    ASSERT_TRUE(fs::is_symlink(link)) << "the link stays a link";
    EXPECT_EQ(fs::read_symlink(link), target);
    // Holds in both rows for different reasons: a sound target is copied to its backup, while a
    // damaged one is replaced by the backup.
    EXPECT_EQ(ReadBytes(BackupFileFor(target)), ReadBytes(target));
    // Neither a backup nor a temporary copy may turn up beside the link, since both belong in the
    // folder of the target.
    EXPECT_EQ(FolderListing(f.projects), (std::vector<std::string>{"tender.eps"}));
    EXPECT_TRUE(f.session.ProjectFileLock.held());
  }
}

TEST(ProjectOpen, EntriesOutsideTheWorkFolderWriteNothingAndFailTheOpen)
{
  // The process id makes a clash unlikely: one of the places checked is the shared /tmp, where a
  // leftover of the same name would fail the test.
  const std::string outsider = "corvane-outside-" + std::to_string(getpid());
  struct Row {
    const char* name;
    RawEntry entry;
  };
  // To Linux the names with a backslash are ordinary file names, but the open reads a backslash as
  // a separator, as the first test shows with B2.pdf. So "..\" has to be refused as a way out of
  // the folder just like "../", and the drive letter like an absolute path.
  const Row rows[] = {
      {"parent", {"../" + outsider, "x", ""}},
      {"absolute", {"/tmp/" + outsider, "x", ""}},
      {"parent after a folder", {"a/../../" + outsider, "x", ""}},
      {"parent with backslash", {"..\\" + outsider, "x", ""}},
      {"drive letter", {"C:\\" + outsider, "x", ""}},
      {"symbolic link", {"link", "", "/tmp/" + outsider}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OpenFixture f;
    const fs::path file = f.projects / "tender.eps";
    Tender t = StandardTender();
    std::vector<RawEntry> entries = {{"filelist.xml", t.fileListXml(), ""}};
    for (const auto& [name, bytes] : t.files)
      entries.push_back({name, bytes, ""});
    // The bad entry follows a complete tender, so the open cannot fail because some file is
    // missing.
    entries.push_back(row.entry);
    PackRaw(entries, file);
    f.open(file);

    EXPECT_EQ(f.lastMessage(), (std::pair<std::string, std::string>{OpenText::kCorrupt, "错误"}));
    EXPECT_EQ(f.prompts.of("message").front().text.rfind(OpenText::kEntryBusyHead, 0), 0u);
    EXPECT_FALSE(f.session.ProjectOpened);
    // From the work folder "../" leads to f.temp; its parent is looked at in case a name was
    // resolved one level too high. The check uses symlink_status because a link to a missing
    // target would otherwise count as absent.
    for (const fs::path& place : {f.temp / outsider, f.temp.parent_path() / outsider, fs::path("/tmp") / outsider,
                                  f.workDir(file) / "link"})
      EXPECT_FALSE(fs::exists(fs::symlink_status(place))) << place;
    for (const auto& e : fs::recursive_directory_iterator(f.temp))
      EXPECT_FALSE(e.is_symlink()) << e.path();
  }
}

// ---- recovery from the backup copy ---------------------------------------------------------

TEST(ProjectOpen, RecoversFromTheBackupCopy)
{
  {
    SCOPED_TRACE("damaged archive, sound backup");
    OpenFixture f;
    const fs::path file = f.projects / "tender.eps";
    Pack(StandardTender(), BackupFileFor(file), Writer::Ours);
    WriteBytes(file, "PK\x03\x04 not an archive");
    f.open(file);
    ASSERT_TRUE(f.session.ProjectOpened);
    // No answer was scripted, and FakePrompts then says Yes, which starts the recovery.
    EXPECT_EQ(f.prompts.of("ask").size(), 1u);
    EXPECT_EQ(f.prompts.of("ask").front().text, OpenText::kAskRestoreArchive);
    EXPECT_EQ(f.prompts.of("ask").front().caption, "提示");
    EXPECT_EQ(ReadBytes(file), ReadBytes(BackupFileFor(file)));
    for (const auto& e : fs::directory_iterator(f.projects))
      EXPECT_NE(e.path().filename().string().front(), '~') << "temporary copy left behind";
  }
  {
    SCOPED_TRACE("one listed file missing, found in the backup");
    OpenFixture f;
    const fs::path file = f.projects / "tender.eps";
    // The backup comes from Info-ZIP, so the missing document has to be found there under its
    // CP936 name although the list gives it in UTF-8.
    Pack(StandardTender(), BackupFileFor(file), Writer::InfoZip);
    Tender t = StandardTender();
    t.files.erase(kGbkPdf);
    Pack(t, file, Writer::Ours);
    f.open(file);
    ASSERT_TRUE(f.session.ProjectOpened);
    ASSERT_EQ(f.prompts.of("ask").size(), 1u);
    EXPECT_EQ(f.prompts.of("ask").front().text, OpenText::kAskRestoreFile);
    EXPECT_EQ(ReadBytes(f.session.ProjectDir / kGbkPdf), "%PDF-1.4 tender document\n");
  }
}

TEST(ProjectOpen, MakesTheBackupCopyOnlyWhenMissingOrTooSmall)
{
  struct Row {
    const char* name;
    std::string backup; // "" none
    bool replaced;
  };
  // The limit lies between 49 and 50 bytes. The 50 letters are no archive and are kept all the
  // same, so it is the size that decides and not the content.
  const Row rows[] = {
      {"missing", "", true},
      {"49 bytes", std::string(49, 'b'), true},
      {"50 bytes", std::string(50, 'b'), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OpenFixture f;
    const fs::path file = f.projects / "tender.eps";
    Pack(StandardTender(), file, Writer::Ours);
    if (!row.backup.empty())
      WriteBytes(BackupFileFor(file), row.backup);
    f.open(file);
    ASSERT_TRUE(f.session.ProjectOpened);
    EXPECT_EQ(ReadBytes(BackupFileFor(file)), row.replaced ? ReadBytes(file) : row.backup);
  }
}

// ---- the old work folder ------------------------------------------------------------------

TEST(ProjectOpen, AnOldWorkFolderIsRemovedBeforeExtraction)
{
  OpenFixture f;
  const fs::path file = f.projects / "tender.eps";
  Pack(StandardTender(), file, Writer::Ours);
  const fs::path old = f.workDir(file);
  WriteBytes(old / "stale.txt", "from the last run");
  WriteBytes(old / "locked" / "inner.txt", "read-only folder");
  // The open makes a new pdfoutBack, so the folder's presence proves nothing; the old file in it
  // shows whether it was really emptied.
  WriteBytes(old / "pdfoutBack" / "old.pdf", "old backup extraction");
  // Without write permission on the folder its file cannot be deleted by an ordinary user, so the
  // open has to restore the permission or find another way. For root the bit has no effect.
  fs::permissions(old / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  f.open(file);
  ASSERT_TRUE(f.session.ProjectOpened);
  EXPECT_FALSE(fs::exists(old / "stale.txt"));
  EXPECT_FALSE(fs::exists(old / "locked"));
  EXPECT_FALSE(fs::exists(old / "pdfoutBack" / "old.pdf"));
  for (const auto& e : fs::directory_iterator(f.temp))
    EXPECT_EQ(e.path(), old) << "a moved-aside folder was left";
}

// ---- the work log -------------------------------------------------------------------------

TEST(ProjectOpen, WorkLogVariants)
{
  struct Row {
    const char* name;
    std::optional<std::string> log; // nullopt: no TBWorkList.xml in the archive
    const char* haserr;              // nullptr: the log has none
    const char* sxh;
  };
  // A bad work log does not stop the open. A new one is begun with the ids of the project and
  // numbering from 1, and HASERR keeps the reason: 2 for an empty file, 1 for text that is not
  // XML, and no element at all when the log was simply absent.
  const Row rows[] = {
      {"missing", std::nullopt, nullptr, "1"},
      {"empty file", std::string(), "2", "1"},
      {"not XML", std::string("<TBWORK><WORKITEM>"), "1", "1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OpenFixture f;
    const fs::path file = f.projects / "tender.eps";
    Tender t = StandardTender();
    if (row.log)
      t.files["TBWorkList.xml"] = *row.log;
    else
      t.files.erase("TBWorkList.xml");
    Pack(t, file, Writer::Ours);
    f.open(file);
    ASSERT_TRUE(f.session.ProjectOpened);
    const pugi::xml_node root = f.session.CurTbWork.raw();
    EXPECT_STREQ(root.child_value("XMBH"), "P-001");
    EXPECT_STREQ(root.child_value("GYSBH"), "G-9");
    if (row.haserr)
      EXPECT_STREQ(root.child_value("HASERR"), row.haserr);
    else
      EXPECT_FALSE(root.child("HASERR"));
    EXPECT_EQ(f.session.CurWorkItem.SXH(), row.sxh);
  }
}

// ---- packages -----------------------------------------------------------------------------

TEST(ProjectOpen, PackageStateAfterTheOpen)
{
  const std::string p1 = "<PACKAGE><ID>B1</ID><BBH>01</BBH><BMC>一</BMC><SFXY>0</SFXY></PACKAGE>";
  const std::string p1on = "<PACKAGE><ID>B1</ID><BBH>01</BBH><BMC>一</BMC><SFXY>1</SFXY></PACKAGE>";
  const std::string p2 = "<PACKAGE><ID>B2</ID><BBH>02</BBH><BMC>二</BMC><SFXY>0</SFXY></PACKAGE>";
  struct Row {
    const char* name;
    std::string packages;
    bool hint, selected;
    std::vector<int> sfxy;
  };
  // A lone package is ticked without being chosen, and no hint is shown. With two packages nothing
  // is ticked for the person, and the hint shows even when one of them was chosen earlier.
  const Row rows[] = {
      {"one package, nobody chose it", p1, false, true, {1}},
      {"two packages, none chosen", p1 + p2, true, false, {0, 0}},
      {"two packages, one chosen", p2 + p1on, true, true, {0, 1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OpenFixture f;
    const fs::path file = f.projects / "tender.eps";
    Pack(StandardTender(With([&row](ProjectFields& p) { p.packages = row.packages; })), file, Writer::Ours);
    f.open(file);
    ASSERT_TRUE(f.session.ProjectOpened);
    EXPECT_EQ(f.host.hintVisible, row.hint);
    EXPECT_EQ(f.host.isSelectPackage, row.selected);
    std::vector<int> sfxy;
    std::vector<bool> ticked;
    for (const model::XMLPACKAGE& p : f.session.CurProject.PACKAGES())
      sfxy.push_back(p.SFXY());
    for (const PackageListItem& item : f.host.info.xzbd_listb)
      ticked.push_back(item.checked);
    EXPECT_EQ(sfxy, row.sfxy);
    // The two lists are compared by position, so the window must show the packages in the order of
    // the document. Stopping on different lengths keeps the index valid.
    ASSERT_EQ(ticked.size(), sfxy.size());
    for (size_t i = 0; i < sfxy.size(); ++i)
      EXPECT_EQ(ticked[i], sfxy[i] == 1);
  }
}

// ---- the command around the open ----------------------------------------------------------

TEST(ProjectOpen, CommandBeforeTheOpen)
{
  {
    SCOPED_TRACE("unsaved changes: saved on Yes, then the dialog is cancelled");
    OpenFixture f;
    f.host.fnrChanged = true;
    // An empty optional is the answer of a cancelled dialog. The open then ends without a message
    // and without keeping a path.
    f.prompts.files.push_back(std::nullopt);
    f.opener->act_openfielExecute(OpenRequest{});
    EXPECT_EQ(f.prompts.of("ask").at(0).text, OpenText::kAskSaveChanges);
    EXPECT_TRUE(f.host.called("save"));
    EXPECT_TRUE(f.session.ProjectFileName.empty());
    EXPECT_TRUE(f.prompts.of("message").empty());
  }
  {
    SCOPED_TRACE("command-line file equal to the chosen one ends silently");
    OpenFixture f;
    // The extension gets this file refused with one message, but its path is kept. Asking for it
    // again from the command line then ends without a word, where the dialog would show
    // kAlreadyOpen.
    const fs::path file = f.projects / "bad.zip";
    WriteBytes(file, "x");
    f.opener->act_openfielExecute(OpenRequest{OpenSource::CommandLine, file.string()});
    ASSERT_EQ(f.prompts.of("message").size(), 1u);
    f.opener->act_openfielExecute(OpenRequest{OpenSource::CommandLine, file.string()});
    EXPECT_EQ(f.prompts.of("message").size(), 1u);
  }
  {
    SCOPED_TRACE("once open, the command shows the information page");
    OpenFixture f;
    const fs::path file = f.projects / "tender.eps";
    Pack(StandardTender(), file, Writer::Ours);
    f.open(file);
    ASSERT_TRUE(f.session.ProjectOpened);
    // Drops the calls of the first open, so that the comparison below covers the second command
    // alone.
    f.host.calls.clear();
    f.opener->act_openfielExecute(OpenRequest{});
    EXPECT_EQ(f.host.calls, (std::vector<std::string>{"LeavePage", "tab_xx"}));
    EXPECT_EQ(f.prompts.files.size(), 0u);
  }
}

// True when another holder keeps `file` locked.
bool HeldLocked(const fs::path& file)
{
  // The opener being tested runs in this same process, so the probe works only because the lock
  // also conflicts between two holders within one process.
  FileLock probe;
  return probe.OpenFileLock(file); // true when the lock could not be taken
}

TEST(ProjectOpen, ARequestDuringTheOpenWaitsForItAndFindsTheProjectOpen)
{
  struct Row {
    const char* name;
    bool duringDialog; // the request comes while the open dialog is up, else during extraction
    OpenSource source; // where the second request comes from
  };
  const Row rows[] = {
      {"the open button pressed again during the extraction", false, OpenSource::Dialog},
      {"the start-up timer's command-line open while the open dialog is up", true, OpenSource::CommandLine},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OpenFixture f;
    const fs::path chosen = f.projects / "chosen.eps";
    const fs::path commandLine = f.projects / "command-line.eps";
    Pack(StandardTender(), chosen, Writer::Ours);
    Pack(StandardTender(), commandLine, Writer::Ours);
    bool lockedMeanwhile = false;
    // Runs from inside the first open. The command has to return at once with nothing done, which
    // the two checks after it confirm; the request itself is carried out when the first open is
    // over.
    auto secondRequest = [&] {
      lockedMeanwhile = f.host.isLocked;
      const OpenRequest request = row.source == OpenSource::CommandLine
                                      ? OpenRequest{OpenSource::CommandLine, commandLine.string()}
                                      : OpenRequest{};
      f.opener->act_openfielExecute(request);
      EXPECT_FALSE(f.session.ProjectOpened) << "the second open ran inside the first";
      EXPECT_FALSE(f.host.called("LeavePage")) << "the second open ran inside the first";
    };
    if (row.duringDialog)
      f.prompts.onChoose = secondRequest;
    else
      f.prompts.onPump = secondRequest;
    f.open(chosen);
    ASSERT_TRUE(f.session.ProjectOpened);
    // The lock is asserted for the request made during the extraction; for the one made while the
    // dialog is up, this test leaves the state open.
    if (!row.duringDialog) {
      EXPECT_TRUE(lockedMeanwhile);
    }
    // One project: the chosen one, its work folder and its lock; nothing of the other file.
    EXPECT_EQ(f.session.ProjectFileName, chosen);
    EXPECT_EQ(f.session.ProjectDir, f.workDir(chosen));
    EXPECT_TRUE(fs::is_directory(f.workDir(chosen)));
    EXPECT_FALSE(fs::exists(f.workDir(commandLine))) << "the command-line tender was extracted too";
    EXPECT_TRUE(HeldLocked(chosen));
    EXPECT_FALSE(HeldLocked(commandLine));
    EXPECT_EQ(f.prompts.of("chooseOpenFile").size(), 1u);
    EXPECT_EQ(f.identifierReads, 1) << "one work item";
    // The second request ran afterwards and found the project open.
    ASSERT_GE(f.host.calls.size(), 2u);
    EXPECT_EQ(f.host.calls[f.host.calls.size() - 2], "LeavePage");
    EXPECT_EQ(f.host.calls.back(), "tab_xx");
    EXPECT_FALSE(f.session.OpenRunning);
  }
}

TEST(ProjectOpen, AProjectOpenedWhileTheDialogIsUpIsTheOneProjectOfTheRun)
{
  // Whatever opens a project while the dialog is up, the file chosen in it is not opened over it.
  OpenFixture f;
  const fs::path chosen = f.projects / "chosen.eps";
  Pack(StandardTender(), chosen, Writer::Ours);
  // Sets just the flag, with no project behind it. The empty ProjectFileName further down
  // therefore shows that the file chosen in the dialog was dropped.
  f.prompts.onChoose = [&] { f.session.ProjectOpened = true; };
  f.open(chosen);
  EXPECT_FALSE(fs::exists(f.workDir(chosen)));
  EXPECT_TRUE(f.session.ProjectFileName.empty());
  EXPECT_EQ(f.host.calls, (std::vector<std::string>{"LeavePage", "tab_xx"}));
}

TEST(ProjectOpen, TheBindingDecidesForABoundTender)
{
  struct Row {
    const char* name;
    const char* haskey;
    BindingOutcome outcome;
    bool called, opened, closed;
  };
  // The first row answers Refused on purpose: if an unbound tender did ask the binding, it would
  // not open. The last one uses -3, since a negative flag counts as bound too.
  const Row rows[] = {
      {"not bound: the binding is not asked", "0", BindingOutcome::Refused, false, true, false},
      {"bound and passed", "1", BindingOutcome::Passed, true, true, false},
      {"bound and refused", "1", BindingOutcome::Refused, true, false, false},
      {"bound, the binding closes the program", "-3", BindingOutcome::CloseWindow, true, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int calls = 0;
    std::int32_t supplier = -1;
    bool waitHidden = false;
    // The callback needs the fixture that is still being built when the callback is handed over.
    // The pointer is filled right after that, before the open that calls it.
    OpenFixture* fixture = nullptr;
    OpenFixture f([&](OpenServices& s) {
      s.bindCertificate = [&](BindingRequest& request) {
        ++calls;
        supplier = request.supplierCaCode;
        waitHidden = fixture->prompts.events.back().kind == "hideWait";
        request.certcode = "CERT-7";
        request.session.BjcaContainerName = "container";
        return row.outcome;
      };
    });
    fixture = &f;
    const fs::path file = f.projects / "tender.eps";
    Pack(StandardTender(With([&row](ProjectFields& p) {
           p.haskey = row.haskey;
           p.gysKeybz = "sxca";
         })),
         file, Writer::Ours);
    f.open(file);
    EXPECT_EQ(calls, row.called ? 1 : 0);
    EXPECT_EQ(f.session.ProjectOpened, row.opened);
    EXPECT_EQ(f.host.called("close"), row.closed);
    if (row.called) {
      EXPECT_EQ(supplier, 9);
      EXPECT_TRUE(waitHidden) << "the binding's dialogs must not sit under the wait box";
      // What the binding writes into the request reaches the host for a refusal and for a closing
      // program as well, not just after a pass.
      EXPECT_EQ(f.host.certcodeText, "CERT-7");
    }
    if (!row.opened) {
      EXPECT_FALSE(f.session.CurProject);
      EXPECT_FALSE(f.session.CurWorkItem);
    }
  }
}

TEST(ProjectOpen, AFailureWhileShowingTheOpenProjectStillRecordsTheWorkItem)
{
  OpenFixture f;
  const fs::path file = f.projects / "tender.eps";
  // An SFXY that is not a number fails the package state and the project information.
  Pack(StandardTender(With([](ProjectFields& p) {
         p.packages = "<PACKAGE><ID>B1</ID><BBH>01</BBH><SFXY>yes</SFXY></PACKAGE>";
       })),
       file, Writer::Ours);
  f.open(file);
  ASSERT_TRUE(f.session.ProjectOpened);
  EXPECT_TRUE(f.session.CurWorkItem);
  // The number is 1 because the work log of StandardTender holds no items.
  EXPECT_EQ(f.session.CurWorkItem.SXH(), "1");
  EXPECT_EQ(f.session.WatermarkText, "投标文件制作工具专用");
  EXPECT_TRUE(f.prompts.of("message").empty());
  EXPECT_FALSE(f.host.isLocked);
}

TEST(ProjectOpen, TheIdentifiersAreReadOffTheUiThreadWhileEventsAreProcessed)
{
  // The reader stands for the public-address request: it ends only once the open has
  // processed events a few times meanwhile (or after two seconds, when nobody does).
  std::thread::id readerThread;
  // A plain variable is enough although the reader thread writes it: the test reads it after the
  // open has returned, and the work item made in that open already holds the identifiers.
  int pumpsWhileReading = 0;
  OpenFixture* fixture = nullptr;
  OpenFixture f([&](OpenServices& services) {
    services.readIdentifiers = [&] {
      readerThread = std::this_thread::get_id();
      // The count starts with the read, so events processed earlier in the same open do not help
      // to reach the three.
      const int before = fixture->prompts.pumpsSeen;
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (fixture->prompts.pumpsSeen - before < 3 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      pumpsWhileReading = fixture->prompts.pumpsSeen - before;
      return SomePc();
    };
  });
  fixture = &f;
  const fs::path file = f.projects / "tender.eps";
  Pack(StandardTender(), file, Writer::Ours);
  f.open(file);
  ASSERT_TRUE(f.session.ProjectOpened);
  EXPECT_NE(readerThread, std::this_thread::get_id());
  EXPECT_GE(pumpsWhileReading, 3) << "the window stood still while the identifiers were read";
  EXPECT_EQ(f.session.MachineIdTexts.PublicIp, "203.0.113.9");
  EXPECT_EQ(f.session.CurWorkItem.PARAMETERS().IP(), "10.0.0.2;203.0.113.9");
  // The wait box is still up meanwhile, and goes at the end of the open.
  const auto events = f.prompts.events;
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().kind, "hideWait");
}

// ---- pieces -------------------------------------------------------------------------------

TEST(ProjectOpen, BindingIsRequiredForEveryNonZeroFlag)
{
  // Empty text and text that is no number count as not bound, and so does a zero between blanks.
  // The sign makes no difference: -1 is as binding as 1.
  const std::pair<const char*, bool> rows[] = {{"", false}, {"0", false}, {"abc", false}, {" 0 ", false},
                                               {"1", true}, {"2", true},  {"-1", true}};
  for (const auto& [flag, required] : rows) {
    SCOPED_TRACE(flag);
    EXPECT_EQ(BindingRequired(flag), required);
  }
}

TEST(ProjectOpen, ArchiveHandlersTextsAndProgress)
{
  struct Bar : TaskbarProgress {
    void setState(State s) override { log.push_back(s == State::Normal ? "normal" : "none"); }
    void setValue(int v) override { log.push_back(std::to_string(v)); }
    std::vector<std::string> log;
  } bar;
  FakePrompts prompts;
  ArchiveHandlers handlers(prompts, &bar);
  ZipArchive zip;
  // Starts at 1, so that a later -1 can be told apart. Progress leaves it alone, while the failure
  // handlers set -1 and close the archive.
  zip.tag = 1;
  bool cancel = false;
  handlers.ArchiveProgress(zip, 0, ZipOperation::Extract, ZipPhase::Start, cancel);
  handlers.ArchiveProgress(zip, 2.5, ZipOperation::Extract, ZipPhase::Process, cancel);
  handlers.ArchiveProgress(zip, 3.5, ZipOperation::Extract, ZipPhase::Process, cancel);
  handlers.ArchiveProgress(zip, 99.6, ZipOperation::Extract, ZipPhase::End, cancel);
  // The start gives 0, normal and 0, and the end gives 0, none and 100. In between the values are
  // rounded, with halves going to the even neighbour: 2.5 becomes 2, 3.5 becomes 4, and the final
  // 99.6 becomes 100. Events are processed once per call, hence the four pumps.
  EXPECT_EQ(bar.log, (std::vector<std::string>{"0", "normal", "0", "2", "4", "0", "none", "100"}));
  EXPECT_EQ(prompts.pumps, 4);
  EXPECT_EQ(zip.tag, 1);

  // One entry's failure: the box in Chinese with the entry and the system's cause; the
  // component's English detail goes to the log only.
  std::vector<std::string> logged;
  handlers.log = [&](std::string_view text) { logged.emplace_back(text); };
  struct Entry {
    int code, nativeError;
    const char* detail;
    const char* shown;
  };
  // The native error decides about the ending: 0 adds nothing after the entry name, while ENOSPC
  // adds the cause in brackets.
  const Entry entries[] = {
      {4, 0, "bad crc", "打开文件失败！文件被占用！\r\n[4]:文件校验错误：a.pdf"},
      {8, ENOSPC, "cannot write the file", "打开文件失败！文件被占用！\r\n[8]:无法写入文件：a.pdf（磁盘空间不足）"},
  };
  for (const Entry& e : entries) {
    ZipArchive one;
    one.tag = 1;
    ZipFailureAction action = ZipFailureAction::Fail;
    handlers.ArchiveFileFailure(one, "a.pdf", ZipOperation::Extract, e.nativeError, e.code, e.detail, action);
    EXPECT_EQ(prompts.of("message").back().text, e.shown);
    EXPECT_EQ(prompts.of("message").back().caption, "提示");
    // action went in as Fail, so Ignore was set by the handler. The failure is carried by the tag
    // of -1 and the closed archive instead.
    EXPECT_EQ(action, ZipFailureAction::Ignore);
    EXPECT_EQ(one.tag, -1);
    EXPECT_TRUE(one.isClosed());
    EXPECT_NE(logged.back().find(e.detail), std::string::npos);
  }

  // The archive itself failing shows no box: the caller is told and says what it means.
  const size_t boxes = prompts.of("message").size();
  int toldCode = 0;
  // The path given here is what tells a failure of the archive from one of an entry. The first
  // call below repeats it in full and reaches the callback with code 2; the second passes just
  // "tender.eps" and is shown as an entry.
  handlers.attach(zip, "/p/tender.eps", [&](int code, int, const std::string&) { toldCode = code; });
  ZipFailureAction action = ZipFailureAction::Ignore;
  zip.onFileFailure(zip, "/p/tender.eps", ZipOperation::Extract, 0, 2, "not a zip", action);
  EXPECT_EQ(prompts.of("message").size(), boxes);
  EXPECT_EQ(toldCode, 2);
  EXPECT_EQ(action, ZipFailureAction::Fail);
  EXPECT_EQ(zip.tag, -1);
  EXPECT_TRUE(zip.isClosed());
  zip.onFileFailure(zip, "tender.eps", ZipOperation::Extract, 0, 2, "an entry of that name", action);
  EXPECT_EQ(prompts.of("message").size(), boxes + 1) << "an entry is not the archive";

  ZipArchive other;
  other.tag = 1;
  std::string newPassword;
  bool skip = false;
  // skip goes in as false and comes back true, so the entry is passed over. The box names no
  // entry, but the archive is marked and closed as after any other failure checked here.
  handlers.ArchivePasswordFailure(other, "b.pdf", newPassword, skip);
  EXPECT_EQ(prompts.of("message").back().text, "投标文件部份内容已被损害！");
  EXPECT_EQ(prompts.of("message").back().caption, "");
  EXPECT_TRUE(skip);
  EXPECT_EQ(other.tag, -1);
  EXPECT_TRUE(other.isClosed());
}

TEST(ProjectOpen, ProjectInfoTexts)
{
  Tender t = StandardTender(With([](ProjectFields& p) {
    // The blanks at both ends are expected to go, and the characters / : * to become underscores.
    // The second package has an overlong name and no SFXY, which counts as not ticked.
    p.packages = "<PACKAGE><ID>B1</ID><BBH>01</BBH><BMC> 彩超/多普勒:A* </BMC><SFXY>1</SFXY></PACKAGE>"
                                         "<PACKAGE><ID>B2</ID><BBH>02</BBH><BMC>" +
                 std::string(300, 'x') + "</BMC></PACKAGE>";
  }));
  TempDir dir;
  WriteBytes(dir / "p.xml", t.files["ZB-2026-01.xml"]);
  const ProjectInfo info = ComposeProjectInfo(model::LoadPROJECT(dir / "p.xml"));
  EXPECT_EQ(info.cxlab_gys, "供应商：康达医疗");
  EXPECT_EQ(info.cxlab_xmbh, "招标项目编号：ZB-2026-01");
  EXPECT_EQ(info.cxlab_xmmc, "招标项目名称：医疗设备采购");
  EXPECT_EQ(info.xx_zbjg, "代理机构");
  EXPECT_EQ(info.xx_kbdd, "开标室");
  EXPECT_EQ(info.xzbd_cgfs, "公开招标");
  ASSERT_EQ(info.xzbd_listb.size(), 2u);
  EXPECT_EQ(info.xzbd_listb[0].text, "01[彩超_多普勒_A_]");
  EXPECT_TRUE(info.xzbd_listb[0].checked);
  // The limit applies to the name alone: 300 letters are cut to 250, and with 02[ in front and ]
  // behind the text is 254 long.
  EXPECT_EQ(info.xzbd_listb[1].text, "02[" + std::string(250, 'x') + "]");
  EXPECT_FALSE(info.xzbd_listb[1].checked);
  EXPECT_EQ(info.xzbd_listb[1].pkg.ixmlpkg().ID(), "B2");
}

TEST(ProjectOpen, HeaderWidthsFitTheScreen)
{
  struct Row {
    HeaderWidths measured;
    int screen;
    HeaderWidths fitted;
  };
  // A screen of 1080 leaves 1000 for the three widths together. If they need more, the first two
  // are held to 450 here and the third gets the rest: {900, 100, 900} gives 450, 100 and 1000 -
  // 550 = 450, and {900, 900, 900} gives 450, 450 and 100.
  const Row rows[] = {
      {{300, 300, 400}, 1080, {300, 300, 400}}, // exactly the room
      {{300, 300, 401}, 1080, {300, 300, 400}}, // one too many: the third gets the rest
      {{900, 100, 900}, 1080, {450, 100, 450}},
      {{900, 900, 900}, 1080, {450, 450, 100}},
  };
  for (const Row& row : rows) {
    const HeaderWidths w = FitHeaderWidths(row.measured, row.screen);
    EXPECT_EQ(w.gys, row.fitted.gys);
    EXPECT_EQ(w.xmbh, row.fitted.xmbh);
    EXPECT_EQ(w.xmmc, row.fitted.xmmc);
  }
}

TEST(ProjectOpen, WorkFolderNameAndBackupName)
{
  // The MD5 of the path's UTF-8 bytes, in lower case.
  EXPECT_EQ(ProjectDirFor("/t", "/home/u/a.eps"), fs::path("/t") / "acc9616b50b38c31ace24349b14d6cf4");
  EXPECT_EQ(BackupFileFor("/p/招标.eps"), fs::path("/p/招标.bak"));
  // The backup stays in the folder of the tender and differs from it in the extension.
  EXPECT_EQ(BackupFileFor("/p/a.b.eps"), fs::path("/p/a.b.bak"));
  // Only what follows the last dot is replaced, so a.b.eps keeps its a.b; a name without an
  // extension gets .bak added.
  EXPECT_EQ(BackupFileFor("/p/noext"), fs::path("/p/noext.bak"));
  // The input alternates description and pattern, separated by bars. Each pair becomes the
  // description with its pattern in brackets, and two semicolons separate the pairs, as Qt's file
  // dialogs expect.
  EXPECT_EQ(QtFilterFromPairs("招标文件(.eps)|*.eps|所有文件(*.*)|*.*"), "招标文件(.eps) (*.eps);;所有文件(*.*) (*.*)");
}

} // namespace
} // namespace corvane
