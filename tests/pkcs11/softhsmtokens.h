#pragma once
// The SoftHSM2 tokens that the PKCS#11 tests share, and small helpers.

#include "platform/catoken/catoken.h"
#include "softhsm.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace corvane::testing {

inline const std::string kPin = "123456";
inline const std::string kBjcaIdentifier = "SF0001";
inline const std::string kHncaIssuer = "/C=CN/ST=HeNan/L=ZhengZhou/O=HeNan Certificate Authority/CN=HNCA";

inline std::shared_ptr<catoken::Token> Find(catoken::TokenBackend& backend, const std::string& serial)
{
  for (auto& token : backend.tokens())
    if (token->serial() == serial)
      return token;
  return nullptr;
}

inline catoken::Bytes ToBytes(const std::string& text) { return catoken::Bytes(text.begin(), text.end()); }

// Two initialised tokens (SoftHSM2 keeps one more, uninitialised, slot free):
//   A  "Supplier A": container "c1" with a signing certificate (with a BJCA identifier
//      extension) and key and an encryption certificate and key (each pair of its own
//      identifier), and a CA certificate without key; all RSA
//   B  "Supplier B": an RSA signing certificate with its key (imported without its public
//      key), no label; an SM2 encryption certificate "sm2" issued under HNCA's name, with its
//      key pair where SoftHSM2 takes the objects (it has no SM2 mechanism)
class SoftHsmTokens : public ::testing::Test {
protected:
  void SetUp() override
  {
    moduleFile = SoftHsm::RegisteredModuleFile();
    ASSERT_FALSE(moduleFile.empty()) << "SoftHSM2 is not registered with p11-kit (scripts/setup)";
    signKey = MakeRsaKey(hsm.dir(), "sign", "Supplier A", "digitalSignature,nonRepudiation",
                         {"1.2.156.112562.2.1.1.1=ASN1:UTF8String:" + kBjcaIdentifier});
    encKey = MakeRsaKey(hsm.dir(), "enc", "Supplier A", "keyEncipherment,dataEncipherment");
    caKey = MakeRsaKey(hsm.dir(), "ca", "Test CA", "keyCertSign");
    bKey = MakeRsaKey(hsm.dir(), "b", "Supplier B", "");
    serialA = hsm.initToken("Supplier A", kPin);
    hsm.importKey(serialA, kPin, signKey.key, "0a01", "c1");
    hsm.addCertificate(serialA, kPin, signKey.certDer, {0x0a, 0x01}, "c1");
    hsm.importKey(serialA, kPin, encKey.key, "0a02", "c1");
    hsm.addCertificate(serialA, kPin, encKey.certDer, {0x0a, 0x02}, "c1");
    hsm.addCertificate(serialA, kPin, caKey.certDer, {0x0c}, "ca");
    serialB = hsm.initToken("Supplier B", kPin);
    hsm.importKey(serialB, kPin, bKey.key, "b1", "", false);
    hsm.addCertificate(serialB, kPin, bKey.certDer, {0xb1}, "");
    sm2Key = MakeSm2Key(hsm.dir(), "sm2", "张三", "某某建设有限公司", "keyEncipherment,dataEncipherment", kHncaIssuer);
    hsm.addCertificate(serialB, kPin, sm2Key.certDer, {0x52}, "sm2");
    sm2KeyOnToken = hsm.addSm2KeyPair(serialB, kPin, sm2Key.key, {0x52});
  }

  std::unique_ptr<catoken::TokenBackend> Open(const std::string& module = "", const std::string& token = "")
  {
    catoken::CatokenSettings settings;
    settings.backend = catoken::BackendKind::Pkcs11;
    settings.pkcs11Module = module;
    settings.token = token;
    return catoken::OpenBackend(settings);
  }

  SoftHsm hsm;
  std::string moduleFile;
  TestKey signKey, encKey, caKey, bKey, sm2Key;
  bool sm2KeyOnToken = false;
  std::string serialA, serialB;
};

} // namespace corvane::testing
