#pragma once
// A test CA made at test time with OpenSSL, and software tokens holding its certificates, for
// the binding's token kinds.

#include "platform/catoken/softtoken.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace corvane::testing {

enum class TestKeyKind { Rsa, Sm2 };

// One certificate to issue.
struct TestCertRequest {
  TestKeyKind key = TestKeyKind::Rsa;
  catoken::CertUsage usage = catoken::CertUsage::Signing; // sets keyUsage accordingly
  std::vector<std::pair<std::string, std::string>> subject;        // e.g. {"CN", "张三"}, {"O", "康达医疗"}
  std::map<std::string, std::string> extensions;                   // OID -> UTF8String text
  long serial = 1;
  bool withKey = true;
};

// A CA with its own RSA key and name (X.509 order: C first). The name "hnca" issues under
// "CN=HNCA,O=HeNan Certificate Authority,L=ZhengZhou,S=HeNan,C=CN".
class TestCa {
public:
  explicit TestCa(std::vector<std::pair<std::string, std::string>> name);
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  static std::vector<std::pair<std::string, std::string>> HncaName();
  static std::vector<std::pair<std::string, std::string>> BjcaName(); // CN=BJCA Test,O=BJCA,C=CN

  // The certificate (DER) and, when asked, its key as unencrypted PKCS#8 DER.
  catoken::SoftCertContents Issue(const TestCertRequest& wanted) const;

private:
  struct Impl;
  Impl* impl_;
};

// Writes a software token of one container into `store`.
void WriteTestToken(const std::filesystem::path& store, const std::string& serial, const std::string& label,
                    const std::string& pin, const std::string& container,
                    std::vector<catoken::SoftCertContents> certs, int maxTries = 10, int triesLeft = -1);

} // namespace corvane::testing
