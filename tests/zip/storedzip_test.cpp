// The stored-entry writer of bid packages, read back by every independent reader: Info-ZIP's
// unzip -t and zipinfo, Python's zipfile, bsdtar, and ListZipEntries; once in the plain form
// and once with ZIP64 records on every entry (the form of packages past 4 GiB).
#include "platform/zip/storedzip.h"
#include "platform/zip/ziparchive.h"

#include "ziptestutil.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace corvane;
using corvane::testing::RunProgram;

namespace {

// Puts the threshold back to 0 on leaving the test, also when an ASSERT returns early, so that
// later tests do not get ZIP64 records.
struct Zip64Reset {
  ~Zip64Reset() { SetZip64ThresholdForTesting(0); }
};

// The same seed gives the same bytes on each run, so a failure can be repeated; each byte is the
// low eight bits of one generator value.
std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

// Writes the same four entries in both forms and compares names, order, sizes and contents as each
// reader reports them.
TEST(StoredZipWriter, EveryReaderReadsTheEntriesInOrderStoredAndWhole) {
  Zip64Reset reset;
  const fs::path dir = fs::temp_directory_path() / ("storedzip." + std::to_string(getpid()));
  fs::create_directories(dir);
  // The cases are binary data, text with CRLF, an empty entry, and 3 MiB + 16 = 3,145,744 bytes
  // under a name with a dollar sign.
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"BinMDigest.xml.enc", RandomBytes(96, 1)},
      {"keypublic.cer", "MIIB\r\nAAAA\r\n"},
      {"empty", ""},
      {"bid.zip$001.enc", RandomBytes(3 * 1024 * 1024 + 16, 2)},
  };
  for (const bool zip64 : {false, true}) {
    SCOPED_TRACE(zip64 ? "ZIP64 records" : "plain");
    // A threshold of 1 forces the ZIP64 form on small entries, so no package past 4 GiB is needed;
    // 0 gives the plain form.
    SetZip64ThresholdForTesting(zip64 ? 1 : 0);
    const fs::path archive = dir / (zip64 ? "p64.enc" : "p.enc");
    const fs::path source = dir / "source";
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before addFile reads it.
    std::ofstream(source, std::ios::binary) << entries[3].second;
    const int fd = ::open(archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    StoredZipWriter writer(fd);
    writer.addBytes(entries[0].first, entries[0].second, 1766142000);
    writer.addBytes(entries[1].first, entries[1].second, 1766142000);
    writer.addBytes(entries[2].first, entries[2].second, 1766142000);
    writer.addFile(entries[3].first, source);
    // finish must come before close, as the writer still needs the descriptor. Closing it stays
    // the caller's task, and the check below would fail if the writer had done so.
    writer.finish();
    ASSERT_EQ(::close(fd), 0);

    const auto test = RunProgram({"unzip", "-t", archive.string()}, dir);
    EXPECT_EQ(test.exitCode, 0) << test.out;
    EXPECT_NE(test.out.find("No errors detected"), std::string::npos) << test.out;
    const auto info = RunProgram({"zipinfo", "-1", archive.string()}, dir);
    EXPECT_EQ(info.out, "BinMDigest.xml.enc\nkeypublic.cer\nempty\nbid.zip$001.enc\n");
    const auto methods = RunProgram({"zipinfo", "-l", archive.string()}, dir);
    EXPECT_EQ(methods.exitCode, 0) << methods.out;
    EXPECT_EQ(methods.out.find("defN"), std::string::npos) << methods.out;
    // testzip checks the CRCs. An extra field that starts with the bytes 01 00 is the ZIP64 one
    // (ID 1, low byte first) and must be there in the ZIP64 pass and absent in the plain one.
    const auto python = RunProgram(
        {"python3", "-c",
         "import sys, zipfile, hashlib\n"
         "z = zipfile.ZipFile(sys.argv[1])\n"
         "assert z.testzip() is None\n"
         "for i in z.infolist():\n"
         "    assert i.compress_type == zipfile.ZIP_STORED and i.flag_bits == 0, i\n"
         "    assert (i.extra[:2] == b'\\x01\\x00') == (sys.argv[2] == '1'), i.extra\n"
         "    print(i.filename, i.file_size, hashlib.md5(z.read(i)).hexdigest())\n",
         archive.string(), zip64 ? "1" : "0"},
        dir);
    EXPECT_EQ(python.exitCode, 0) << python.out;
    std::string expected;
    for (const auto& [name, data] : entries) {
      // md5sum prints 32 hex digits and then a file name, so only the first 32 characters are
      // kept.
      const auto md5 = RunProgram({"md5sum"}, dir, data);
      expected += name + " " + std::to_string(data.size()) + " " + md5.out.substr(0, 32) + "\n";
    }
    EXPECT_EQ(python.out, expected);
    const auto tar = RunProgram({"bsdtar", "-xOf", archive.string(), "bid.zip$001.enc"}, dir);
    EXPECT_EQ(tar.exitCode, 0);
    // Compared inside EXPECT_TRUE so that a mismatch does not print three megabytes of binary
    // data.
    EXPECT_TRUE(tar.out == entries[3].second) << "bsdtar read other bytes";
    std::vector<ZipEntryInfo> listed;
    ASSERT_TRUE(ListZipEntries(archive, listed).ok());
    ASSERT_EQ(listed.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(listed[i].name, entries[i].first);
      EXPECT_EQ(listed[i].size, static_cast<std::int64_t>(entries[i].second.size()));
      EXPECT_FALSE(listed[i].encrypted);
    }
  }
  fs::remove_all(dir);
}

TEST(StoredZipWriter, RefusesNamesThatAreNoPlainPathAndDataOfAnotherLength) {
  const fs::path path = fs::temp_directory_path() / ("storedzip-bad." + std::to_string(getpid()));
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  StoredZipWriter writer(fd);
  // Refused are an empty name, an absolute path, a parent step at any place, a backslash, a
  // non-ASCII character and a space.
  for (const char* name : {"", "/etc/x", "..", "../x", "a/../b", "a\\b", "名", "a b"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(writer.addBytes(name, "x", 0), std::invalid_argument);
  }
  // The callback delivers three bytes where four were declared, and below where two were; both a
  // shortfall and an excess must throw.
  EXPECT_THROW(writer.add("short", 4, 0, [](const StoredZipWriter::WriteFn& w) { w("abc", 3); }), std::runtime_error);
  EXPECT_THROW(writer.add("long", 2, 0, [](const StoredZipWriter::WriteFn& w) { w("abc", 3); }), std::runtime_error);
  ::close(fd);
  fs::remove(path);
}

} // namespace
