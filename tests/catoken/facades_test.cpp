// The BJCA, HNCA and SZCA controls over software tokens.

#include "tokenfixture.h"

#include "platform/catoken/bjcasof.h"
#include "platform/catoken/certinfo.h"
#include "platform/catoken/certmaker.h"
#include "platform/catoken/hncactrl.h"
#include "platform/catoken/szcaengine.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace corvane;
using namespace corvane::catoken;
using namespace corvane::testing;

namespace {

// Opens the store as a shared back-end. A directory that does not exist is accepted and behaves as
// a store without tokens.
std::shared_ptr<TokenBackend> Store(const fs::path& store)
{
  return std::shared_ptr<TokenBackend>(OpenSoftwareBackend(SoftwareOptions{store}));
}

// Fills in what the tests vary and leaves the other fields at their defaults, which give a signing
// and an encryption certificate. An empty id means no identifier, and the BJCA list then shows the
// certificate serial in its place.
TestContainer Container(const std::string& name, KeyAlgorithm algorithm, const std::string& subject,
                        const std::string& issuer = kTestIssuer, const std::string& id = "")
{
  TestContainer c;
  c.name = name;
  c.algorithm = algorithm;
  c.subjectDn = subject;
  c.issuerDn = issuer;
  c.idText = id;
  return c;
}

// ---- BJCA --------------------------------------------------------------------------------

TEST(BjcaControl, UserListNamesEveryContainerByCommonNameSerialAndIdentifier)
{
  // Two tokens cover the three ways an entry gets its identifier: from the usual OID, from another
  // accepted OID, and from the certificate serial when there is none.
  TempDir dir;
  TestToken a;
  a.serial = "BJ01";
  a.containers = {Container("c1", KeyAlgorithm::Rsa, "CN=北京某公司,O=北京某公司,C=CN", kTestIssuer, "JJ100200"),
                  Container("c2", KeyAlgorithm::Rsa, "CN=No Id Ltd,O=No Id Ltd,C=CN")};
  // The certificates come back container by container, signing before encryption: 0 and 1 belong
  // to c1, and 2 is the signing certificate of c2.
  const auto madeA = MakeToken(dir / "store", a);
  TestToken b;
  b.serial = "BJ02";
  b.containers = {Container("k", KeyAlgorithm::Sm2, "CN=乙,C=CN", kTestIssuer, "ID-B")};
  b.containers[0].idOid = "2.16.840.1.113732.2"; // another of the three identifier OIDs
  MakeToken(dir / "store", b);

  auto control = CreateXTXAppCOM(Store(dir / "store"));
  ASSERT_TRUE(control);
  const std::string serialC2 = SerialHex(madeA[2].cert); // c2's signing certificate
  EXPECT_EQ(control->SOF_GetUserList(),
            "北京某公司||BJ01/JJ100200&&&No Id Ltd||BJ01/" + serialC2 + "&&&乙||BJ02/ID-B&&&");

  const std::string cert = control->SOF_ExportUserCert("BJ01/JJ100200");
  EXPECT_EQ(cert, ToBase64(madeA[0].cert));
  EXPECT_EQ(control->SOF_ExportExChangeUserCert("BJ01/JJ100200"), ToBase64(madeA[1].cert));
  // An unknown container gives an empty text and no exception, so the caller has to test the
  // result.
  EXPECT_EQ(control->SOF_ExportUserCert("BJ01/nothing"), "");
  // Information items.
  EXPECT_EQ(control->SOF_GetCertInfo(cert, 17), "北京某公司");
  EXPECT_EQ(control->SOF_GetCertInfo(cert, 34), "CN=Corvane Test CA,O=Corvane,C=CN");
  EXPECT_EQ(control->SOF_GetCertInfo(cert, 2), SerialHex(madeA[0].cert));
  // An unknown item number and a certificate that cannot be decoded both give "", just as an item
  // without a value would.
  EXPECT_EQ(control->SOF_GetCertInfo(cert, 99), "");
  EXPECT_EQ(control->SOF_GetCertInfo("not base64!", 17), "");
  EXPECT_EQ(control->SOF_GetCertInfoByOid(cert, "1.2.156.112562.2.1.1.1"), "JJ100200");
  // Asks for this one OID only. The identifier is stored under a different one, and going through
  // several OIDs is left to the caller.
  EXPECT_EQ(control->SOF_GetCertInfoByOid(cert, "1.2.86.11.7.1.8"), "");

  // The PIN logs in to the token; the tries are the token's.
  EXPECT_EQ(control->SOF_GetPinRetryCount("BJ01/JJ100200"), 10);
  // Uses up one of the token's ten tries. The count is then 9 through either container of BJ01,
  // while BJ02 still has its 10.
  EXPECT_FALSE(control->SOF_Login("BJ01/JJ100200", "wrong"));
  EXPECT_EQ(control->SOF_GetPinRetryCount("BJ01/JJ100200"), 9);
  EXPECT_EQ(control->SOF_GetPinRetryCount("BJ01/" + serialC2), 9) << "one PIN per token";
  EXPECT_EQ(control->SOF_GetPinRetryCount("BJ02/ID-B"), 10);
  // -1 means that no such token was found, which differs from 0, a token that is locked.
  EXPECT_EQ(control->SOF_GetPinRetryCount("BJ09/x"), -1);
  EXPECT_TRUE(control->SOF_Login("BJ01/JJ100200", "12345678"));
  EXPECT_EQ(control->SOF_GetPinRetryCount("BJ01/JJ100200"), 10);

  // No token present: an empty list; a damaged one: the control raises.
  EXPECT_EQ(CreateXTXAppCOM(Store(dir / "empty"))->SOF_GetUserList(), "");
  // Damages one certificate while the control is already open. The next list call must notice it,
  // so the store is read again and not answered from an earlier result. One damaged container
  // fails the whole list, even though BJ01 is intact.
  WriteBytes(dir / "store" / "BJ02" / "k" / "sign.cer", "xx");
  EXPECT_THROW(control->SOF_GetUserList(), TokenError);
  EXPECT_FALSE(CreateXTXAppCOM(nullptr));
}

// ---- HNCA --------------------------------------------------------------------------------

class HncaControl : public ::testing::Test {
protected:
  // Sets up an RSA token H1 and an SM2 token H2. Container a has another issuer and comes before b
  // and c, so a selection that ignored the issuer would return a.
  void SetUp() override
  {
    TestToken rsa;
    rsa.serial = "H1";
    rsa.containers = {Container("r", KeyAlgorithm::Rsa, "CN=RSA用户,O=某RSA公司,C=CN", kHncaIssuer)};
    made_ = MakeToken(dir_ / "store", rsa);
    TestToken sm2;
    sm2.serial = "H2";
    sm2.containers = {
        Container("a", KeyAlgorithm::Sm2, "CN=其他,O=其他发证,C=CN"), // another issuer
        Container("b", KeyAlgorithm::Sm2, "CN=河南用户,O=河南某某建设有限公司,L=郑州,S=河南,C=CN", kHncaIssuer),
        Container("c", KeyAlgorithm::Sm2, "CN=第二个,O=第二公司,C=CN", kHncaIssuer)};
    // Both tokens' certificates go into one list. That works because the container names differ
    // across the tokens, so name and usage identify a certificate.
    for (const MadeCert& m : MakeToken(dir_ / "store", sm2))
      made_.push_back(m);
    control_ = CreateHncaCtrl(Store(dir_ / "store"));
  }
  const MadeCert& made(const std::string& container, CertUsage usage)
  {
    for (const MadeCert& m : made_)
      if (m.container == container && m.usage == usage)
        return m;
    // A misspelt container in a test ends in an exception, as there is no certificate to return a
    // reference to.
    throw std::logic_error("no such certificate");
  }
  TempDir dir_;
  std::vector<MadeCert> made_;
  std::unique_ptr<THncaCtrl> control_;
};

// All criteria that are given must match, and an empty one is ignored. Without an algorithm the
// search reaches H1 before H2 and finds r. The issuer is compared by its parts: their order does
// not matter and "CN=HNCA" alone is enough, but one wrong part, as in "O=Other", rules the
// certificate out.
TEST_F(HncaControl, SetCertExMatchesUsageAlgorithmAndIssuerFirstMatchWins)
{
  struct Row {
    std::string type, issuer, alg, dn, sn;
    int result;
    std::string container; // of the selected certificate
    CertUsage usage;
  };
  const std::string reordered = "C=CN,S=HeNan,CN=HNCA,O=HeNan Certificate Authority,L=ZhengZhou";
  const std::vector<Row> table = {
      {"EC", kHncaIssuer, "SM2", "", "", 0, "b", CertUsage::Encryption},
      {"SC", kHncaIssuer, "SM2", "", "", 0, "b", CertUsage::Signing},
      {"ec", reordered, "sm2", "", "", 0, "b", CertUsage::Encryption},
      {"EC", "CN=HNCA", "SM2", "", "", 0, "b", CertUsage::Encryption},
      {"EC", kHncaIssuer, "RSA", "", "", 0, "r", CertUsage::Encryption},
      {"EC", kHncaIssuer, "", "", "", 0, "r", CertUsage::Encryption}, // tokens by serial: H1 first
      {"EC", kTestIssuer, "SM2", "", "", 0, "a", CertUsage::Encryption},
      {"EC", kHncaIssuer, "SM2", "CN=第二个", "", 0, "c", CertUsage::Encryption},
      {"EC", "CN=HNCA,O=Other", "SM2", "", "", 1, "", CertUsage::Encryption},
      {"XC", kHncaIssuer, "SM2", "", "", 1, "", CertUsage::Encryption},
      {"EC", kHncaIssuer, "ECC", "", "", 1, "", CertUsage::Encryption},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.type + " " + row.issuer + " " + row.alg + " " + row.dn);
    control_->SetCertChooseType(1);
    ASSERT_EQ(control_->SetCertEx(row.type, row.dn, row.sn, "", row.issuer, "", row.alg), row.result);
    if (row.result != 0) {
      // The previous row may have selected a certificate, so an empty answer here proves that a
      // failed search drops the old selection.
      EXPECT_EQ(control_->GetCertInfo(8, ""), "") << "a failed selection keeps none";
      EXPECT_EQ(control_->GetErrorMessage(), "未找到符合条件的证书");
      continue;
    }
    EXPECT_EQ(control_->GetCertInfo(8, ""), ToBase64(made(row.container, row.usage).cert));
  }
  // By serial (any letter case) and by the certificate itself.
  const MadeCert& c = made("c", CertUsage::Encryption);
  std::string lower = SerialHex(c.cert);
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF.
  for (char& ch : lower)
    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  ASSERT_EQ(control_->SetCertEx("EC", "", lower, "", kHncaIssuer, "", "SM2"), 0);
  EXPECT_EQ(control_->GetCertInfo(2, ""), SerialHex(c.cert));
  // Only the certificate is given. Issuer and algorithm are empty, so the match rests on the
  // certificate's own bytes.
  ASSERT_EQ(control_->SetCertEx("EC", "", "", "", "", ToBase64(c.cert), ""), 0);
  EXPECT_EQ(control_->GetCertInfo(8, ""), ToBase64(c.cert));
}

TEST_F(HncaControl, GetCertInfoItemsAndTheTrialEnvelopeOpenedByOpenssl)
{
  ASSERT_EQ(control_->SetCertEx("EC", "", "", "", kHncaIssuer, "", "SM2"), 0);
  const MadeCert& b = made("b", CertUsage::Encryption);
  EXPECT_EQ(control_->GetCertInfo(0, ""), "CN=河南用户,O=河南某某建设有限公司,L=郑州,S=河南,C=CN");
  EXPECT_EQ(control_->GetCertInfo(1, ""), kHncaIssuer);
  EXPECT_EQ(control_->GetCertInfo(2, ""), SerialHex(b.cert));
  // Only the length of the text is fixed here, not its contents.
  EXPECT_EQ(control_->GetCertInfo(6, "").size(), 19u);
  EXPECT_EQ(control_->GetCertInfo(5, ""), "");

  // The envelope of the binding check, opened by openssl with the key.
  const std::string text = "测试数据 HNCA";
  // The calls follow the control's sequence: init, the envelope itself, then final. The
  // certificate is passed in, so encrypting needs no login.
  EXPECT_EQ(control_->SM2EncryptInit(), 0);
  const std::string envelope = control_->SM2EncryptEnvelop(text, control_->GetCertInfo(8, ""));
  EXPECT_EQ(control_->SM2EncryptFinal(), 0);
  ASSERT_FALSE(envelope.empty());
  const auto der = FromBase64(envelope);
  ASSERT_TRUE(der);
  const fs::path ct = Put(dir_.path(), "env.bin", *der);
  const std::string keyPem = ToPem(b.key, "PRIVATE KEY");
  const fs::path key = Put(dir_.path(), "b.key", Bytes(keyPem.begin(), keyPem.end()));
  // Starts at a failing value, so a command that never ran cannot pass for a success.
  int status = -1;
  // The decoded envelope goes straight to pkeyutl, which shows that it is a bare SM2 ciphertext
  // without a CMS wrapper around it.
  const std::string plain = Shell("openssl pkeyutl -decrypt -inkey " + key.string() + " -in " + ct.string(), &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(plain, text);
  // An RSA certificate takes no SM2 envelope; no certificate neither.
  EXPECT_EQ(control_->SM2EncryptEnvelop(text, ToBase64(made("r", CertUsage::Encryption).cert)), "");
  EXPECT_EQ(control_->SM2EncryptEnvelop(text, ""), "");

  // Opening needs the token logged in.
  EXPECT_EQ(control_->SM2DecryptEnvelop(envelope), "");
  // Logs in to the token of the selected certificate. The same envelope that was refused just
  // before now opens, so the login is what made the difference.
  EXPECT_EQ(control_->Login("12345678"), LoginStatus::Ok);
  EXPECT_EQ(control_->SM2DecryptInit(), 0);
  EXPECT_EQ(control_->SM2DecryptEnvelop(envelope), text);
  // An SM2 signature with the signing key verifies with openssl.
  ASSERT_EQ(control_->SetCertEx("SC", "", "", "", kHncaIssuer, "", "SM2"), 0);
  EXPECT_EQ(control_->Login("12345678"), LoginStatus::Ok);
  // The first argument is the subject name read from the selected certificate, which is now the
  // signing one.
  const std::string signature = control_->SM2Sign(control_->GetCertInfo(0, ""), "abc");
  ASSERT_FALSE(signature.empty());
  Put(dir_.path(), "sig", *FromBase64(signature));
  Put(dir_.path(), "data", Bytes{'a', 'b', 'c'});
  const std::string certPem = ToPem(made("b", CertUsage::Signing).cert, "CERTIFICATE");
  Put(dir_.path(), "s.pem", Bytes(certPem.begin(), certPem.end()));
  // Takes the public key out of the certificate and verifies an SM3 digest with it. SM2 mixes the
  // signer's ID into that digest, so distid must be the ID used for signing, here the standard's
  // default value. Error output is merged in so that a failure prints openssl's reason.
  const std::string out = Shell("cd " + dir_.path().string() +
                                  " && openssl x509 -in s.pem -pubkey -noout > pub.pem && openssl dgst -sm3 "
                                  "-sigopt distid:1234567812345678 -verify pub.pem -signature sig data 2>&1",
                              &status);
  EXPECT_NE(out.find("Verified OK"), std::string::npos) << out;
}

TEST(HncaControlCreate, RaisesWithoutBackendAndAnswersNonZeroForAnUnreadableStore)
{
  EXPECT_THROW(CreateHncaCtrl(nullptr), TokenError);
  TempDir dir;
  TestToken t;
  t.serial = "H9";
  t.containers = {Container("b", KeyAlgorithm::Sm2, "CN=x,O=y,C=CN", kHncaIssuer)};
  MakeToken(dir / "store", t);
  auto control = CreateHncaCtrl(Store(dir / "store"));
  // Breaks the token description after the control was created. The selection then answers 2,
  // which keeps an unreadable store apart from 1, no matching certificate.
  WriteBytes(dir / "store" / "H9" / "token.ini", "broken");
  EXPECT_EQ(control->SetCertEx("EC", "", "", "", kHncaIssuer, "", "SM2"), 2);
  EXPECT_EQ(control->GetCertInfo(0, ""), "");
}

// ---- SZCA --------------------------------------------------------------------------------

TEST(SzcaEngine, KeysAreTokensWithLabelSerialCertificatesUsageAndLogin)
{
  TempDir dir;
  TestToken a;
  a.serial = "SZ0001";
  a.label = "深圳测试钥匙";
  a.maxTries = 3;
  a.containers = {Container("c1", KeyAlgorithm::Rsa, "CN=深圳某公司,O=深圳某公司,C=CN")};
  const auto made = MakeToken(dir / "store", a);

  EXPECT_FALSE(CreateSzcaUKeyEngine(nullptr)) << "no back-end: the interface is refused";
  // The engine starts without keys. GetUKeyCount reads the store and fills the set that GetUKey
  // indexes, so a count has to come first; indexes outside it, including -1, give null.
  auto engine = CreateSzcaUKeyEngine(Store(dir / "store"));
  ASSERT_TRUE(engine);
  EXPECT_FALSE(engine->GetUKey(0)) << "before any count";
  ASSERT_EQ(engine->GetUKeyCount(), 1);
  auto key = engine->GetUKey(0);
  ASSERT_TRUE(key);
  EXPECT_FALSE(engine->GetUKey(1));
  EXPECT_FALSE(engine->GetUKey(-1));
  EXPECT_EQ(key->GetSerialNumber(), "SZ0001");
  EXPECT_EQ(key->GetName(), "深圳测试钥匙");
  ASSERT_EQ(key->GetCertificateCount(), 2);
  // Two certificates have the indexes 0 and 1, so 2 is the first one past the end.
  EXPECT_EQ(key->GetCertificateData(2), "");

  std::vector<int> usages;
  for (int i = 0; i < key->GetCertificateCount(); ++i) {
    // A new reader per certificate, so the zero usage seen before Decode cannot be left over from
    // the previous round.
    auto reader = CreateSzcaX509Reader();
    EXPECT_EQ(reader->GetUsage(), 0) << "before Decode";
    ASSERT_TRUE(reader->Decode(key->GetCertificateData(i)));
    usages.push_back(reader->GetUsage());
    // Index 0 is the common name of the subject and index 1 that of the issuer.
    EXPECT_EQ(reader->GetName(0), "深圳某公司");
    EXPECT_EQ(reader->GetName(1), "Corvane Test CA");
  }
  // The values follow the order in which the key lists its certificates, so this also fixes that
  // order.
  EXPECT_EQ(usages, (std::vector<int>{2, 1}));
  auto reader = CreateSzcaX509Reader();
  EXPECT_FALSE(reader->Decode("AAAA"));
  EXPECT_FALSE(reader->Decode(""));
  // A CA certificate (no signing or encryption bits) has usage 0.
  ASSERT_TRUE(reader->Decode(ToBase64(CaFor(KeyAlgorithm::Rsa, kTestIssuer).cert)));
  EXPECT_EQ(reader->GetUsage(), 0);

  EXPECT_FALSE(key->IsLogin());
  EXPECT_FALSE(key->Login("bad"));
  EXPECT_FALSE(key->IsLogin());
  EXPECT_TRUE(key->Login("12345678"));
  EXPECT_TRUE(key->IsLogin());
  // The login stays with the engine's key across counts.
  ASSERT_EQ(engine->GetUKeyCount(), 1);
  // Asks the engine for the key again and does not use the pointer held in key, so the login is
  // shown to survive a new count.
  EXPECT_TRUE(engine->GetUKey(0)->IsLogin());

  // Signing and opening an envelope (the data as Base64): a CMS envelope that openssl made.
  const std::string signature = key->SignData(ToBase64(Bytes{'x', 'y'}), 0);
  // Checks only that a signature comes back; its contents are not verified here.
  EXPECT_FALSE(signature.empty());
  // Certificate 1 is the container's encryption certificate, whose private key the token uses to
  // open the envelope.
  const std::string pem = ToPem(made[1].cert, "CERTIFICATE");
  Put(dir.path(), "enc.pem", Bytes(pem.begin(), pem.end()));
  Put(dir.path(), "share", Bytes{'k', 'e', 'y', '1'});
  int status = -1;
  // The option -binary keeps openssl from converting line ends, so the plain text stays byte for
  // byte what was written to share.
  Shell("cd " + dir.path().string() +
          " && openssl cms -encrypt -binary -des3 -in share -outform DER -out share.enc enc.pem",
      &status);
  ASSERT_EQ(status, 0);
  const std::string envelope = ReadBytes(dir / "share.enc");
  // Both directions use Base64: the DER file is encoded before the call, and the result is
  // compared with the encoded plain text.
  EXPECT_EQ(key->DecryptEnvelope(ToBase64(Bytes(envelope.begin(), envelope.end()))),
            ToBase64(Bytes{'k', 'e', 'y', '1'}));

  // A key inserted later is counted; a store that cannot be read counts negative.
  TestToken b;
  b.serial = "SZ0002";
  b.containers = {Container("c1", KeyAlgorithm::Rsa, "CN=B,C=CN")};
  MakeToken(dir / "store", b);
  // The same engine object sees the new token, so each count looks at the store again.
  EXPECT_EQ(engine->GetUKeyCount(), 2);
  WriteBytes(dir / "store" / "SZ0002" / "token.ini", "broken");
  // One unreadable token makes the whole count negative even though SZ0001 is still intact, so
  // callers must check for values below zero before they loop over the keys.
  EXPECT_EQ(engine->GetUKeyCount(), -1);
  EXPECT_THROW(CreateSzcaUKeyEngine(Store(dir / "store")), TokenError) << "creating raises";
}

} // namespace
