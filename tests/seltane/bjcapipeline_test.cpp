// Variant 10 through the registered server on a BJCA software token of the test CA (RSA),
// with the agency's and the server's certificates of their own tokens: every recipient and
// signing setting, the package opened by the test-only opener, each envelope opened by
// openssl with its recipient's private key.
#include "lumerinclient/seltaneclient.h"

#include "bidcrypto/manifestfile.h"
#include "platform/catoken/certinfo.h"
#include "platform/com/registry.h"

#include "../catoken/tokenfixture.h"
#include "../lumerin/dialogs.h"
#include "support/fakeprompts.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using namespace corvane;
using namespace corvane::lumerin;
using catoken::CertUsage;
using nlohmann::json;

namespace {

// Gives the command's standard output and drops its exit status; a pipe that cannot be opened
// gives "". Callers that want error text add 2>&1 to the command.
std::string Capture(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// Gives a test its own folder, component registry and configuration. The supplier's token lies in
// the configured store, while the agency's and server's lie in "others", which the configuration
// does not name: the client gets only their certificates, and their private keys stay with the
// test for opening envelopes.
class BjcaPipeline : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/bjcapipe.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base_ = pattern;
    chmod(base_.c_str(), 0755);
    setenv("CORVANE_COM_REGISTRY", (base_ / "registry").c_str(), 1);
    fs::create_directories(base_ / "store");
    fs::create_directories(base_ / "others");
    std::ofstream(base_ / "corvane.ini") << "[catoken]\r\nstore=" << (base_ / "store").string() << "\r\n";
    setenv("CORVANE_CONFIG", (base_ / "corvane.ini").c_str(), 1);
    // The registering program is a child process and inherits CORVANE_COM_REGISTRY, so that
    // variable has to be set before this call.
    ASSERT_EQ(std::system((std::string(COMREG_PROGRAM) + " " + LUMERIN_LIBRARY + " >/dev/null").c_str()), 0);
    auto token = [](const std::string& serial, const std::string& subject) {
      corvane::testing::TestToken t;
      t.serial = serial;
      corvane::testing::TestContainer c;
      c.subjectDn = subject;
      // The same idText goes into all three tokens. Container names join serial and idText, which
      // is where Encrypt's default "BJR/JJ0099" comes from.
      c.idText = "JJ0099";
      t.containers = {c};
      return t;
    };
    for (auto& m : corvane::testing::MakeToken(base_ / "store", token("BJR", "CN=北京某公司,O=北京某公司,C=CN")))
      supplier_[m.usage] = m;
    for (auto& m : corvane::testing::MakeToken(base_ / "others", token("AG", "CN=代理机构,C=CN")))
      if (m.usage == CertUsage::Encryption) agency_ = m;
    for (auto& m : corvane::testing::MakeToken(base_ / "others", token("SV", "CN=交易平台,C=CN")))
      if (m.usage == CertUsage::Encryption) server_ = m;
    T_ = base_ / "T";
    fs::create_directories(T_);
    std::ofstream(T_ / "Brindlefbxx.xml") << "<FBXX>发布信息</FBXX>";
    fname_ = base_ / "bid.zip";
    // A fixed seed yields the same 200000 bytes in repeated runs.
    std::mt19937 gen(5);
    std::string data(200000, '\0');
    for (char& c : data) c = static_cast<char>(gen());
    std::ofstream(fname_, std::ios::binary) << data;
    encfname_ = base_ / "bid.enc";
  }
  void TearDown() override {
    // Unused libraries are let go while the registry, configuration and folder still exist.
    com::CoFreeUnusedLibraries();
    unsetenv("CORVANE_COM_REGISTRY");
    unsetenv("CORVANE_CONFIG");
    std::error_code ec;
    fs::remove_all(base_, ec);
  }
  // The envelope (Base64) opened by openssl with the key; "" when it is refused.
  std::string Opens(const catoken::Bytes& key, const std::string& envelope) {
    // Bad Base64 and a refused envelope both become "", so comparing with a non-empty expected
    // value fails in either case.
    const auto der = catoken::FromBase64(envelope);
    if (!der) return "";
    return corvane::testing::OpensslOpens(base_, key, *der, catoken::KeyAlgorithm::Rsa).value_or("");
  }
  // Runs one whole client life, from Init to UnInit, and returns the error code. A new client per
  // call keeps settings from leaking into the next. The checks inside do not stop the run, so
  // EncFile is still called after a failed login.
  int Encrypt(const std::string& jmlx, const std::string& sfqm, const std::string& gysKeyId = "",
              const std::string& container = "BJR/JJ0099") {
    SeltaneClient client(prompts_, dialog_);
    EXPECT_EQ(client.Init(2), 1);
    client.setJMLX(jmlx);
    client.setDLJG_CERT(catoken::ToBase64(agency_.cert));
    client.setSERVER_CERT(catoken::ToBase64(server_.cert));
    client.setSFQM(sfqm);
    client.setGysKeyID(gysKeyId);
    client.setKHDVERSION("1.0.0.0");
    client.setContainerName(container);
    EXPECT_TRUE(client.BJCALogin(container, "12345678"));
    client.setProjectTempPath(T_.string());
    client.setGYSBH("GYS0001");
    client.setXMBH("HNZC2026-0158");
    client.EncFile(fname_.string(), encfname_.string(), "", 10);
    // Read before UnInit, so the result is the code EncFile left.
    const int code = client.ErrCode();
    client.UnInit(2);
    return code;
  }
  fs::path base_, T_, fname_, encfname_;
  std::map<CertUsage, corvane::testing::MadeCert> supplier_;
  corvane::testing::MadeCert agency_, server_;
  corvane::testing::FakePrompts prompts_;
  corvane::testing::ScriptedDialog dialog_;
};

TEST_F(BjcaPipeline, EachRecipientOpensItsShareAndThePartsCarryTheirSignatures) {
  for (const char* jmlx : {"-1", "1", "2", "7"}) {
    for (const char* sfqm : {"0", "1"}) {
      SCOPED_TRACE(std::string("JMLX ") + jmlx + " SFQM " + sfqm);
      // T_ is shared by all eight runs. Without this, the agency certificate written for JMLX 2
      // with SFQM 0 would satisfy the existence check for SFQM 1.
      for (const char* name : {"keypublic_jm.cer", "keypublic_dljg.cer", "keypublic_fwq.cer"}) fs::remove(T_ / name);
      ASSERT_EQ(Encrypt(jmlx, sfqm), 0);
      const std::string out = Capture("python3 " + std::string(OPENER) + " " + encfname_.string() + " " +
                                      std::string(bidcrypto::kDefaultManifestKey) + " " + fname_.string() + " 2>&1");
      // Parsing without exceptions turns bad output into a discarded value, and the assertion then
      // prints the raw text, error output included.
      const json opened = json::parse(out, nullptr, false);
      ASSERT_FALSE(opened.is_discarded()) << out;
      EXPECT_TRUE(opened["joinedIsBid"].get<bool>());
      EXPECT_EQ(opened["rebuilt"], opened["code"]);
      const std::string j = jmlx;
      // JMLX picks the recipients: 1 the supplier, 2 the agency, 7 both and the server, -1 none of
      // them.
      const bool supplier = j == "1" || j == "7", agency = j == "2" || j == "7", server = j == "7";
      std::vector<std::string> names;
      for (const auto& e : opened["entries"]) names.push_back(e[0]);
      std::vector<std::string> expected = {"BinMDigest.xml.enc"};
      if (supplier) expected.push_back("keypublic_jm.cer");
      for (const char* n : {"bidinfo.enc", "keypublic.cer", "sign", "Brindlefbxx.xml.enc"}) expected.push_back(n);
      // The last name is taken from the archive itself, so the comparison fixes the number of
      // entries and the names before it, but not this one. For JMLX 1 that makes seven entries.
      expected.push_back(names.back());
      EXPECT_EQ(names, expected);
      EXPECT_EQ(fs::exists(T_ / "keypublic_dljg.cer"), agency);
      EXPECT_EQ(fs::exists(T_ / "keypublic_fwq.cer"), server);

      const auto deck = opened["deck"], enck = opened["enck"];
      ASSERT_EQ(deck.size(), 3u);
      const catoken::Bytes& supplierKey = supplier_[CertUsage::Encryption].key;
      // Without chosen recipients the rows carry other labels, and the GYS row is still an
      // envelope for the supplier. The other two hold the same value in enck as in deck.
      if (j == "-1") {
        for (int i = 0; i < 3; ++i) EXPECT_EQ(deck[i][2], (std::vector<std::string>{"DLJG", "GYS", "NO"})[i]);
        EXPECT_EQ(Opens(supplierKey, enck[1][1]), deck[1][1]);
        EXPECT_EQ(enck[0][1], deck[0][1]);
        EXPECT_EQ(enck[2][1], deck[2][1]);
      } else {
        for (int i = 0; i < 3; ++i) EXPECT_EQ(deck[i][2], (std::vector<std::string>{"SERVER", "DLJG", "GYS"})[i]);
        // The keys follow the row order SERVER, DLJG, GYS. A null key means the share is stored
        // unencrypted: for JMLX 2 only row 1 is an envelope, and rows 0 and 2 must equal their
        // deck values.
        const catoken::Bytes* keys[] = {server ? &server_.key : nullptr, agency ? &agency_.key : nullptr,
                                        supplier ? &supplierKey : nullptr};
        for (int i = 0; i < 3; ++i) {
          SCOPED_TRACE(i);
          const std::string value = enck[i][1];
          // The Base64 has to stay on one line, without the breaks some encoders insert.
          EXPECT_EQ(value.find_first_of("\r\n"), std::string::npos);
          if (keys[i]) EXPECT_EQ(Opens(*keys[i], value), deck[i][1]);
          else EXPECT_EQ(value, deck[i][1]);
        }
      }
      for (const auto& part : opened["parts"]) {
        // With SFQM 1 a part's sign is an envelope that the supplier's encryption key opens to the
        // part's md5; with 0 it is empty.
        if (std::string(sfqm) == "0") EXPECT_EQ(part["sign"], "");
        else EXPECT_EQ(Opens(supplierKey, part["sign"]), part["md5"]);
      }
      // Whatever SFQM says, the sign entry opens with the supplier's encryption key and yields the
      // Base64 of the signing certificate, a different one from the same token.
      EXPECT_EQ(Opens(supplierKey, opened["sign"]), catoken::ToBase64(supplier_[CertUsage::Signing].cert));
      EXPECT_EQ(opened["manifest"][1], json::parse(R"(["GYSCAID","JJ0099"])"));
    }
  }
}

TEST_F(BjcaPipeline, AKeyOtherThanTheBoundOneOrNoAdapterIsRefused) {
  std::ofstream(encfname_) << "old";
  EXPECT_EQ(Encrypt("1", "1", "OTHER"), 20);
  EXPECT_EQ(Encrypt("1", "1", " jj0099 "), 0) << "trimmed, any letter case";
  // The successful run above replaced the output, so the marker is written again before the next
  // refusal.
  std::ofstream(encfname_) << "old";
  SeltaneClient client(prompts_, dialog_);
  client.setProjectTempPath(T_.string());
  client.setJMLX("1");
  // This client has had neither Init nor BJCALogin. The 10 expected from ErrCode is an error code,
  // unrelated to the variant number 10 passed to EncFile.
  client.setIsOK(true); // ready without a control
  client.EncFile(fname_.string(), encfname_.string(), "", 10);
  EXPECT_EQ(client.ErrCode(), 10);
  // Finding the marker again shows that the refused call left the existing output alone.
  std::ifstream in(encfname_);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "old");
}

} // namespace

namespace {

TEST_F(BjcaPipeline, FortyFiveMebibytesWithTheSupplierAsRecipientGiveNineEntries) {
  {
    // The inner block frees the 45 MiB buffer before encryption starts.
    std::mt19937 gen(45);
    std::string data(45u << 20, '\0');
    for (char& c : data) c = static_cast<char>(gen());
    std::ofstream(fname_, std::ios::binary) << data;
  }
  ASSERT_EQ(Encrypt("1", "1"), 0);
  const std::string out = Capture("python3 " + std::string(OPENER) + " " + encfname_.string() + " " +
                                  std::string(bidcrypto::kDefaultManifestKey) + " " + fname_.string() + " 2>&1");
  const json opened = json::parse(out, nullptr, false);
  ASSERT_FALSE(opened.is_discarded()) << out;
  EXPECT_TRUE(opened["joinedIsBid"].get<bool>());
  // The six fixed names listed for JMLX 1 in the recipient test, plus three parts, make nine.
  EXPECT_EQ(opened["entries"].size(), 9u);
  ASSERT_EQ(opened["parts"].size(), 3u);
  // zipinfo -1 prints one name per line, so newlines count entries. bsdtar then has to list the
  // same names in the same order, which checks the archive with a second reader.
  const auto zipinfo = Capture("zipinfo -1 " + encfname_.string());
  EXPECT_EQ(std::count(zipinfo.begin(), zipinfo.end(), '\n'), 9);
  const auto bsdtar = Capture("bsdtar -tf " + encfname_.string());
  EXPECT_EQ(bsdtar, zipinfo);
}

} // namespace

namespace {

// Keys that lack what variant 10 needs, each in a token of its own.
TEST_F(BjcaPipeline, AKeyWithoutTheCertificatesItNeedsFailsWithItsCode) {
  // Both rows choose the agency as recipient, whose certificate is present, so what is lacking is
  // on the supplier's own token.
  struct Row {
    const char* serial;
    const char* id;
    bool oneCert, enc;
    const char* jmlx;
    int code;
  } rows[] = {
      {"ONE", "ONE", true, true, "2", 8},    // one certificate for both uses: no signing certificate of its own
      {"NOENC", "NE01", false, false, "2", 12}, // no encryption certificate for the signature file
  };
  std::ofstream(encfname_) << "old";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.serial);
    corvane::testing::TestToken t;
    t.serial = row.serial;
    corvane::testing::TestContainer c;
    c.subjectDn = "CN=北京某公司,O=北京某公司,C=CN";
    c.idText = row.id;
    c.oneCert = row.oneCert;
    c.enc = row.enc;
    t.containers = {c};
    corvane::testing::MakeToken(base_ / "store", t);
    // The new token joins BJR in the store, and the container name, such as "NOENC/NE01", selects
    // it.
    EXPECT_EQ(Encrypt(row.jmlx, "0", "", std::string(row.serial) + "/" + row.id), row.code);
    std::ifstream in(encfname_);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "old");
    // rfind with position 0 returns 0 only when the name starts with the prefix, so this checks
    // that the failed run left no such file in T_.
    for (const auto& e : fs::directory_iterator(T_))
      EXPECT_NE(e.path().filename().string().rfind(".lumerin.", 0), 0u) << e.path();
  }
}

} // namespace
