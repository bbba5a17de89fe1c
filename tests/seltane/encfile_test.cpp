// The package pipeline through the registered server, for the variants that take their keys
// from Corvane (11, 14): every recipient and signing setting, opened by the test-only opener
// (Python's zipfile and the openssl command line); and the table of result codes, each with
// the bid file untouched, the old package as it was and nothing plain left in T.
#include "lumerinclient/seltaneclient.h"

#include "bidcrypto/bidencdec.h"
#include "bidcrypto/manifestfile.h"
#include "platform/com/registry.h"

#include "support/fakeprompts.h"
#include "../lumerin/dialogs.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using namespace corvane;
using namespace corvane::lumerin;
using nlohmann::json;

namespace {

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Collects standard output only, so callers add 2>&1 to see error text. The exit status is
// dropped: a failed command shows only in what it printed, and a failed popen gives an empty
// string.
std::string Capture(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// The same seed and size give the same bytes. An existing file is replaced, and the temporary
// stream is closed at the end of the statement, so the data is on file when the function returns.
void WriteRandom(const fs::path& path, std::size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string data(size, '\0');
  for (char& c : data) c = static_cast<char>(gen());
  std::ofstream(path, std::ios::binary) << data;
}

// Everything in T but what may stay there: certificates, the publication information and
// the encrypted digest and publication information.
std::vector<std::string> Unexpected(const fs::path& T) {
  static const std::set<std::string> allowed = {"keypublic.cer",       "keypublic_jm.cer", "keypublic_dljg.cer",
                                                "keypublic_fwq.cer",   "Brindlefbxx.xml",  "Brindlefbxx.xml.enc",
                                                "BinMDigest.xml.enc"};
  std::vector<std::string> out;
  // Looks only at the top level of T. A leftover folder is still reported, by its own name,
  // whatever it holds.
  for (const auto& e : fs::directory_iterator(T))
    if (!allowed.count(e.path().filename().string())) out.push_back(e.path().filename().string());
  return out;
}

// Gives each test its own registry, token store, configuration, T and bid file under one temporary
// folder, and registers the library there, so that tests share no files. The server finds the
// registry and the configuration through environment variables, which TearDown unsets.
class EncFile : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/encfiletest.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base_ = pattern;
    chmod(base_.c_str(), 0755);
    setenv("CORVANE_COM_REGISTRY", (base_ / "registry").c_str(), 1);
    fs::create_directories(base_ / "store");
    std::ofstream(base_ / "corvane.ini") << "[catoken]\r\nstore=" << (base_ / "store").string() << "\r\n";
    setenv("CORVANE_CONFIG", (base_ / "corvane.ini").c_str(), 1);
    // The tool inherits CORVANE_COM_REGISTRY, so the variable has to be set before this call for
    // the registration to land in the test's own folder.
    ASSERT_EQ(std::system((std::string(COMREG_PROGRAM) + " " + LUMERIN_LIBRARY + " >/dev/null").c_str()), 0);
    T_ = base_ / "T";
    fs::create_directories(T_);
    std::ofstream(T_ / "Brindlefbxx.xml", std::ios::binary) << publication_;
    fname_ = base_ / "投标文件.zip";
    WriteRandom(fname_, 300000, 7);
    encfname_ = base_ / "out" / "投标文件.enc";
    fs::create_directories(encfname_.parent_path());
    // The shares are split from this same key, which lets a test compare the key and the shares
    // found in the package with known values.
    key_ = bidcrypto::NewKeyText();
    shares_ = bidcrypto::SplitKey(bidcrypto::HexToKey(key_));
  }
  void TearDown() override {
    // Clients are locals of the test bodies and are gone by now, so their library can be let go
    // before the folder is deleted.
    com::CoFreeUnusedLibraries();
    unsetenv("CORVANE_COM_REGISTRY");
    unsetenv("CORVANE_CONFIG");
    // With an error code, remove_all reports a failure there instead of throwing out of the
    // teardown.
    std::error_code ec;
    fs::remove_all(base_, ec);
  }
  // The argument is raw JSON, not text to be quoted: the default is E2 with its quotation marks,
  // "\"\"" gives an empty string and "null" a JSON null. KEY and the shares are real values, while
  // E1 to E3 are markers that are easy to find again in the package.
  json Shares(const std::string& key2jm = "\"E2\"") const {
    return json::parse("{\"KEY\":\"" + key_ + "\",\"KEY1\":\"" + shares_.shares[0] + "\",\"KEY2\":\"" + shares_.shares[1] +
                       "\",\"KEY3\":\"" + shares_.shares[2] + "\",\"KEY1JM\":\"E1\",\"KEY2JM\":" + key2jm +
                       ",\"KEY3JM\":\"E3\"}");
  }
  // Primes the object as the export does for the kinds whose keys Corvane makes.
  void Prime(SeltaneClient& client, int bz, const std::string& jmlx, const std::string& sfqm, const std::string& keys,
             const std::string& orgtype = "1") {
    client.Init(bz);
    client.setJMLX(jmlx);
    // This certificate has a bare line feed and the next one a carriage return with it; the files
    // written to T are expected with \r\n throughout.
    client.setDLJG_CERT("MIIBagency\nAAAA");
    client.setSERVER_CERT("MIIBserver\r\nBBBB");
    client.setSFQM(sfqm);
    client.setKHDVERSION("1.0.0.0");
    // Kind 55 carries the key-share JSON in the fourth argument. Kind 56 carries the supplier's
    // certificate there, then ORGTYPE and the certificate's serial number.
    client.SetInfo(55, "", "", keys);
    client.SetInfo(56, "", "", "MIIBsupplier\nCCCC", orgtype, "0A1B2C3D");
    client.setProjectTempPath(T_.string());
    client.setGYSBH("GYS0001");
    client.setXMBH("HNZC2026-0158");
  }
  // Gives the opener the package, the manifest key and the bid file to compare with, and returns
  // its JSON. Parsing does not throw: output that is no JSON fails the test with the raw text
  // shown and comes back as a discarded value, so callers check is_object before indexing.
  json Open() const {
    const std::string out = Capture("python3 " + std::string(OPENER) + " '" + encfname_.string() + "' " +
                                    std::string(bidcrypto::kDefaultManifestKey) + " '" + fname_.string() + "' 2>&1");
    auto parsed = json::parse(out, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << out;
    return parsed;
  }
  fs::path base_, T_, fname_, encfname_;
  std::string key_;
  bidcrypto::KeyShares shares_;
  const std::string publication_ = "<?xml version=\"1.0\"?><FBXX>河南省公共资源交易中心</FBXX>";
  corvane::testing::FakePrompts prompts_;
  corvane::testing::ScriptedDialog dialog_;
};

TEST_F(EncFile, KeysFromCorvaneMakeAPackageTheReceivingSideOpens) {
  // Two variants, four JMLX and two SFQM settings make 16 runs, all writing to the same package
  // path, so each run after the first replaces a package.
  for (int bz : {11, 14}) {
    for (const char* jmlx : {"-1", "1", "2", "7"}) {
      for (const char* sfqm : {"0", "1"}) {
        SCOPED_TRACE(std::to_string(bz) + " JMLX " + jmlx + " SFQM " + sfqm);
        // The certificates of the run before would spoil the existence checks below: JMLX 7 in
        // variant 11 writes both files, and JMLX -1 in variant 14 must find neither.
        fs::remove(T_ / "keypublic_dljg.cer");
        fs::remove(T_ / "keypublic_fwq.cer");
        const std::string before = ReadAll(fname_);
        {
          SeltaneClient client(prompts_, dialog_);
          Prime(client, bz, jmlx, sfqm, Shares().dump());
          client.EncFile(fname_.string(), encfname_.string(), "", bz);
          ASSERT_EQ(client.ErrCode(), 0);
          client.UnInit(bz);
        }
        EXPECT_EQ(ReadAll(fname_), before);
        const json opened = Open();
        ASSERT_TRUE(opened.is_object());
        EXPECT_TRUE(opened["joinedIsBid"].get<bool>());
        const auto entries = opened["entries"];
        // Four fixed entries and one part, since 300000 bytes fit into a single part.
        ASSERT_EQ(entries.size(), 5u);
        const std::vector<std::string> names = {entries[0][0], entries[1][0], entries[2][0], entries[3][0]};
        EXPECT_EQ(names, (std::vector<std::string>{"BinMDigest.xml.enc", "bidinfo.enc", "keypublic.cer", "Brindlefbxx.xml.enc"}));
        for (const auto& e : entries) EXPECT_TRUE(e[1].get<bool>()) << e;
        const std::string part = entries[4][0];
        EXPECT_EQ(part.find(key_), std::string::npos) << "a part's name carries the bid key";
        EXPECT_EQ(part.size(), 32 + 4 + 8u) << part; // fresh key text + ".zip" + "$001.enc"
        // Part numbers count from 000, so a single part ends in $000.enc.
        EXPECT_EQ(part.substr(32), ".zip$000.enc");
        EXPECT_EQ(opened["parts"].size(), 1u);
        EXPECT_TRUE(opened["parts"][0]["signIsMd5"].get<bool>());
        // Both texts must equal the key that was put into the JSON, so the shares in the package
        // belong to the key it was encrypted under.
        EXPECT_EQ(opened["code"], key_);
        EXPECT_EQ(opened["rebuilt"], key_);
        // Each row is the share's number, the share and its recipient: the first goes to SERVER,
        // the second to DLJG, the third to GYS, whatever JMLX says.
        EXPECT_EQ(opened["deck"], json::parse("[[\"1\",\"" + shares_.shares[0] + "\",\"SERVER\"],[\"2\",\"" + shares_.shares[1] +
                                              "\",\"DLJG\"],[\"3\",\"" + shares_.shares[2] + "\",\"GYS\"]]"));
        // The KEY1JM to KEY3JM texts arrive exactly as given; in these variants the server makes
        // no envelopes of its own.
        EXPECT_EQ(opened["enck"], json::parse(R"([["1","E1","SERVER"],["2","E2","DLJG"],["3","E3","GYS"]])"));
        EXPECT_EQ(opened["order"], json::parse(R"(["DECK","ENCK","DECK","ENCK","DECK","ENCK"])"));
        // GYSCAID and CERTSN both come from the serial number of SetInfo 56. PUBKEY keeps the bare
        // line feed it was given, unlike the certificate file checked below.
        EXPECT_EQ(opened["manifest"], json::parse(R"([["GYSID","GYS0001"],["GYSCAID","0A1B2C3D"],["XMBH","HNZC2026-0158"],)"
                                                  R"(["PUBKEY","MIIBsupplier\nCCCC"],["CERTSN","0A1B2C3D"],["ORGTYPE","1"]])"));
        const auto digest = opened["digest"];
        ASSERT_EQ(digest.size(), 5u);
        EXPECT_EQ(digest[0], json::parse(R"(["XMBH","HNZC2026-0158"])"));
        EXPECT_EQ(digest[1], json::parse(R"(["GYSBH","GYS0001"])"));
        EXPECT_EQ(digest[3][0], "DATATIMESTAMP");
        // The time differs from run to run, so only its length of 14 characters is fixed.
        EXPECT_EQ(digest[3][1].get<std::string>().size(), 14u);
        EXPECT_EQ(digest[4], json::parse(R"(["KHDVERSION","1.0.0.0"])"));
        EXPECT_EQ(opened["publication"], publication_);
        EXPECT_EQ(ReadAll(T_ / "keypublic.cer"), "MIIBsupplier\r\nCCCC\r\n");
        // JMLX 2 and 7 write the agency's certificate to T, and of the four settings only 7 writes
        // the server's as well.
        const bool agency = std::string(jmlx) == "2" || std::string(jmlx) == "7";
        EXPECT_EQ(fs::exists(T_ / "keypublic_dljg.cer"), agency);
        EXPECT_EQ(fs::exists(T_ / "keypublic_fwq.cer"), std::string(jmlx) == "7");
        if (agency) {
          EXPECT_EQ(ReadAll(T_ / "keypublic_dljg.cer"), "MIIBagency\r\nAAAA\r\n");
        }
        EXPECT_EQ(Unexpected(T_), std::vector<std::string>{});
        // The name under which an unfinished package would lie beside the real one; it must be
        // gone after success.
        EXPECT_FALSE(fs::exists(encfname_.parent_path() / ("~" + encfname_.filename().string() + ".tmp")));
      }
    }
  }
}

TEST_F(EncFile, AFileOfFortyFiveMebibytesGivesThreeParts) {
  // 45u << 20 is 47185920 bytes, written over the small file that SetUp made.
  WriteRandom(fname_, 45u << 20, 3);
  SeltaneClient client(prompts_, dialog_);
  Prime(client, 11, "7", "1", Shares().dump());
  client.EncFile(fname_.string(), encfname_.string(), "", 11);
  ASSERT_EQ(client.ErrCode(), 0);
  const json opened = Open();
  ASSERT_TRUE(opened.is_object());
  EXPECT_TRUE(opened["joinedIsBid"].get<bool>());
  // The four fixed entries and three parts.
  ASSERT_EQ(opened["entries"].size(), 7u);
  const auto parts = opened["parts"];
  ASSERT_EQ(parts.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    // Parts follow the four fixed entries, so part i is entry 4 + i. The ending compared below has
    // 8 characters, as in $002.enc for the last one.
    const std::string name = opened["entries"][static_cast<std::size_t>(4 + i)][0];
    EXPECT_EQ(name, parts[static_cast<std::size_t>(i)]["name"]);
    EXPECT_EQ(name.substr(name.size() - 8), "$00" + std::to_string(i) + ".enc");
  }
  // A second reader, independent of the Python opener, checks the archive's structure and
  // checksums.
  const auto unzip = Capture("unzip -t '" + encfname_.string() + "' 2>&1");
  EXPECT_NE(unzip.find("No errors detected"), std::string::npos) << unzip;
}

// Every code the Corvane-key variants set before the package is written.
TEST_F(EncFile, EveryFailureLeavesTheBidFileThePackageAndTNothingPlain) {
  // A short known text in place of a package: any write to this path before the failure would
  // change it.
  std::ofstream(encfname_, std::ios::binary) << "old package";
  const fs::path empty = base_ / "empty.zip";
  // Opening the stream creates the file, and nothing is written to it, so it stays at zero bytes.
  std::ofstream(empty).flush();
  struct Row {
    const char* name;
    int bz;
    std::string keys;
    std::string jmlx = "7";
    std::string orgtype = "1";
    // An empty path means the fixture's bid file; only the missing and the empty file name another
    // one.
    fs::path file = {};
    int code = 0;
  } rows[] = {
      {"bid file missing", 11, Shares().dump(), "7", "1", base_ / "none.zip", 20},
      {"bid file empty", 14, Shares().dump(), "7", "1", empty, 20},
      {"no key-share text", 11, "", "7", "1", {}, 30},
      {"key-share text no JSON", 14, "KEY=1", "7", "1", {}, 31},
      {"key-share text an array", 11, "[1,2]", "7", "1", {}, 31},
      {"KEY2JM empty", 11, Shares("\"\"").dump(), "7", "1", {}, 32},
      {"KEY2JM null", 14, Shares("null").dump(), "7", "1", {}, 32},
      {"KEY3 missing", 11, [&] { auto j = Shares(); j.erase("KEY3"); return j.dump(); }(), "7", "1", {}, 32},
      {"ORGTYPE empty in 11", 11, Shares().dump(), "7", "", {}, 33},
      {"agency certificate missing", 11, Shares().dump(), "2", "1", {}, 1},
      {"server certificate missing", 14, Shares().dump(), "4", "1", {}, 15},
      {"bid key no key text", 11, [&] { auto j = Shares(); j["KEY"] = "XYZ"; return j.dump(); }(), "7", "1", {}, 90},
      {"bid key no key text in 14", 14, [&] { auto j = Shares(); j["KEY"] = "XYZ"; return j.dump(); }(), "7", "1", {}, 90},
      {"variant 0", 0, Shares().dump(), "7", "1", {}, 99},
      {"BJCA adapter never made", 10, "", "1", "1", {}, 10},
      {"HNCA key without a certificate", 12, "", "1", "1", {}, 26},
      {"SZCA engine without a key", 13, "", "1", "1", {}, 8},
  };
  const std::string before = ReadAll(fname_);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Rows that fail late may leave certificates or other files in T. Clearing it keeps one row's
    // remains from being counted against the next, while the publication information has to stay
    // as input.
    for (const auto& e : fs::directory_iterator(T_))
      if (e.path().filename() != "Brindlefbxx.xml") fs::remove_all(e.path());
    SeltaneClient client(prompts_, dialog_);
    Prime(client, row.bz, row.jmlx, "1", row.keys, row.orgtype);
    // The expected code also selects the setup: Prime always sets both certificates, so the rows
    // for 1 and 15 take one away again before the call.
    if (row.code == 1) client.setDLJG_CERT("");
    if (row.code == 15) client.setSERVER_CERT("");
    const fs::path file = row.file.empty() ? fname_ : row.file;
    client.EncFile(file.string(), encfname_.string(), "", row.bz);
    EXPECT_EQ(client.ErrCode(), row.code);
    EXPECT_EQ(ReadAll(fname_), before);
    EXPECT_EQ(ReadAll(encfname_), "old package");
    EXPECT_EQ(Unexpected(T_), std::vector<std::string>{});
    // Unexpected lets this file pass, so it is checked on its own: these failures must come before
    // the encrypted digest is written.
    EXPECT_FALSE(fs::exists(T_ / "BinMDigest.xml.enc"));
  }
  // The package cannot be written where asked: 4, nothing left beside it or in T.
  {
    SeltaneClient client(prompts_, dialog_);
    Prime(client, 11, "1", "1", Shares().dump());
    // The parent folder does not exist, and EncFile must not create it.
    const fs::path nowhere = base_ / "missing" / "bid.enc";
    client.EncFile(fname_.string(), nowhere.string(), "", 11);
    EXPECT_EQ(client.ErrCode(), 4);
    EXPECT_FALSE(fs::exists(nowhere.parent_path()));
    EXPECT_EQ(Unexpected(T_), std::vector<std::string>{});
    // The last row above left no such file, so this one comes from the present call and shows that
    // the failure came after the digest step.
    EXPECT_TRUE(fs::exists(T_ / "BinMDigest.xml.enc")) << "the encrypted digest stays";
  }
  // The package's folder is read-only for the archive step: 4 and the old package removed, as
  // a failed archive step leaves none.
  if (geteuid() != 0) {
    SeltaneClient client(prompts_, dialog_);
    Prime(client, 11, "1", "1", Shares().dump());
    // Mode 0555 lets nothing be created in the folder. Root is not held back by mode bits, hence
    // the condition around this case.
    chmod(encfname_.parent_path().c_str(), 0555);
    client.EncFile(fname_.string(), encfname_.string(), "", 11);
    // Write permission is given back at once, since TearDown has to delete what is in the folder.
    chmod(encfname_.parent_path().c_str(), 0755);
    EXPECT_EQ(client.ErrCode(), 4);
  }
  // No project temp folder: an exception, 90 in the Corvane-key variants.
  {
    SeltaneClient client(prompts_, dialog_);
    Prime(client, 14, "1", "1", Shares().dump());
    // Overrides the path that Prime has just set.
    client.setProjectTempPath("");
    client.EncFile(fname_.string(), encfname_.string(), "", 14);
    EXPECT_EQ(client.ErrCode(), 90);
    EXPECT_EQ(ReadAll(encfname_), "old package");
  }
  // ORGTYPE may be empty in the second form.
  SeltaneClient client(prompts_, dialog_);
  // The same empty ORGTYPE gives 33 in variant 11 but is accepted in variant 14.
  Prime(client, 14, "1", "1", Shares().dump(), "");
  client.EncFile(fname_.string(), encfname_.string(), "", 14);
  EXPECT_EQ(client.ErrCode(), 0);
}

} // namespace

namespace {

// Entry names are ASCII: a bid file whose extension is not keeps none in its parts' names.
TEST_F(EncFile, PartsOfAFileWithAChineseExtensionAreNamedInAscii) {
  const fs::path chinese = base_ / "投标.压缩";
  fs::copy_file(fname_, chinese);
  // Open hands fname_ to the opener for the comparison, so it has to name the copy that is
  // encrypted.
  fname_ = chinese;
  SeltaneClient client(prompts_, dialog_);
  Prime(client, 11, "1", "1", Shares().dump());
  client.EncFile(fname_.string(), encfname_.string(), "", 11);
  ASSERT_EQ(client.ErrCode(), 0);
  const json opened = Open();
  ASSERT_TRUE(opened.is_object());
  EXPECT_TRUE(opened["joinedIsBid"].get<bool>());
  const std::string part = opened["entries"][4][0];
  // 32 characters of key text and the 8 of $000.enc make 40; with a .zip file the name has 44.
  EXPECT_EQ(part.size(), 32 + 8u) << part;
  EXPECT_EQ(part.substr(32), "$000.enc");
}

} // namespace
