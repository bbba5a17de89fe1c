/*
 * Checks packing, extracting, listing, reading and verifying of ZIP archives against the
 * component's own output, independent tools, and archives whose headers or data are wrong. The
 * fixture's Pack writes files under src and archives them; Extract unpacks into work with a
 * Recorder attached. The Recorder plays the application's handlers, so a test can compare the
 * returned result with what the handlers were told. Extract also copies the archive's tag to the
 * fixture: 1 means that no handler gave up, -1 that one did. Many tests are tables of rows that
 * empty the work folder before each row, since leftovers would spoil the checks on what was
 * written.
 */
#include "platform/zip/ziparchive.h"

#include "core/encoding.h"
#include "support/testdirs.h"
#include "ziptestutil.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <locale.h>

#include <algorithm>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace corvane {
namespace {

using testing::DumpZip;
using testing::FixtureEntry;
using testing::MakeFixtureZip;
using testing::MakeRawZip;
using testing::RawEntry;
using testing::ReadBytes;
using testing::RunProgram;
using testing::TreeOf;
using testing::WriteBytes;

const std::string kPassword = "Pqrc%{hvxw}%571MNTYA**..======gf424";

// Test names may use backslashes, but files on disk and names in the archive use forward slashes;
// this gives the form to compare with.
std::string Slash(std::string s)
{
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// Repeats a few words, so the text compresses well. The final cut to size may split a multi-byte
// character, so the result is to be treated as bytes and not as valid UTF-8.
std::string RandomText(size_t size, unsigned seed)
{
  static const char* words[] = {"投标", "文件", "<ITEM>", "price ", "1234.50 ", "\n", "资质", "</ITEM>"};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < size)
    s += words[rng() % 8];
  s.resize(size);
  return s;
}

// Random bytes hardly compress, which makes them fit contents for names like .pdf and .png; a
// fixed seed repeats them exactly.
std::string RandomBytes(size_t size, unsigned seed)
{
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  for (char& c : s)
    c = static_cast<char>(rng());
  return s;
}

// What the handlers saw, and how they answer.
struct Recorder {
  // None leaves both failure handlers unset, MainWindow ignores the entry and closes the archive,
  // and IgnoreOnly ignores the entry and lets the work go on.
  enum class Policy { None, MainWindow, IgnoreOnly };
  Policy policy = Policy::MainWindow;
  // When false, a wrong password has no handler of its own and is reported to the file-failure
  // handler. Under Policy::None it has no effect, because attach returns earlier.
  bool attachPassword = true;
  struct FileFailure {
    std::string name;
    int code;
  };
  std::vector<FileFailure> fileFailures;
  std::vector<std::string> passwordFailures;
  std::string passwordAnswer; // given as the new password instead of skipping when not empty
  std::vector<std::pair<ZipPhase, double>> progress;
  // Requests the cancel from within the Start call, before any entry has been reported as done.
  bool cancelAtStart = false;

  // The handlers capture this recorder by pointer, so it must outlive the archive's operations.
  // Progress is recorded under each policy; only the failure handlers depend on it.
  void attach(ZipArchive& zip)
  {
    zip.tag = 1;
    zip.onProgress = [this](ZipArchive&, double percent, ZipOperation, ZipPhase phase, bool& cancel) {
      progress.emplace_back(phase, percent);
      if (cancelAtStart && phase == ZipPhase::Start)
        cancel = true;
    };
    if (policy == Policy::None)
      return;
    zip.onFileFailure = [this](ZipArchive& sender, const std::string& name, ZipOperation, int, int code,
                               const std::string&, ZipFailureAction& action) {
      fileFailures.push_back({name, code});
      action = ZipFailureAction::Ignore;
      if (policy == Policy::MainWindow) { // as the main window's handler does
        // Ignore alone lets the remaining entries through. Closing the archive from inside the
        // handler is what stops the run, and the tag tells the caller afterwards that it was
        // stopped.
        sender.tag = -1;
        sender.closeArchive();
      }
    };
    if (attachPassword)
      zip.onPasswordFailure = [this](ZipArchive& sender, const std::string& name, std::string& newPassword, bool& skip) {
        passwordFailures.push_back(name);
        // Returning here leaves skip and the tag untouched, so the extraction goes on with the new
        // password and can still end as a success.
        if (!passwordAnswer.empty()) {
          newPassword = passwordAnswer;
          return;
        }
        sender.tag = -1;
        skip = true;
        sender.closeArchive();
      };
  }
};

// Each test gets a fresh fixture object with its own temporary folder; src holds what is packed
// and work receives what is extracted.
class ZipTest : public ::testing::Test {
protected:
  testing::TempDir dir;
  fs::path src() const { return dir.path() / "src"; }
  fs::path work() const { return dir.path() / "work"; }

  void SetUp() override
  {
    fs::create_directories(src());
    fs::create_directories(work());
  }

  // Writes the files under src and packs them in the given order.
  ZipResult Pack(const fs::path& out, const std::vector<std::pair<std::string, std::string>>& files,
                 ZipNameCharset charset = ZipNameCharset::Cp936, const std::string& password = kPassword,
                 unsigned threads = 0)
  {
    std::vector<std::string> names;
    for (const auto& [name, data] : files) {
      // The file is written under its slash form while the name is passed on unchanged, so a name
      // with backslashes also tests that the packer finds the file and converts the name.
      WriteBytes(src() / Slash(name), data);
      names.push_back(name);
    }
    ZipArchive zip;
    zip.password = password;
    zip.baseDir = src();
    zip.nameCharset = charset;
    zip.threads = threads;
    return zip.addFiles(out, names);
  }

  ZipResult Extract(const fs::path& archive, Recorder& recorder, const std::string& password = kPassword,
                    unsigned threads = 0)
  {
    ZipArchive zip;
    zip.password = password;
    zip.baseDir = work();
    zip.threads = threads;
    recorder.attach(zip);
    ZipResult r = zip.extractAll(archive);
    // The archive object ends with this function, so the tag its handlers may have changed is
    // saved for the test to check.
    tag = zip.tag;
    return r;
  }

  // Set by Extract only: 1 from Recorder::attach unless a MainWindow or password handler changed
  // it to -1.
  int tag = 0;
};

// Offset of the first entry's data (after the 12-byte encryption header) in an archive our
// packer wrote: the local header is 30 bytes, then the name and the extra field.
size_t FirstEntryData(const std::string& zip)
{
  // Reads a 16-bit value stored low byte first. The cast through unsigned char matters, as a byte
  // of 0x80 or more would otherwise turn negative and spoil the sum.
  auto u16 = [&](size_t at) { return static_cast<size_t>(static_cast<unsigned char>(zip[at])) |
                                     static_cast<size_t>(static_cast<unsigned char>(zip[at + 1])) << 8; };
  // Bytes 26 and 28 of the local header hold the lengths of the name and the extra field. For
  // "a.pdf" without an extra field this gives 30 + 5 + 0 + 12 = 47.
  return 30 + u16(26) + u16(28) + 12;
}

// Packs the same files with different name charsets and thread counts, checks the raw headers,
// then extracts and compares. The mix has large and tiny files, an empty one, nested folders and a
// backslash name, and the order must hold however many writers share the work.
TEST_F(ZipTest, RoundTripKeepsNamesContentsAndOrder)
{
  const std::vector<std::pair<std::string, std::string>> files = {
      {"filelist.xml", "<ANNEX/>"},
      {"中文目录/说明.txt", RandomText(900000, 1)},
      {"资料\\图片.png", RandomBytes(800000, 2)},
      {"a/b/c/深.xml", RandomText(700000, 3)},
      {"报价.pdf", RandomBytes(600000, 4)},
      {"empty.txt", ""},
      {"TBWorkList.xml", "<TBWORK/>"},
  };
  struct Row {
    const char* label;
    ZipNameCharset charset;
    unsigned threads;
  } rows[] = {
      {"CP936 names, one writer and reader", ZipNameCharset::Cp936, 1},
      {"CP936 names, four writers and readers", ZipNameCharset::Cp936, 4},
      {"UTF-8 names, as many as the sizes call for", ZipNameCharset::Utf8, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    fs::remove_all(work());
    fs::create_directories(work());
    // The pointer difference is the row's index, so the archives are rt-0.eps, rt-1.eps and
    // rt-2.eps; the packer refuses a file that already exists.
    fs::path out = dir / (std::string("rt-") + std::to_string(&row - rows) + ".eps");
    ZipResult packed = Pack(out, files, row.charset, kPassword, row.threads);
    ASSERT_TRUE(packed.ok()) << packed.message;
    EXPECT_EQ(packed.entryCount, files.size());

    auto dumped = DumpZip(out);
    ASSERT_EQ(dumped.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) {
      SCOPED_TRACE(files[i].first);
      std::string name = Slash(files[i].first);
      bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
      EXPECT_EQ(dumped[i].rawName, row.charset == ZipNameCharset::Cp936 ? Utf8ToAnsi(name) : name);
      // Bit 0x800 marks a name as UTF-8. It is expected only where it matters: in a UTF-8 archive
      // and on a name with non-ASCII characters.
      EXPECT_EQ((dumped[i].flags & 0x800) != 0, row.charset == ZipNameCharset::Utf8 && !ascii);
      EXPECT_EQ((dumped[i].flags & 1) != 0, !files[i].second.empty()) << "encrypted unless empty";
      // Method 0 is stored and 8 is deflated. The choice follows the name and not the contents, so
      // empty.txt is marked deflated although it has no bytes.
      EXPECT_EQ(dumped[i].method, IsPrecompressedName(name) ? 0 : 8);
    }

    Recorder recorder;
    ZipResult r = Extract(out, recorder, kPassword, row.threads);
    ASSERT_TRUE(r.ok()) << r.message << " " << r.entry;
    EXPECT_EQ(r.entryCount, files.size());
    EXPECT_EQ(tag, 1);
    EXPECT_TRUE(recorder.fileFailures.empty());
    for (const auto& [name, data] : files)
      EXPECT_EQ(ReadBytes(work() / Slash(name)), data) << name;
  }
}

// Reads archives made by Info-ZIP and Python's zipfile, which differ in how they mark name
// encodings. The extracted names must come out as UTF-8 paths whether the stored bytes were CP936,
// flagged UTF-8 or unflagged UTF-8.
TEST_F(ZipTest, ExtractsArchivesOfIndependentWriters)
{
  enum class Writer { InfoZip, Python };
  struct Row {
    const char* label;
    Writer writer;
    std::string password;
    std::vector<std::pair<std::string, bool>> stored; // name bytes as stored, UTF-8 flag (Python)
    std::vector<std::string> expected;                // the names extracted, UTF-8
  } rows[] = {
      {"Info-ZIP, CP936 names", Writer::InfoZip, kPassword,
       {{Utf8ToAnsi("中文目录/报价.txt"), false}, {"plain.txt", false}, {Utf8ToAnsi("图片.jpg"), false}},
       {"中文目录/报价.txt", "plain.txt", "图片.jpg"}},
      // Info-ZIP on Linux stores UTF-8 without the flag; it is not valid CP936, so it is UTF-8.
      {"Info-ZIP, unflagged UTF-8 name", Writer::InfoZip, "pw", {{"中文/文件.txt", false}}, {"中文/文件.txt"}},
      {"zipfile, flagged UTF-8 name", Writer::Python, "", {{"目录/说明.txt", true}, {"b.txt", true}},
       {"目录/说明.txt", "b.txt"}},
      {"zipfile, CP936 name with backslashes", Writer::Python, "",
       {{Utf8ToAnsi("资料\\说明.txt"), false}, {Utf8ToAnsi("资料\\子\\表.xml"), false}},
       {"资料/说明.txt", "资料/子/表.xml"}},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    fs::remove_all(work());
    fs::create_directories(work());
    fs::path out = dir / ("ind-" + std::to_string(n++) + ".zip");
    std::vector<std::string> contents;
    // The sizes 1000, 1037 and 1074 and the different seeds make contents swapped between entries
    // show up.
    for (size_t i = 0; i < row.stored.size(); ++i)
      contents.push_back(RandomText(1000 + 37 * i, static_cast<unsigned>(i)));
    if (row.writer == Writer::InfoZip) {
      fs::path tree = dir / ("izsrc-" + std::to_string(n));
      // zip runs inside the source tree, so the arguments are relative paths and give both the
      // stored names and their order.
      std::vector<std::string> argv = {"zip", "-q", "-P", row.password, out.string()};
      for (size_t i = 0; i < row.stored.size(); ++i) {
        // The file name on disk is the raw byte string, CP936 bytes included, so that zip finds a
        // file under exactly the bytes it is to store.
        WriteBytes(tree / row.stored[i].first, contents[i]);
        argv.push_back(row.stored[i].first);
      }
      auto z = RunProgram(argv, tree);
      ASSERT_EQ(z.exitCode, 0) << z.out;
      // Without this check the row could pass on an unencrypted archive and say nothing about
      // passwords.
      for (const auto& e : DumpZip(out))
        EXPECT_TRUE(e.flags & 1) << "Info-ZIP did not encrypt";
    } else {
      std::vector<FixtureEntry> entries;
      for (size_t i = 0; i < row.stored.size(); ++i)
        entries.push_back({row.stored[i].first, row.stored[i].second, "-", contents[i]});
      MakeFixtureZip(out, entries);
    }
    Recorder recorder;
    ZipResult r = Extract(out, recorder, row.password);
    ASSERT_TRUE(r.ok()) << r.message << " " << r.entry;
    EXPECT_EQ(tag, 1);
    for (size_t i = 0; i < row.expected.size(); ++i)
      EXPECT_EQ(ReadBytes(work() / row.expected[i]), contents[i]) << row.expected[i];
  }
}

// The counterpart of the test above: Info-ZIP must list, decrypt and unpack what the packer
// writes, with one writer and with three.
TEST_F(ZipTest, InfoZipReadsWhatWePackInOrderAndEncrypted)
{
  const std::vector<std::pair<std::string, std::string>> files = {
      {"filelist.xml", "<ANNEX/>"},
      {"z/最后.txt", RandomText(5000, 7)},
      {"a.pdf", RandomBytes(3000, 8)},
      {"中文\\说明.docx", RandomBytes(2000, 9)},
      {"TBWorkList.xml", "<TBWORK/>"},
  };
  for (unsigned writers : {1u, 3u}) {
    SCOPED_TRACE(std::to_string(writers) + " writers");
    fs::path out = dir / ("bid-" + std::to_string(writers) + ".eps");
    ASSERT_TRUE(Pack(out, files, ZipNameCharset::Cp936, kPassword, writers).ok());

    // This mode prints just the names, one per line, so the comparison covers order and name bytes
    // at once.
    auto names = RunProgram({"unzip", "-Z1", out.string()}, dir.path());
    ASSERT_EQ(names.exitCode, 0) << names.out;
    std::string expected;
    for (const auto& f : files)
      expected += Utf8ToAnsi(Slash(f.first)) + "\n";
    EXPECT_EQ(names.out, expected);

    auto verbose = RunProgram({"unzip", "-Z", "-v", out.string()}, dir.path());
    size_t encrypted = 0;
    // The ++at steps past the hit just handled; without it find would return the same position
    // again and the loop would not end.
    for (size_t at = 0; (at = verbose.out.find("file security status:", at)) != std::string::npos; ++at) {
      size_t eol = verbose.out.find('\n', at);
      std::string line = verbose.out.substr(at, eol - at);
      // "not encrypted" also contains "encrypted", so this check is needed before the count below
      // can mean that entries are encrypted.
      EXPECT_EQ(line.find("not encrypted"), std::string::npos) << line;
      encrypted += line.find("encrypted") != std::string::npos;
    }
    EXPECT_EQ(encrypted, files.size());

    fs::path unpacked = dir / ("unzipped-" + std::to_string(writers));
    fs::create_directories(unpacked);
    auto x = RunProgram({"unzip", "-q", "-P", kPassword, out.string(), "-d", unpacked.string()}, dir.path());
    ASSERT_EQ(x.exitCode, 0) << x.out;
    for (const auto& [name, data] : files)
      EXPECT_EQ(ReadBytes(unpacked / Utf8ToAnsi(Slash(name))), data) << name;
    EXPECT_NE(RunProgram({"unzip", "-t", "-P", "wrong", out.string()}, dir.path()).exitCode, 0);
  }
}

// Names that lead outside the target folder, names that cannot be decoded, and links, devices and
// FIFOs must stop the extraction. With the MainWindow policy nothing of the archive may remain,
// not even the sound entries around the bad one.
TEST_F(ZipTest, UnsafeEntriesWriteNothingAndFail)
{
  const fs::path outside = dir / "outside";
  fs::create_directories(outside);
  struct Row {
    const char* label;
    FixtureEntry bad;
    ZipError code;
    // For this row the name itself is harmless; only the link already on disk leads outside, so a
    // check of the name alone would miss it.
    bool folderLinkOutside = false; // work/sub is a symbolic link to the outside folder
  } rows[] = {
      {"parent", {"../e", false, "-", "x"}, ZipError::UnsafeName},
      {"absolute", {(outside / "e").string(), false, "-", "x"}, ZipError::UnsafeName},
      {"absolute in /tmp", {"/tmp/e", false, "-", "x"}, ZipError::UnsafeName},
      {"name neither CP936 nor UTF-8", {"\xff\xfe-name.txt", false, "-", "x"}, ZipError::UnsafeName},
      {"parent inside", {"a/../../e", false, "-", "x"}, ZipError::UnsafeName},
      {"parent with backslash", {"..\\e", false, "-", "x"}, ZipError::UnsafeName},
      {"drive letter", {"C:\\e", false, "-", "x"}, ZipError::UnsafeName},
      {"symbolic link entry", {"link", false, "120777", "../outside"}, ZipError::UnsupportedEntry},
      {"device entry", {"dev", false, "020644", ""}, ZipError::UnsupportedEntry},
      {"FIFO entry", {"fifo", false, "010644", ""}, ZipError::UnsupportedEntry},
      {"through a linked folder", {"sub/e", false, "-", "x"}, ZipError::UnsafeName, true},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // remove_all deletes the symbolic link an earlier row may have left, not the folder it points
    // to.
    fs::remove_all(work());
    fs::create_directories(work());
    if (row.folderLinkOutside)
      fs::create_directory_symlink(outside, work() / "sub");
    fs::path archive = dir / ("bad-" + std::to_string(n++) + ".zip");
    // The bad entry stands between two sound ones, so the later check of the work folder shows
    // that first.txt was not left behind and last.txt was not written.
    MakeFixtureZip(archive, {{"first.txt", false, "-", "ok"}, row.bad, {"last.txt", false, "-", "ok"}});
    std::error_code ec;
    // Another program may own /tmp/e, so the test compares before and after instead of demanding
    // its absence. symlink_status does not follow links, so a dangling link counts as existing
    // too.
    const bool tmpExisted = fs::exists(fs::symlink_status("/tmp/e", ec));
    Recorder recorder;
    ZipResult r = Extract(archive, recorder, "");
    EXPECT_EQ(fs::exists(fs::symlink_status("/tmp/e", ec)), tmpExisted);
    EXPECT_EQ(r.error, row.code) << r.message;
    EXPECT_EQ(tag, -1);
    ASSERT_EQ(recorder.fileFailures.size(), 1u);
    EXPECT_EQ(Slash(recorder.fileFailures[0].name), Slash(row.bad.name));
    EXPECT_EQ(recorder.fileFailures[0].code, static_cast<int>(row.code));
    EXPECT_EQ(TreeOf(outside), std::vector<std::string>{});
    EXPECT_EQ(TreeOf(work()), row.folderLinkOutside ? std::vector<std::string>{"sub"} : std::vector<std::string>{});
    // This is where "../e" would land when followed from the work folder.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "e")));
  }
}

// Entries whose headers lie, as a fuzzer makes them. Each fails every operation that reads it,
// whatever the password, and leaves nothing of itself on disk; the entries around it are sound.
TEST_F(ZipTest, LyingEntriesFailEveryReader)
{
  const std::string six = "hello!";
  const uint64_t sixCrc = 0x9d0ec8f6; // CRC-32 of "hello!"
  const uint64_t fourGiB = uint64_t(1) << 32;
  struct Row {
    const char* label;
    RawEntry bad;
    // Listing passes many rows because it does not report faults that show only in the data. An
    // entry declaring 4 GiB + 6 bytes is BadData when extracted or tested but TooLarge when read
    // into memory, where a size limit applies. The FIFO is refused only where a file would be made
    // or looked up.
    ZipError extract, test, read, list;
  } rows[] = {
      {"compressed size 0, six bytes declared", RawEntry("report.pdf").Crc(sixCrc).Size(6),
       ZipError::BadData, ZipError::BadData, ZipError::BadData, ZipError::None},
      {"compressed size 0, encrypted, six bytes declared",
       RawEntry("report.pdf").Flags(1).Crc(sixCrc).Size(6),
       ZipError::BadData, ZipError::BadData, ZipError::BadData, ZipError::None},
      {"empty entry with a wrong CRC", RawEntry("report.pdf").Crc(0x12345678),
       ZipError::BadCrc, ZipError::BadCrc, ZipError::BadCrc, ZipError::None},
      {"stored data shorter than declared", RawEntry("report.pdf", six).Size(10),
       ZipError::BadData, ZipError::BadData, ZipError::BadData, ZipError::None},
      {"declared 4 GiB beyond the data", RawEntry("report.pdf", six).Size(fourGiB + 6, true),
       ZipError::BadData, ZipError::BadData, ZipError::TooLarge, ZipError::None},
      {"deflated data running past the declared size",
       RawEntry("report.pdf", std::string(100000, '\0')).Deflated().Size(10),
       ZipError::BadData, ZipError::BadData, ZipError::BadData, ZipError::None},
      {"directory CRC wrong, local CRC right", RawEntry("report.pdf", six).Crc(0x12345678).LocalCrc(sixCrc),
       ZipError::BadCrc, ZipError::BadCrc, ZipError::BadCrc, ZipError::BadCrc},
      {"data declared to run into the next entry", RawEntry("report.pdf", six).Packed(6 + 30),
       ZipError::BadArchive, ZipError::BadArchive, ZipError::BadArchive, ZipError::BadArchive},
      {"local name differs from the directory's",
       RawEntry("report.pdf", six).Local("../../evil.sh"),
       ZipError::UnsafeName, ZipError::UnsafeName, ZipError::UnsafeName, ZipError::UnsafeName},
      {"NUL in the name", RawEntry(std::string("report.pdf\0../../evil.sh", 24), six),
       ZipError::UnsafeName, ZipError::UnsafeName, ZipError::EntryMissing, ZipError::UnsafeName},
      {"FIFO", RawEntry("report.pdf").Mode("010644"),
       ZipError::UnsupportedEntry, ZipError::None, ZipError::EntryMissing, ZipError::None},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    fs::remove_all(work());
    fs::create_directories(work());
    fs::path archive = dir / ("lying-" + std::to_string(n++) + ".zip");
    MakeRawZip(archive, {RawEntry("first.txt", "ok"), row.bad, RawEntry("last.txt", "ok")});

    Recorder recorder;
    // The password is wrong on purpose: even the row flagged as encrypted must be reported for its
    // false sizes and not as a password failure.
    ZipResult r = Extract(archive, recorder, "wrong");
    EXPECT_EQ(r.error, row.extract) << r.message;
    EXPECT_EQ(tag, -1);
    EXPECT_EQ(recorder.fileFailures.size(), 1u);
    if (!recorder.fileFailures.empty()) {
      EXPECT_EQ(recorder.fileFailures[0].code, static_cast<int>(row.extract));
    }
    for (const std::string& path : TreeOf(dir.path()))
      EXPECT_EQ(path.find("evil"), std::string::npos) << path;
    // The sound neighbours may or may not be there, depending on where the run stopped; what must
    // not appear is a file from the bad entry.
    for (const std::string& path : TreeOf(work()))
      EXPECT_TRUE(path == "first.txt" || path == "last.txt") << path;

    ZipArchive tester;
    tester.password = "wrong";
    EXPECT_EQ(tester.testAll(archive).error, row.test);
    // Verifying is expected to fail as testing does; where testing finds nothing wrong, as with
    // the FIFO, listing's result is expected.
    ZipError verify = row.test != ZipError::None ? row.test : row.list;
    EXPECT_EQ(VerifyZipArchive(archive, "wrong", {"first.txt", "report.pdf", "last.txt"}).error, verify);
    // Starting from old contents shows that a failed read empties the output instead of leaving
    // what the caller had there.
    std::string data = "stale";
    EXPECT_EQ(ReadZipEntry(archive, "wrong", "report.pdf", data).error, row.read);
    EXPECT_EQ(data, "");
    std::vector<ZipEntryInfo> entries;
    EXPECT_EQ(ListZipEntries(archive, entries).error, row.list);
  }
}

// Damages a sound archive in one way per row and checks which handler hears of it, how often and
// under which name. A fault in an entry is reported with the entry's name, a fault of the whole
// file with the archive's path.
TEST_F(ZipTest, DamagedArchivesFailThroughTheRightHandler)
{
  enum class Damage { WrongPassword, FlipDataByte, Truncate, NotZip, Missing };
  struct Row {
    const char* label;
    Damage damage;
    bool passwordHandler;
    ZipError code;
    // The two counts show that a failure goes to one handler and not to both: without a password
    // handler, the wrong password moves from the first count to the second.
    size_t passwordCalls;
    size_t fileCalls;
    bool archiveNamed; // the file-failure handler names the archive, not an entry
  } rows[] = {
      {"wrong password, password handler", Damage::WrongPassword, true, ZipError::BadPassword, 1, 0, false},
      {"wrong password, file handler only", Damage::WrongPassword, false, ZipError::BadPassword, 0, 1, false},
      {"flipped data byte", Damage::FlipDataByte, true, ZipError::BadCrc, 0, 1, false},
      {"truncated", Damage::Truncate, true, ZipError::BadArchive, 0, 1, true},
      {"not a ZIP archive", Damage::NotZip, true, ZipError::BadArchive, 0, 1, true},
      {"missing file", Damage::Missing, true, ZipError::CannotOpen, 0, 1, true},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    fs::remove_all(work());
    fs::create_directories(work());
    fs::path archive = dir / ("dmg-" + std::to_string(n++) + ".eps");
    // Traditional encryption checks a password against one byte of each entry's random header,
    // so one wrong password in 256 gets past that check and fails later, as a checksum error.
    // The wrong-password rows want an archive whose headers all refuse it; packing again draws
    // new headers.
    for (int attempt = 0;; ++attempt) {
      // Both headers refuse the password with a chance of about 255/256 squared, so roughly one
      // try in 128 has to be repeated, and twenty in a row failing is not to be expected.
      ASSERT_LT(attempt, 20);
      ASSERT_TRUE(Pack(archive, {{"a.pdf", RandomBytes(4000, 5)}, {"b.txt", RandomText(3000, 6)}}).ok());
      // The other rows use the right password, so the first archive will do.
      if (row.damage != Damage::WrongPassword)
        break;
      std::string ignored;
      if (ReadZipEntry(archive, "not the password", "a.pdf", ignored).error == ZipError::BadPassword &&
          ReadZipEntry(archive, "not the password", "b.txt", ignored).error == ZipError::BadPassword)
        break;
      // The packer does not overwrite an existing file, so the archive must go before the next
      // try.
      fs::remove(archive);
    }
    std::string bytes = ReadBytes(archive);
    std::string password = kPassword;
    switch (row.damage) {
    case Damage::WrongPassword: password = "not the password"; break;
    // a.pdf is stored and has 4000 bytes, so offset 1000 lies within its data. The headers and the
    // password check stay intact, and the damage shows only in the checksum.
    case Damage::FlipDataByte: bytes[FirstEntryData(bytes) + 1000] ^= 0x5a; break;
    // A ZIP file's directory is at its end, so with the second half gone the archive cannot be
    // opened and no entry can be named.
    case Damage::Truncate: bytes.resize(bytes.size() / 2); break;
    case Damage::NotZip: bytes = "<?xml version=\"1.0\"?><PROJECT/>"; break;
    case Damage::Missing: break;
    }
    // The missing file must not be written back, or the row would test a sound archive.
    if (row.damage == Damage::Missing)
      fs::remove(archive);
    else
      WriteBytes(archive, bytes);
    Recorder recorder;
    recorder.attachPassword = row.passwordHandler;
    ZipResult r = Extract(archive, recorder, password);
    EXPECT_EQ(r.error, row.code) << r.message;
    EXPECT_EQ(tag, -1);
    EXPECT_EQ(recorder.passwordFailures.size(), row.passwordCalls);
    ASSERT_EQ(recorder.fileFailures.size(), row.fileCalls);
    if (row.fileCalls) {
      EXPECT_EQ(recorder.fileFailures[0].code, static_cast<int>(row.code));
      EXPECT_EQ(recorder.fileFailures[0].name, row.archiveNamed ? archive.string() : "a.pdf");
    }
    // The flipped byte is found only by the checksum, after data has been read, so this also
    // covers the removal of partly written output.
    EXPECT_FALSE(fs::exists(work() / "a.pdf")) << "a damaged entry left a file";
    ASSERT_FALSE(recorder.progress.empty());
    // The End call must come even when the archive could not be opened, so a progress display can
    // rely on it to finish.
    EXPECT_EQ(recorder.progress.back().first, ZipPhase::End);
  }
}

// The same archive, with one refused name between two good entries, under each handler policy. The
// policy decides how much is written; the result is an error in each case.
TEST_F(ZipTest, FailureActionsDecideWhatElseIsExtracted)
{
  fs::path archive = dir / "mixed.zip";
  MakeFixtureZip(archive, {{"a.txt", false, "-", "A"}, {"../bad", false, "-", "x"}, {"b.txt", false, "-", "B"}});
  struct Row {
    const char* label;
    Recorder::Policy policy;
    std::vector<std::string> written;
    // The entries that count as extracted: 2 when the bad one is merely ignored, 0 when the run
    // stops, although a.txt comes before the bad entry.
    size_t count;
  } rows[] = {
      {"main window handler: ignore and close", Recorder::Policy::MainWindow, {}, 0},
      {"ignore only: the others are extracted", Recorder::Policy::IgnoreOnly, {"a.txt", "b.txt"}, 2},
      {"no handler: stop", Recorder::Policy::None, {}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    fs::remove_all(work());
    fs::create_directories(work());
    Recorder recorder;
    recorder.policy = row.policy;
    ZipResult r = Extract(archive, recorder, "");
    EXPECT_EQ(r.error, ZipError::UnsafeName) << "a skipped entry must not read as success";
    EXPECT_EQ(r.entryCount, row.count);
    EXPECT_EQ(TreeOf(work()), row.written);
  }
}

// A handler may ask for a retry. It helps when the cause can be removed, is cut off when the cause
// stays, and is not honoured for a refused name, which another try cannot change.
TEST_F(ZipTest, RetryEndsInSuccessOrInFailure)
{
  fs::path unsafe = dir / "unsafe.zip";
  MakeFixtureZip(unsafe, {{"../e", false, "-", "x"}});
  fs::path plain = dir / "plain.zip";
  MakeFixtureZip(plain, {{"a.txt", false, "-", "A"}, {"b.txt", false, "-", "B"}});
  WriteBytes(src() / "a.txt", "A");
  enum class Op { Extract, Pack };
  struct Row {
    const char* label;
    Op op;
    fs::path archive;
    bool fixBeforeRetry; // the handler removes the cause, then asks for the retry
    ZipError code;
    // The number of handler calls expected. A cause that stays gives 4: the first failure and
    // three more after retries, then the operation gives up with the error.
    size_t calls;
  } rows[] = {
      {"refused name cannot be retried", Op::Extract, unsafe, true, ZipError::UnsafeName, 1},
      {"folder in the way, removed by the handler", Op::Extract, plain, true, ZipError::None, 1},
      {"folder in the way, retried until the retries run out", Op::Extract, plain, false, ZipError::WriteFailed, 4},
      {"missing file, written by the handler", Op::Pack, {}, true, ZipError::None, 1},
      {"missing file, retried until the retries run out", Op::Pack, {}, false, ZipError::SourceUnreadable, 4},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    fs::remove_all(work());
    // Both obstacles are set up for each row: the folder blocks extraction, and the source file
    // removed below blocks packing. A row meets only the one its operation runs into.
    fs::create_directories(work() / "b.txt"); // a folder where the file b.txt goes
    fs::remove(src() / "b.txt");
    size_t calls = 0;
    ZipArchive zip;
    zip.onFileFailure = [&](ZipArchive&, const std::string&, ZipOperation, int, int, const std::string&,
                            ZipFailureAction& action) {
      ++calls;
      if (row.fixBeforeRetry) {
        // Clears both causes without asking which operation is running. fs::remove deletes the
        // folder because it is empty.
        fs::remove(work() / "b.txt");
        WriteBytes(src() / "b.txt", "B");
      }
      action = ZipFailureAction::Retry;
    };
    ZipResult r;
    fs::path out = dir / ("retry-" + std::to_string(n++) + ".zip");
    if (row.op == Op::Extract) {
      zip.baseDir = work();
      r = zip.extractAll(row.archive);
    } else {
      zip.baseDir = src();
      r = zip.addFiles(out, {"a.txt", "b.txt"});
    }
    EXPECT_EQ(r.error, row.code) << r.message;
    EXPECT_EQ(calls, row.calls);
    if (row.code == ZipError::None) {
      EXPECT_EQ(r.entryCount, 2u);
      if (row.op == Op::Extract)
        EXPECT_EQ(ReadBytes(work() / "b.txt"), "B");
      else
        EXPECT_TRUE(VerifyZipArchive(out, "", {"a.txt", "b.txt"}).ok());
    } else {
      EXPECT_FALSE(fs::exists(out));
    }
  }
}

// The first refused entry asks the handler, whose answer must then be kept for b.txt; asking again
// would make two recorded failures.
TEST_F(ZipTest, PasswordHandlerCanSupplyTheRightPassword)
{
  fs::path archive = dir / "p.eps";
  ASSERT_TRUE(Pack(archive, {{"a.txt", "alpha"}, {"b.txt", "beta"}}).ok());
  Recorder recorder;
  recorder.passwordAnswer = kPassword;
  ZipResult r = Extract(archive, recorder, "old password");
  ASSERT_TRUE(r.ok()) << r.message;
  EXPECT_EQ(recorder.passwordFailures.size(), 1u) << "the new password opens the rest";
  EXPECT_EQ(ReadBytes(work() / "a.txt"), "alpha");
  EXPECT_EQ(ReadBytes(work() / "b.txt"), "beta");
}

// Names are matched without regard to letter case, as on Windows. Entries under dir and DIR go
// into the existing folder Dir, and a.TXT replaces the contents of A.txt but keeps the spelling of
// the file already there. Files the archive does not mention stay.
TEST_F(ZipTest, ExistingFilesAndRepeatedNames)
{
  WriteBytes(work() / "Dir" / "keep.txt", "old");
  WriteBytes(work() / "over.txt", "old contents");
  fs::path archive = dir / "dup.zip";
  MakeFixtureZip(archive, {{"over.txt", false, "-", "new"},
                           {"dir/A.txt", false, "-", "first"},
                           {"DIR/a.TXT", false, "-", "second"},
                           {"dir/sub/", false, "-", ""}});
  Recorder recorder;
  ZipResult r = Extract(archive, recorder, "");
  ASSERT_TRUE(r.ok()) << r.message;
  EXPECT_EQ(ReadBytes(work() / "over.txt"), "new");
  EXPECT_EQ(ReadBytes(work() / "Dir" / "A.txt"), "second");
  // The whole tree is compared, so a second folder or file that differs only in case would show
  // up.
  EXPECT_EQ(TreeOf(work()), (std::vector<std::string>{"Dir", "Dir/A.txt", "Dir/keep.txt", "Dir/sub", "over.txt"}));
}

// Progress must begin with Start, finish with End and not go backwards, both for packing and for
// extracting, cancelled or not.
TEST_F(ZipTest, ProgressRunsFromStartToEndAndCancels)
{
  fs::path archive = dir / "prog.eps";
  const std::vector<std::pair<std::string, std::string>> files = {
      {"a.txt", RandomText(3 << 20, 1)}, {"b.png", RandomBytes(2 << 20, 2)}};
  // Besides the archive to extract, this leaves a.txt and b.png under src, where the pack rows
  // read them again.
  ASSERT_TRUE(Pack(archive, files).ok());
  enum class Op { Extract, Pack };
  struct Row {
    const char* label;
    Op op;
    bool cancel;
  } rows[] = {{"extract", Op::Extract, false}, {"pack", Op::Pack, false},
              {"extract cancelled", Op::Extract, true}, {"pack cancelled", Op::Pack, true}};
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    fs::remove_all(work());
    fs::create_directories(work());
    Recorder recorder;
    recorder.cancelAtStart = row.cancel;
    ZipArchive zip;
    zip.password = kPassword;
    recorder.attach(zip);
    ZipResult r;
    // Extract rows do not create this file. Pack rows need a new name each, because an existing
    // archive is refused.
    fs::path out = dir / ("prog-out-" + std::to_string(n++) + ".eps");
    if (row.op == Op::Extract) {
      zip.baseDir = work();
      r = zip.extractAll(archive);
    } else {
      zip.baseDir = src();
      r = zip.addFiles(out, {"a.txt", "b.png"});
    }
    // Start and End are separate calls even when the first one cancels, so there are at least two;
    // front() and back() below rely on that.
    ASSERT_GE(recorder.progress.size(), 2u);
    EXPECT_EQ(recorder.progress.front().first, ZipPhase::Start);
    EXPECT_EQ(recorder.progress.back().first, ZipPhase::End);
    for (size_t i = 1; i < recorder.progress.size(); ++i) {
      EXPECT_GE(recorder.progress[i].second, recorder.progress[i - 1].second);
      EXPECT_LE(recorder.progress[i].second, 100.0);
    }
    if (row.cancel) {
      EXPECT_EQ(r.error, ZipError::Cancelled);
      // A cancelled run leaves no extracted files, and a cancelled pack leaves no partial archive.
      EXPECT_EQ(TreeOf(work()), std::vector<std::string>{});
      EXPECT_FALSE(fs::exists(out));
    } else {
      ASSERT_TRUE(r.ok()) << r.message;
      // Exactly 100 is expected at the end of a success, not a value that rounding left just below
      // it.
      EXPECT_EQ(recorder.progress.back().second, 100.0);
    }
  }
}

// A pack with a failed entry must not leave an archive, even when the handler ignored the failure
// and the other files went in. Otherwise an incomplete package could be taken for a whole one.
TEST_F(ZipTest, PackFailuresLeaveNoArchive)
{
  WriteBytes(src() / "a.txt", "A");
  WriteBytes(src() / "c.txt", "C");
  WriteBytes(dir / "secret.txt", "outside the base folder");
  // The link lies inside the base folder but leads out of it; following it would put a foreign
  // file into the archive under an innocent name.
  fs::create_symlink(dir / "secret.txt", src() / "link.txt");
  struct Row {
    const char* label;
    std::vector<std::string> names;
    ZipNameCharset charset;
    Recorder::Policy policy;
    ZipError code;
    // Entries packed before the archive was given up: 2 in the ignoring row, although no file
    // remains.
    size_t count;
    const char* failed; // the name given to the file-failure handler
  } rows[] = {
      {"missing file", {"a.txt", "missing.txt", "c.txt"}, ZipNameCharset::Cp936, Recorder::Policy::MainWindow,
       ZipError::SourceUnreadable, 0, "missing.txt"},
      {"missing file ignored: the rest is packed, still a failure", {"a.txt", "missing.txt", "c.txt"},
       ZipNameCharset::Cp936, Recorder::Policy::IgnoreOnly, ZipError::SourceUnreadable, 2, "missing.txt"},
      {"name leaving the base folder", {"a.txt", "../secret.txt"}, ZipNameCharset::Cp936,
       Recorder::Policy::MainWindow, ZipError::SourceUnreadable, 0, "../secret.txt"},
      {"symbolic link to an outside file", {"link.txt"}, ZipNameCharset::Cp936, Recorder::Policy::MainWindow,
       ZipError::SourceUnreadable, 0, "link.txt"},
      {"name CP936 cannot hold", {"a.txt", "\xF0\x9F\x98\x80.txt"}, ZipNameCharset::Cp936,
       Recorder::Policy::MainWindow, ZipError::NameNotEncodable, 0, "\xF0\x9F\x98\x80.txt"},
  };
  // The file exists, so its row fails only because CP936 has no code for the character; with UTF-8
  // names the same file is packed below.
  WriteBytes(src() / "\xF0\x9F\x98\x80.txt", "smile");
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    fs::path out = dir / ("fail-" + std::to_string(n++) + ".eps");
    Recorder recorder;
    recorder.policy = row.policy;
    ZipArchive zip;
    zip.password = kPassword;
    zip.baseDir = src();
    zip.nameCharset = row.charset;
    recorder.attach(zip);
    ZipResult r = zip.addFiles(out, row.names);
    EXPECT_EQ(r.error, row.code) << r.message;
    EXPECT_EQ(r.entryCount, row.count);
    ASSERT_EQ(recorder.fileFailures.size(), 1u);
    EXPECT_EQ(recorder.fileFailures[0].name, row.failed);
    EXPECT_FALSE(fs::exists(out)) << "a failed pack left its archive";
  }

  SCOPED_TRACE("the same name with UTF-8 names is fine");
  ZipArchive utf8;
  utf8.password = kPassword;
  utf8.baseDir = src();
  utf8.nameCharset = ZipNameCharset::Utf8;
  EXPECT_TRUE(utf8.addFiles(dir / "utf8.eps", {"\xF0\x9F\x98\x80.txt"}).ok());

  SCOPED_TRACE("an existing archive file is left alone");
  WriteBytes(dir / "exists.eps", "previous");
  Recorder recorder;
  ZipArchive zip;
  zip.baseDir = src();
  recorder.attach(zip);
  // An archive already there is reported as CannotOpen, and its contents must survive: the
  // clean-up after a failure may only remove what the pack itself created.
  EXPECT_EQ(zip.addFiles(dir / "exists.eps", {"a.txt"}).error, ZipError::CannotOpen);
  EXPECT_EQ(ReadBytes(dir / "exists.eps"), "previous");
}

// Covers the functions that look into an archive without extracting it: listing, the sum of
// declared sizes, and reading one entry into memory under a limit.
TEST_F(ZipTest, ListAndReadOneEntry)
{
  fs::path archive = dir / "read.eps";
  const std::string big = RandomText(70000, 3);
  ASSERT_TRUE(Pack(archive, {{"filelist.xml", "<ANNEX/>"}, {"中文\\说明.txt", big}, {"x/y.pdf", "%PDF"}}).ok());

  std::vector<ZipEntryInfo> entries;
  ZipResult listed = ListZipEntries(archive, entries);
  ASSERT_TRUE(listed.ok()) << listed.message;
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "filelist.xml");
  EXPECT_EQ(entries[1].name, "中文/说明.txt");
  EXPECT_EQ(entries[1].size, static_cast<int64_t>(big.size()));
  EXPECT_TRUE(entries[1].isFile && entries[1].encrypted);
  uint64_t declared = 0;
  ASSERT_TRUE(DeclaredZipSize(archive, declared).ok());
  // The first entry has 8 bytes and the last 4, so the sum is 8 + 70,000 + 4 = 70,012.
  EXPECT_EQ(declared, 8 + big.size() + 4);

  SCOPED_TRACE("the declared sizes are summed as declared, whatever the data hold");
  fs::path lying = dir / "lying.zip";
  MakeRawZip(lying, {RawEntry("a.txt", "ok"), RawEntry("b/", "").Mode("040755"),
                     RawEntry("big.bin", "six!!!").Size((uint64_t(1) << 32) + 6, true)});
  ASSERT_TRUE(DeclaredZipSize(lying, declared).ok());
  // a.txt adds 2, the folder 0 and big.bin its declared 4 GiB + 6, which makes 4 GiB + 8 =
  // 4,294,967,304. A 32-bit sum would wrap to 8.
  EXPECT_EQ(declared, (uint64_t(1) << 32) + 8);
  EXPECT_EQ(DeclaredZipSize(dir / "missing.zip", declared).error, ZipError::CannotOpen);

  struct Row {
    const char* label;
    std::string name;
    std::string password;
    // The most bytes the caller accepts. The 70,000-byte entry is TooLarge at 1000 and is read
    // whole at 1 << 20, which is 1,048,576.
    size_t maxBytes;
    ZipError code;
    std::string data;
  } rows[] = {
      {"exact", "filelist.xml", kPassword, 1000, ZipError::None, "<ANNEX/>"},
      {"other letter case", "FILELIST.XML", kPassword, 1000, ZipError::None, "<ANNEX/>"},
      {"backslash", "中文\\说明.txt", kPassword, 1 << 20, ZipError::None, big},
      {"missing", "nothing.xml", kPassword, 1000, ZipError::EntryMissing, ""},
      {"over the limit", "中文/说明.txt", kPassword, 1000, ZipError::TooLarge, ""},
      {"wrong password", "x/y.pdf", "wrong", 1000, ZipError::BadPassword, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::string data = "stale";
    ZipResult r = ReadZipEntry(archive, row.password, row.name, data, row.maxBytes);
    EXPECT_EQ(r.error, row.code) << r.message;
    // On a failure the expected data is empty, so the old contents must be cleared and no partial
    // data handed out.
    EXPECT_EQ(data, row.data);
  }
}

// More entries than the classic end record can count: the archive's ZIP64 end records are read,
// and a reader given more than 65,534 of them gets ZIP64 end records of its own.
TEST_F(ZipTest, MoreThan65534EntriesAreReadWhole)
{
  // The classic end record counts entries in 16 bits, at most 65,535. Read through it alone,
  // 70,000 would come out as 4,464.
  const size_t kEntries = 70000;
  std::vector<RawEntry> raw;
  for (size_t i = 0; i < kEntries; ++i)
    raw.emplace_back("d" + std::to_string(i % 100) + "/e" + std::to_string(i) + ".txt", std::string(1, static_cast<char>('a' + i % 26)));
  fs::path archive = dir / "many.zip";
  MakeRawZip(archive, raw);
  // With eight readers the entries are shared out among them; the total must be the same as with
  // one, so none is lost or counted twice.
  for (unsigned readers : {1u, 8u}) {
    SCOPED_TRACE(std::to_string(readers) + " readers");
    ZipArchive zip;
    zip.threads = readers;
    ZipResult r = zip.testAll(archive);
    EXPECT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(r.entryCount, kEntries);
  }
  std::vector<ZipEntryInfo> entries;
  ASSERT_TRUE(ListZipEntries(archive, entries).ok());
  ASSERT_EQ(entries.size(), kEntries);
  EXPECT_EQ(entries.back().name, raw.back().name);
  std::string data;
  // The last entry lies beyond what a 16-bit count reaches, so finding it shows that the search
  // goes through the whole directory.
  ZipResult read = ReadZipEntry(archive, "", raw.back().name, data);
  EXPECT_TRUE(read.ok()) << read.message;
  EXPECT_EQ(data, raw.back().data);
  uint64_t declared = 0;
  EXPECT_TRUE(DeclaredZipSize(archive, declared).ok());
  // Each entry declares one byte, so the sum equals the number of entries.
  EXPECT_EQ(declared, kEntries);
}

// Verifying compares the names in the archive with an expected list, in order, and reads the data
// back. Backslashes in the expected names match the slashes stored.
TEST_F(ZipTest, VerifyReadsEveryEntryBack)
{
  fs::path archive = dir / "verify.eps";
  ASSERT_TRUE(Pack(archive, {{"a.pdf", RandomBytes(5000, 1)}, {"目录\\b.txt", "B"}, {"c.xml", "C"}}).ok());
  fs::path flipped = dir / "flipped.eps";
  std::string bytes = ReadBytes(archive);
  // a.pdf is stored with 5000 bytes, so offset 2000 falls in its data; one changed bit must be
  // enough to fail the checksum.
  bytes[FirstEntryData(bytes) + 2000] ^= 1;
  WriteBytes(flipped, bytes);
  struct Row {
    const char* label;
    fs::path archive;
    std::string password;
    std::vector<std::string> expected;
    // The second row has the right number of names in another order and still gives CountMismatch,
    // so that code covers order as well as count.
    ZipError code;
  } rows[] = {
      {"as packed", archive, kPassword, {"a.pdf", "目录\\b.txt", "c.xml"}, ZipError::None},
      {"other order", archive, kPassword, {"a.pdf", "c.xml", "目录/b.txt"}, ZipError::CountMismatch},
      {"one more expected", archive, kPassword, {"a.pdf", "目录/b.txt", "c.xml", "d.xml"}, ZipError::CountMismatch},
      {"flipped byte", flipped, kPassword, {"a.pdf", "目录/b.txt", "c.xml"}, ZipError::BadCrc},
      {"wrong password", archive, "wrong", {"a.pdf", "目录/b.txt", "c.xml"}, ZipError::BadPassword},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ZipResult r = VerifyZipArchive(row.archive, row.password, row.expected);
    EXPECT_EQ(r.error, row.code) << r.message;
    if (row.code == ZipError::None) {
      EXPECT_EQ(r.entryCount, 3u);
    }
  }
}

// libarchive converts names through the calling thread's locale and flags them UTF-8 when that
// locale is UTF-8; the component must give the same archive whatever the caller's locale, and
// run the handlers under that locale.
TEST_F(ZipTest, NamesDoNotDependOnTheCallersLocale)
{
  struct Row {
    const char* label;
    const char* locale;
  } rows[] = {{"C locale", "C"}, {"UTF-8 locale", "C.UTF-8"}};
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    locale_t loc = newlocale(LC_ALL_MASK, row.locale, static_cast<locale_t>(nullptr));
    ASSERT_NE(loc, static_cast<locale_t>(nullptr));
    // uselocale changes the locale of this thread only, so other threads of the test program keep
    // theirs.
    locale_t before = uselocale(loc);
    // MB_CUR_MAX depends on the current locale and is larger under UTF-8 than under C. The same
    // value inside the handler shows that the handler ran under the caller's locale.
    const size_t callerMax = MB_CUR_MAX;
    fs::path out = dir / ("loc-" + std::to_string(n++) + ".eps");
    size_t handlerMax = 0;
    ZipArchive zip;
    zip.password = kPassword;
    zip.baseDir = src();
    zip.onProgress = [&](ZipArchive&, double, ZipOperation, ZipPhase, bool&) { handlerMax = MB_CUR_MAX; };
    WriteBytes(src() / "中文目录/说明.txt", "说明");
    ZipResult packed = zip.addFiles(out, {"中文目录/说明.txt"});
    fs::remove_all(work());
    fs::create_directories(work());
    zip.baseDir = work();
    ZipResult extracted = zip.extractAll(out);
    // Restored before the checks, because an ASSERT leaves the test at once and would keep the
    // changed locale. It must also precede freelocale, which may not free a locale in use.
    uselocale(before);
    freelocale(loc);
    ASSERT_TRUE(packed.ok()) << packed.message;
    ASSERT_TRUE(extracted.ok()) << extracted.message;
    auto dumped = DumpZip(out);
    ASSERT_EQ(dumped.size(), 1u);
    EXPECT_EQ(dumped[0].rawName, Utf8ToAnsi("中文目录/说明.txt"));
    // With CP936 names the UTF-8 flag must be off in both rows; a flag in the second row alone
    // would mean that the caller's locale had leaked in.
    EXPECT_EQ(dumped[0].flags & 0x800, 0u);
    EXPECT_EQ(ReadBytes(work() / "中文目录/说明.txt"), "说明");
    EXPECT_EQ(handlerMax, callerMax);
  }
}

// Only the extension of the last path part counts, in any letter case and after either kind of
// slash. So f.tar.gz is stored because of gz, while x.pdf/readme and a file named just pdf are
// not.
TEST(ZipNames, PrecompressedExtensions)
{
  struct Row {
    const char* name;
    bool stored;
  } rows[] = {{"a.PDF", true}, {"dir/x.docx", true}, {"b.xlsx", true}, {"c.jpg", true}, {"d.png", true},
              {"e.zip", true}, {"f.tar.gz", true}, {"a.txt", false}, {"a.xml", false}, {"pdf", false},
              {"x.pdf/readme", false}, {"x.pdf\\readme", false}, {".", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(IsPrecompressedName(row.name), row.stored);
  }
}

} // namespace
} // namespace corvane
