// The PKCS#11 back-end against SoftHSM2 through p11-kit's registry: which modules and tokens
// it shows, the settings, the certificates paired with their keys, login, and the token's
// key at work, checked by openssl. SoftHSM2 offers no SM2, so the key operations are RSA.

#include "platform/catoken/pkcs11backend_p.h"

#include "softhsmtokens.h"
#include "support/testdirs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace fs = std::filesystem;

namespace corvane::catoken {
namespace {

using testing::kPin;
using testing::ReadBytes;
using testing::RunTool;
using testing::SoftHsm;
using testing::SoftHsmTokens;
using testing::ToolOutput;
using testing::WriteBytes;

std::vector<std::string> Serials(const std::vector<std::shared_ptr<Token>>& tokens)
{
  std::vector<std::string> serials;
  for (const auto& token : tokens)
    serials.push_back(token->serial());
  return serials;
}

using testing::Find;
using testing::ToBytes;

// ---- Rules without a module --------------------------------------------------------------

TEST(Pkcs11Rules, TokenFlagsGiveTriesLeft)
{
  struct Row {
    CK_FLAGS flags;
    bool lockedSeen;
    int tries;
  } rows[] = {
      {0, false, -1},
      {CKF_TOKEN_INITIALIZED | CKF_USER_PIN_INITIALIZED | CKF_LOGIN_REQUIRED, false, -1},
      {CKF_USER_PIN_COUNT_LOW, false, -1},
      {CKF_USER_PIN_FINAL_TRY, false, 1},
      {CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY, false, 1},
      {CKF_USER_PIN_LOCKED, false, 0},
      {CKF_USER_PIN_LOCKED | CKF_USER_PIN_FINAL_TRY, false, 0},
      {CKF_SO_PIN_LOCKED | CKF_SO_PIN_FINAL_TRY, false, -1}, // the officer's PIN is not ours
      {0, true, 0},                                         // the module answered CKR_PIN_LOCKED
      {CKF_USER_PIN_FINAL_TRY, true, 0},
  };
  for (const Row& row : rows)
    EXPECT_EQ(pkcs11::TriesFromFlags(row.flags, row.lockedSeen), row.tries)
        << "flags " << std::hex << row.flags << " lockedSeen " << row.lockedSeen;
}

TEST(Pkcs11Rules, LoginAnswersGiveStatus)
{
  struct Row {
    CK_RV rv;
    CK_FLAGS flagsAfter;
    LoginStatus status;
  } rows[] = {
      {CKR_OK, 0, LoginStatus::Ok},
      {CKR_PIN_INCORRECT, 0, LoginStatus::WrongPin},
      {CKR_PIN_INCORRECT, CKF_USER_PIN_FINAL_TRY, LoginStatus::WrongPin},
      {CKR_PIN_INCORRECT, CKF_USER_PIN_LOCKED, LoginStatus::Locked}, // that was the last try
      {CKR_PIN_INVALID, 0, LoginStatus::WrongPin},
      {CKR_PIN_LEN_RANGE, 0, LoginStatus::WrongPin},
      {CKR_PIN_LOCKED, 0, LoginStatus::Locked},
      {CKR_DEVICE_REMOVED, 0, LoginStatus::Failed},
      {CKR_TOKEN_NOT_PRESENT, 0, LoginStatus::Failed},
      {CKR_SESSION_HANDLE_INVALID, 0, LoginStatus::Failed},
      {CKR_USER_PIN_NOT_INITIALIZED, 0, LoginStatus::Failed},
      {CKR_GENERAL_ERROR, CKF_USER_PIN_LOCKED, LoginStatus::Failed},
  };
  for (const Row& row : rows)
    EXPECT_EQ(pkcs11::LoginStatusFrom(row.rv, row.flagsAfter), row.status) << "rv " << std::hex << row.rv;
}

TEST(Pkcs11Rules, ContainerIsLabelThenIdentifier)
{
  std::set<std::pair<std::string, CertUsage>> taken;
  EXPECT_EQ(pkcs11::ContainerFor("c1", {0x0a, 0x01}, CertUsage::Signing, taken), "c1");
  EXPECT_EQ(pkcs11::ContainerFor("c1", {0x0a, 0x02}, CertUsage::Encryption, taken), "c1");
  // the same label and usage again: the identifier names the second one
  EXPECT_EQ(pkcs11::ContainerFor("c1", {0x0a, 0x03}, CertUsage::Signing, taken), "0A03");
  EXPECT_EQ(pkcs11::ContainerFor("", {0xbe, 0xef}, CertUsage::Signing, taken), "BEEF");
  EXPECT_EQ(pkcs11::ContainerFor("c1", {0x0a, 0x03}, CertUsage::Signing, taken), std::nullopt);
  EXPECT_EQ(pkcs11::ContainerFor("", {}, CertUsage::Signing, taken), std::nullopt);
}

TEST(Pkcs11Rules, ModuleSettingMatchesFileNameOrPath)
{
  const std::string file = "/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so";
  EXPECT_TRUE(pkcs11::ModuleMatches(file, "libsofthsm2.so"));
  EXPECT_TRUE(pkcs11::ModuleMatches(file, file));
  EXPECT_TRUE(pkcs11::ModuleMatches(file, "/usr/lib/x86_64-linux-gnu/softhsm/../softhsm/libsofthsm2.so"));
  EXPECT_FALSE(pkcs11::ModuleMatches(file, "libsofthsm2"));
  EXPECT_FALSE(pkcs11::ModuleMatches(file, "softhsm/libsofthsm2.so/x"));
  EXPECT_FALSE(pkcs11::ModuleMatches(file, "/opt/other/libsofthsm2.so"));
  EXPECT_FALSE(pkcs11::ModuleMatches(file, ""));
  const unsigned char padded[8] = {'S', 'N', ' ', '1', ' ', ' ', ' ', ' '};
  EXPECT_EQ(pkcs11::Unpad(padded, sizeof padded), "SN 1");
  const unsigned char nul[6] = {'A', 'B', 0, 'x', 'y', 'z'};
  EXPECT_EQ(pkcs11::Unpad(nul, sizeof nul), "AB");
}

// ---- SoftHSM2 through p11-kit ------------------------------------------------------------

TEST_F(SoftHsmTokens, InitialisedTokensOfRegisteredModulesOnly)
{
  // p11-kit's trust module is registered with tokens of its own (the system's CA list)
  const auto trust = testing::TrustPolicyTokens();
  ASSERT_FALSE(trust.empty()) << "no trust-policy module with a token is registered";
  ASSERT_GE(hsm.uninitialisedTokens(), 1) << "SoftHSM2 shows no uninitialised token";

  auto backend = Open();
  ASSERT_TRUE(backend);
  const auto tokens = backend->tokens();
  for (const auto& token : tokens) {
    EXPECT_FALSE(token->serial().empty()) << "an uninitialised token is listed";
    for (const auto& [serial, label] : trust)
      EXPECT_FALSE(token->serial() == serial && token->label() == label) << "trust token " << label;
  }
  auto a = Find(*backend, serialA);
  auto b = Find(*backend, serialB);
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  EXPECT_EQ(a->label(), "Supplier A");
  EXPECT_EQ(b->label(), "Supplier B");
  EXPECT_TRUE(std::is_sorted(tokens.begin(), tokens.end(),
                             [](const auto& x, const auto& y) { return x->serial() < y->serial(); }));

  // the trust module named by the setting still shows no token
  auto onlyTrust = Open("p11-kit-trust.so");
  ASSERT_TRUE(onlyTrust);
  EXPECT_TRUE(onlyTrust->tokens().empty());
}

TEST_F(SoftHsmTokens, SettingsChooseModuleAndToken)
{
  std::vector<std::string> both = {serialA, serialB};
  std::sort(both.begin(), both.end());
  struct Row {
    std::string module;
    std::string token;
    std::vector<std::string> serials;
  } rows[] = {
      {fs::path(moduleFile).filename().string(), "", both},
      {moduleFile, "", both},
      {moduleFile, serialB, {serialB}},
      {"", serialA, {serialA}},
      {moduleFile, "0000000000000000", {}},
      {moduleFile, serialA.substr(0, 8), {}}, // a serial is matched whole
      {"p11-kit-trust.so", serialA, {}},
  };
  for (const Row& row : rows) {
    auto backend = Open(row.module, row.token);
    ASSERT_TRUE(backend) << row.module;
    EXPECT_EQ(Serials(backend->tokens()), row.serials) << "module '" << row.module << "' token '" << row.token << "'";
  }
  // a link to the registered module's file names that module
  if (fs::exists("/usr/lib/softhsm/libsofthsm2.so")) {
    auto backend = Open("/usr/lib/softhsm/libsofthsm2.so");
    ASSERT_TRUE(backend);
    EXPECT_EQ(Serials(backend->tokens()), both);
  }
  // a module that is not installed: the back-end is absent
  EXPECT_FALSE(Open("libcorvane-no-such-module.so"));
  EXPECT_FALSE(Open((hsm.dir() / "missing.so").string()));
}

TEST_F(SoftHsmTokens, UnregisteredModuleLoadedFromItsPath)
{
  // A vendor module that is not registered, named by its path: a copy of SoftHSM2's library
  const fs::path copy = hsm.dir() / "libvendor-pkcs11.so";
  fs::copy_file(moduleFile, copy);
  auto backend = Open(copy.string());
  ASSERT_TRUE(backend);
  std::vector<std::string> both = {serialA, serialB};
  std::sort(both.begin(), both.end());
  EXPECT_EQ(Serials(backend->tokens()), both);
}

TEST_F(SoftHsmTokens, CertificatesPairedWithKeysByIdentifier)
{
  auto backend = Open(moduleFile);
  ASSERT_TRUE(backend);
  auto a = Find(*backend, serialA);
  ASSERT_TRUE(a);
  for (bool loggedIn : {false, true}) {
    if (loggedIn) {
      ASSERT_EQ(a->login(kPin), LoginStatus::Ok);
    }
    const auto certs = a->certificates();
    ASSERT_EQ(certs.size(), 3u) << "logged in " << loggedIn;
    EXPECT_EQ(certs[0].container, "c1");
    EXPECT_EQ(certs[0].usage, CertUsage::Signing);
    EXPECT_EQ(certs[0].der, signKey.certDer);
    EXPECT_EQ(certs[0].algorithm, KeyAlgorithm::Rsa);
    EXPECT_TRUE(certs[0].hasKey);
    EXPECT_EQ(certs[1].container, "c1");
    EXPECT_EQ(certs[1].usage, CertUsage::Encryption);
    EXPECT_EQ(certs[1].der, encKey.certDer);
    EXPECT_TRUE(certs[1].hasKey);
    EXPECT_EQ(certs[2].container, "ca");
    EXPECT_EQ(certs[2].der, caKey.certDer);
    EXPECT_FALSE(certs[2].hasKey) << "logged in " << loggedIn;
  }
  // no label: the identifier names the container; no key usage: signing. B1's key came
  // without its public key: hidden before login, it shows then.
  auto b = Find(*backend, serialB);
  ASSERT_TRUE(b);
  for (bool loggedIn : {false, true}) {
    if (loggedIn) {
      ASSERT_EQ(b->login(kPin), LoginStatus::Ok);
    }
    const auto bCerts = b->certificates();
    ASSERT_EQ(bCerts.size(), 2u);
    EXPECT_EQ(bCerts[0].container, "B1");
    EXPECT_EQ(bCerts[0].usage, CertUsage::Signing);
    EXPECT_EQ(bCerts[0].algorithm, KeyAlgorithm::Rsa);
    EXPECT_EQ(bCerts[0].hasKey, loggedIn);
    EXPECT_EQ(bCerts[1].container, "sm2");
    EXPECT_EQ(bCerts[1].usage, CertUsage::Encryption);
    EXPECT_EQ(bCerts[1].algorithm, KeyAlgorithm::Sm2);
    EXPECT_EQ(bCerts[1].der, sm2Key.certDer);
    EXPECT_EQ(bCerts[1].hasKey, sm2KeyOnToken);
  }
}

TEST_F(SoftHsmTokens, Sm2KeyWithoutSm2MechanismDoesNothing)
{
  // SoftHSM2 has no SM2 mechanism (Cryptoki defines none): the key of an SM2 certificate
  // neither signs nor decrypts, rather than answering with ECDSA on the SM2 curve
  auto backend = Open(moduleFile);
  ASSERT_TRUE(backend);
  auto b = Find(*backend, serialB);
  ASSERT_TRUE(b);
  ASSERT_EQ(b->login(kPin), LoginStatus::Ok);
  EXPECT_FALSE(b->sign("sm2", CertUsage::Encryption, ToBytes("data")));
  EXPECT_FALSE(b->decrypt("sm2", CertUsage::Encryption, ToBytes("data")));
  EXPECT_TRUE(b->sign("B1", CertUsage::Signing, ToBytes("data")));
}

TEST_F(SoftHsmTokens, LoginLogoutAndTries)
{
  auto backend = Open(moduleFile);
  ASSERT_TRUE(backend);
  auto a = Find(*backend, serialA);
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->loggedIn());
  EXPECT_EQ(a->triesLeft(), -1);

  EXPECT_EQ(a->login("000000"), LoginStatus::WrongPin);
  EXPECT_FALSE(a->loggedIn());
  EXPECT_EQ(a->triesLeft(), -1) << "PKCS#11 gives no count";

  EXPECT_EQ(a->login(kPin), LoginStatus::Ok);
  EXPECT_TRUE(a->loggedIn());
  EXPECT_EQ(a->triesLeft(), -1);

  // logged in already, a wrong PIN is still refused (and leaves the token logged out)
  EXPECT_EQ(a->login("999999"), LoginStatus::WrongPin);
  EXPECT_FALSE(a->loggedIn());
  EXPECT_FALSE(a->sign("c1", CertUsage::Signing, ToBytes("data")));

  EXPECT_EQ(a->login(kPin), LoginStatus::Ok);
  a->logout();
  EXPECT_FALSE(a->loggedIn());
  EXPECT_FALSE(a->sign("c1", CertUsage::Signing, ToBytes("data")));

  // another token's login is its own
  auto b = Find(*backend, serialB);
  ASSERT_TRUE(b);
  EXPECT_EQ(a->login(kPin), LoginStatus::Ok);
  EXPECT_FALSE(b->loggedIn());
}

TEST_F(SoftHsmTokens, SignatureAndDecryptionWithTheTokensKey)
{
  auto backend = Open(moduleFile);
  ASSERT_TRUE(backend);
  auto a = Find(*backend, serialA);
  ASSERT_TRUE(a);
  const std::string text = "投标文件 digest 0123456789";
  EXPECT_FALSE(a->sign("c1", CertUsage::Signing, ToBytes(text))) << "signed without login";
  ASSERT_EQ(a->login(kPin), LoginStatus::Ok);

  std::optional<Bytes> signature = a->sign("c1", CertUsage::Signing, ToBytes(text));
  ASSERT_TRUE(signature);
  WriteBytes(hsm.dir() / "data", text);
  WriteBytes(hsm.dir() / "sig", std::string(signature->begin(), signature->end()));
  ToolOutput verify = RunTool({"openssl", "dgst", "-sha256", "-verify", signKey.pub.string(), "-signature",
                               (hsm.dir() / "sig").string(), (hsm.dir() / "data").string()});
  EXPECT_EQ(verify.exitCode, 0) << verify.out;
  EXPECT_NE(verify.out.find("Verified OK"), std::string::npos) << verify.out;
  // and not with the other key
  verify = RunTool({"openssl", "dgst", "-sha256", "-verify", encKey.pub.string(), "-signature",
                    (hsm.dir() / "sig").string(), (hsm.dir() / "data").string()});
  EXPECT_NE(verify.exitCode, 0) << verify.out;

  // a key share enciphered by openssl for the encryption certificate opens on the token
  const std::string share = "0123456789ABCDEF0123456789ABCDEF";
  WriteBytes(hsm.dir() / "share", share);
  ToolOutput enc = RunTool({"openssl", "pkeyutl", "-encrypt", "-pubin", "-inkey", encKey.pub.string(), "-pkeyopt",
                            "rsa_padding_mode:pkcs1", "-in", (hsm.dir() / "share").string(), "-out",
                            (hsm.dir() / "share.enc").string()});
  ASSERT_EQ(enc.exitCode, 0) << enc.out;
  const std::string cipher = ReadBytes(hsm.dir() / "share.enc");
  std::optional<Bytes> plain = a->decrypt("c1", CertUsage::Encryption, ToBytes(cipher));
  ASSERT_TRUE(plain);
  EXPECT_EQ(std::string(plain->begin(), plain->end()), share);
  // the signing key cannot open it; a container without key, or none at all, gives nothing
  EXPECT_FALSE(a->decrypt("c1", CertUsage::Signing, ToBytes(cipher)));
  EXPECT_FALSE(a->sign("ca", CertUsage::Signing, ToBytes(text)));
  EXPECT_FALSE(a->sign("nosuch", CertUsage::Signing, ToBytes(text)));
}

TEST_F(SoftHsmTokens, KeyPulledOutBetweenCalls)
{
  auto backend = Open(moduleFile);
  ASSERT_TRUE(backend);
  auto a = Find(*backend, serialA);
  ASSERT_TRUE(a);
  ASSERT_EQ(a->login(kPin), LoginStatus::Ok);
  ASSERT_TRUE(a->sign("c1", CertUsage::Signing, ToBytes("data")));

  hsm.deleteToken(serialA);
  EXPECT_FALSE(Find(*backend, serialA)) << "a removed token is still listed";
  EXPECT_TRUE(Find(*backend, serialB));
  EXPECT_THROW(a->certificates(), TokenError);
  EXPECT_FALSE(a->sign("c1", CertUsage::Signing, ToBytes("data")));
  EXPECT_EQ(a->login(kPin), LoginStatus::Failed);
  EXPECT_FALSE(a->loggedIn());
}

} // namespace
} // namespace corvane::catoken
