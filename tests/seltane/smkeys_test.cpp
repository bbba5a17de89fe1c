// Variants 12 (HNCA) and 13 (SZCA) through the registered server on SM2 software tokens of
// the test CA: the package opened by the test-only opener, envelopes opened and signatures
// verified by openssl; the supplier-name check of variant 12 with its message.
#include "lumerinclient/seltaneclient.h"

#include "bidcrypto/manifestfile.h"
#include "core/files.h"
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
using catoken::KeyAlgorithm;
using nlohmann::json;

namespace {

// Returns what the command printed; its exit status is not looked at, and an empty string also
// stands for a command that could not be started.
std::string Capture(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// Changes only a to z, whatever the locale, and leaves the bytes of other characters alone.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Sets up the registered server with a token store of its own. The supplier's token goes into that
// store; those of the agency and the platform are made in another folder, so the server knows them
// only by the certificates that Prime sets, while the test holds their keys to open the envelopes.
class SmKeys : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/smkeys.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base_ = pattern;
    chmod(base_.c_str(), 0755);
    setenv("CORVANE_COM_REGISTRY", (base_ / "registry").c_str(), 1);
    fs::create_directories(base_ / "store");
    std::ofstream(base_ / "corvane.ini") << "[catoken]\r\nstore=" << (base_ / "store").string() << "\r\n";
    setenv("CORVANE_CONFIG", (base_ / "corvane.ini").c_str(), 1);
    ASSERT_EQ(std::system((std::string(COMREG_PROGRAM) + " " + LUMERIN_LIBRARY + " >/dev/null").c_str()), 0);
    T_ = base_ / "T";
    fs::create_directories(T_);
    // The file has to be in T before EncFile runs, as its encrypted form is one of the package's
    // entries.
    std::ofstream(T_ / "Brindlefbxx.xml") << "<FBXX>发布信息</FBXX>";
    fname_ = base_ / "bid.zip";
    std::mt19937 gen(9);
    std::string data(150000, '\0');
    for (char& c : data) c = static_cast<char>(gen());
    std::ofstream(fname_, std::ios::binary) << data;
    encfname_ = base_ / "bid.enc";
  }
  void TearDown() override {
    com::CoFreeUnusedLibraries();
    unsetenv("CORVANE_COM_REGISTRY");
    unsetenv("CORVANE_CONFIG");
    std::error_code ec;
    fs::remove_all(base_, ec);
  }
  // One SM2 token; its certificates by usage.
  std::map<CertUsage, corvane::testing::MadeCert> Token(const fs::path& store, const std::string& serial,
                                                        const std::string& subject, const std::string& issuer) {
    corvane::testing::TestToken t;
    t.serial = serial;
    corvane::testing::TestContainer c;
    c.name = "k";
    c.algorithm = KeyAlgorithm::Sm2;
    c.subjectDn = subject;
    c.issuerDn = issuer;
    t.containers = {c};
    std::map<CertUsage, corvane::testing::MadeCert> out;
    // Keyed by usage, so a test can pick the signing or the encryption pair; each entry holds the
    // certificate and its key.
    for (auto& m : corvane::testing::MakeToken(store, t)) out[m.usage] = m;
    return out;
  }
  // Opens one base64 envelope with a private key. Text that is no base64 and an envelope the key
  // does not open both give an empty string, which then fails the comparison with the share.
  std::string Opens(const catoken::Bytes& key, const std::string& envelope) {
    const auto der = catoken::FromBase64(envelope);
    if (!der) return "";
    return corvane::testing::OpensslOpens(base_, key, *der, KeyAlgorithm::Sm2).value_or("");
  }
  json Open() {
    const std::string out = Capture("python3 " + std::string(OPENER) + " " + encfname_.string() + " " +
                                    std::string(bidcrypto::kDefaultManifestKey) + " " + fname_.string() + " 2>&1");
    // Parsing does not throw; output that is no JSON is shown in the failure, and callers check
    // is_object before they index.
    const json opened = json::parse(out, nullptr, false);
    EXPECT_FALSE(opened.is_discarded()) << out;
    return opened;
  }
  // MakeOthers has to run first: operator[] on an empty map would quietly insert an empty
  // certificate. The encryption certificates are used, since the shares are enveloped for these
  // two.
  void Prime(SeltaneClient& client, const std::string& jmlx, const std::string& sfqm) {
    client.setJMLX(jmlx);
    client.setDLJG_CERT(catoken::ToBase64(agency_[CertUsage::Encryption].cert));
    client.setSERVER_CERT(catoken::ToBase64(server_[CertUsage::Encryption].cert));
    client.setSFQM(sfqm);
    client.setKHDVERSION("1.0.0.0");
    client.setProjectTempPath(T_.string());
    client.setGYSBH("GYS0001");
    client.setXMBH("HNZC2026-0158");
  }
  void MakeOthers() {
    agency_ = Token(base_ / "others", "AG", "CN=代理机构,C=CN", corvane::testing::kTestIssuer);
    server_ = Token(base_ / "others", "SV", "CN=交易平台,C=CN", corvane::testing::kTestIssuer);
  }
  fs::path base_, T_, fname_, encfname_;
  std::map<CertUsage, corvane::testing::MadeCert> agency_, server_;
  corvane::testing::FakePrompts prompts_;
  corvane::testing::ScriptedDialog dialog_;
};

TEST_F(SmKeys, HncaKeyEnvelopesSignsAndChecksTheSupplierName) {
  MakeOthers();
  // The CN and the O differ on purpose of the check: the name compared in variant 12 is the O, so
  // 河南某某建设有限公司 passes and 河南用户 plays no part.
  auto supplier = Token(base_ / "store", "HN01", "CN=河南用户,O=河南某某建设有限公司,L=郑州,S=河南,C=CN",
                        corvane::testing::kHncaIssuer);
  const catoken::Bytes& encKey = supplier[CertUsage::Encryption].key;
  struct Row {
    const char* jmlx;
    const char* sfqm;
  } rows[] = {{"-1", "1"}, {"1", "0"}, {"7", "1"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("JMLX ") + row.jmlx + " SFQM " + row.sfqm);
    SeltaneClient client(prompts_, dialog_);
    ASSERT_EQ(client.Init(12), 1);
    // The scripted answer has to be in the queue before EncFile can show the dialog.
    dialog_.answers.push_back({1, 0, "12345678"});
    Prime(client, row.jmlx, row.sfqm);
    client.SetInfo(12, "河南某某建设有限公司");
    client.EncFile(fname_.string(), encfname_.string(), "", 12);
    // The lambda runs only if the assertion fails; it then lists the messages and dialogs that
    // were shown, which usually tell why.
    ASSERT_EQ(client.ErrCode(), 0) << [&] {
      std::string all;
      for (const auto& e : prompts_.events) all += e.kind + ":" + e.text + "\n";
      for (const auto& d : dialog_.shown) all += "dialog:" + d + "\n";
      return all;
    }();
    client.UnInit(12);
    const json opened = Open();
    ASSERT_TRUE(opened.is_object());
    EXPECT_TRUE(opened["joinedIsBid"].get<bool>());
    EXPECT_EQ(opened["rebuilt"], opened["code"]);
    std::vector<std::string> names;
    for (const auto& e : opened["entries"]) names.push_back(e[0]);
    // The last entry is the single part, whose name changes from run to run, so it is left out.
    // Compared with the variants whose keys come from Corvane, there is a sign entry as well.
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.end() - 1),
              (std::vector<std::string>{"BinMDigest.xml.enc", "bidinfo.enc", "keypublic.cer", "sign", "Brindlefbxx.xml.enc"}));
    const auto deck = opened["deck"], enck = opened["enck"];
    const std::string j = row.jmlx;
    // JMLX moves the supplier's share: with -1 the first row is for DLJG and the supplier's
    // envelope is the second, otherwise the first is for SERVER and the supplier's is the third.
    if (j == "-1") {
      EXPECT_EQ(deck[0][2], "DLJG");
      EXPECT_EQ(Opens(encKey, enck[1][1]), deck[1][1]);
    } else {
      EXPECT_EQ(deck[0][2], "SERVER");
      // deck holds the plain share and enck its envelope in the same row, so opening the envelope
      // with the right key must give back exactly that share.
      EXPECT_EQ(Opens(encKey, enck[2][1]), deck[2][1]);
      if (j == "7") {
        // With JMLX 7 each share has its own recipient: the agency's key opens the second envelope
        // and the platform's key the first.
        EXPECT_EQ(Opens(agency_[CertUsage::Encryption].key, enck[1][1]), deck[1][1]);
        EXPECT_EQ(Opens(server_[CertUsage::Encryption].key, enck[0][1]), deck[0][1]);
      }
    }
    for (const auto& part : opened["parts"]) {
      if (std::string(row.sfqm) == "0") {
        // SFQM 0 leaves the parts unsigned, but the signature file checked below is there in
        // either case.
        EXPECT_EQ(part["sign"], "");
      } else {
        const auto sig = catoken::FromBase64(part["sign"].get<std::string>());
        ASSERT_TRUE(sig);
        // The signed data is the text of the part's MD5, and it is checked with the signing
        // certificate, not the one used for the envelopes.
        EXPECT_TRUE(corvane::testing::OpensslVerifies(base_, supplier[CertUsage::Signing].cert, part["md5"], *sig));
      }
    }
    // The signature file: one line, the signature of keypublic.cer's MD5.
    const std::string sign = opened["sign"];
    ASSERT_GE(sign.size(), 2u);
    EXPECT_EQ(sign.substr(sign.size() - 2), "\r\n");
    // The line end is cut off before decoding. What was signed is the MD5 of keypublic.cer as
    // upper-case hexadecimal text, hence Upper.
    const auto sig = catoken::FromBase64(sign.substr(0, sign.size() - 2));
    ASSERT_TRUE(sig);
    EXPECT_TRUE(corvane::testing::OpensslVerifies(base_, supplier[CertUsage::Signing].cert,
                                                  Upper(FileMD5(T_ / "keypublic.cer")), *sig));
    // The public file holds the encryption certificate as one base64 line, although the signature
    // over it is made with the signing key.
    EXPECT_EQ(ReadAll(T_ / "keypublic.cer"), catoken::ToBase64(supplier[CertUsage::Encryption].cert) + "\r\n");
  }

  // Another supplier's name in the key.
  std::ofstream(encfname_) << "old";
  // The runs above may have left messages, and the check below counts exactly one.
  prompts_.events.clear();
  SeltaneClient client(prompts_, dialog_);
  ASSERT_EQ(client.Init(12), 1);
  Prime(client, "1", "1");
  // The name differs from the O in the supplier's certificate, so EncFile must stop with 28 before
  // it touches the package.
  client.SetInfo(12, "别的公司");
  client.EncFile(fname_.string(), encfname_.string(), "", 12);
  EXPECT_EQ(client.ErrCode(), 28);
  ASSERT_EQ(prompts_.of("message").size(), 1u);
  EXPECT_EQ(prompts_.of("message")[0].text, "电子钥匙中的供应商名称：河南某某建设有限公司\r\n招标文件中的供应商名称：别的公司\r\n"
                                             "供应商名称不一致，不能加密投标文件！\r\n");
  EXPECT_EQ(prompts_.of("message")[0].caption, "错误");
  EXPECT_EQ(ReadAll(encfname_), "old");
}

TEST_F(SmKeys, SzcaKeyEnvelopesOnlyTheSuppliersShare) {
  MakeOthers();
  auto supplier = Token(base_ / "store", "SZ0001", "CN=深圳钥匙一,O=深圳某公司,C=CN", corvane::testing::kTestIssuer);
  // Two settings that differ in variant 12 must give the same recipients here.
  for (const char* jmlx : {"-1", "7"}) {
    SCOPED_TRACE(jmlx);
    // Removed so that the second round cannot use the file the first one left in T.
    fs::remove(T_ / "keypublic_jm.cer");
    SeltaneClient client(prompts_, dialog_);
    ASSERT_EQ(client.Init(13), 1);
    Prime(client, jmlx, "1");
    // The first argument is the serial of the token made above and the second its PIN, so no
    // dialog answer is queued here. The call has to follow Init 13; without it, it fails.
    client.SetInfo(13, "SZ0001", "12345678", "深圳某公司");
    client.EncFile(fname_.string(), encfname_.string(), "", 13);
    ASSERT_EQ(client.ErrCode(), 0);
    client.UnInit(13);
    const json opened = Open();
    ASSERT_TRUE(opened.is_object());
    EXPECT_TRUE(opened["joinedIsBid"].get<bool>());
    const auto deck = opened["deck"], enck = opened["enck"];
    for (int i = 0; i < 3; ++i) EXPECT_EQ(deck[i][2], (std::vector<std::string>{"NO", "NO", "GYS"})[i]);
    // The first two shares stand in enck just as in deck, without an envelope, although Prime set
    // the certificates of the agency and the platform.
    EXPECT_EQ(enck[0][1], deck[0][1]);
    EXPECT_EQ(enck[1][1], deck[1][1]);
    EXPECT_EQ(Opens(supplier[CertUsage::Encryption].key, enck[2][1]), deck[2][1]);
    // In the other variants the second entry is bidinfo.enc; here the supplier's keypublic_jm.cer
    // takes that place.
    EXPECT_EQ(opened["entries"][1][0], "keypublic_jm.cer");
    const auto sig = catoken::FromBase64(opened["sign"].get<std::string>());
    ASSERT_TRUE(sig);
    // The signed data is the base64 text of the signing certificate itself, where variant 12 signs
    // the MD5 of keypublic.cer.
    EXPECT_TRUE(corvane::testing::OpensslVerifies(base_, supplier[CertUsage::Signing].cert,
                                                  catoken::ToBase64(supplier[CertUsage::Signing].cert), *sig));
    // The second manifest value is the token's serial, as it was given to SetInfo 13.
    EXPECT_EQ(opened["manifest"][1][1], "SZ0001");
  }
}

} // namespace
