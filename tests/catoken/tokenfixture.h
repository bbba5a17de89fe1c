#pragma once
// Software tokens made at test time with a test CA, and the openssl command line as the
// independent reader.

#include "platform/catoken/catoken.h"
#include "platform/catoken/softtoken.h"
#include "support/testdirs.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvane::testing {

inline const char* const kHncaIssuer =
    "CN=HNCA,O=HeNan Certificate Authority,L=ZhengZhou,S=HeNan,C=CN";
inline const char* const kTestIssuer = "CN=Corvane Test CA,O=Corvane,C=CN";

// One CA per algorithm and issuer, made once per test program.
struct TestCa {
  catoken::Bytes key, cert;
};
const TestCa& CaFor(catoken::KeyAlgorithm algorithm, const std::string& issuerDn);

struct TestContainer {
  std::string name = "c1";
  catoken::KeyAlgorithm algorithm = catoken::KeyAlgorithm::Rsa;
  std::string subjectDn;
  std::string issuerDn = kTestIssuer;
  std::string idText;         // the 1.2.156.112562.2.1.1.1 extension; empty: none
  std::string idOid = "1.2.156.112562.2.1.1.1";
  bool sign = true, enc = true;
  bool keys = true;
  bool oneCert = false;       // one certificate (no key-usage extension) for both uses
};

struct TestToken {
  std::string serial, label, pin = "12345678";
  int maxTries = 10, triesLeft = -1;
  std::vector<TestContainer> containers;
};

// What was made, for the checks: per container and usage the certificate and the key
// (unencrypted PKCS#8 DER).
struct MadeCert {
  std::string container;
  catoken::CertUsage usage;
  catoken::Bytes cert, key;
};
std::vector<MadeCert> MakeToken(const std::filesystem::path& store, const TestToken& token);

// What openssl says of the key operations, run in `dir` (files there are overwritten):
// true when the signature (DER) of `data` verifies with the certificate's public key (RSA:
// dgst -sha256; SM2: pkeyutl -rawin -digest sm3 with the identifier "1234567812345678").
bool OpensslVerifies(const std::filesystem::path& dir, const catoken::Bytes& certDer, const std::string& data,
                     const catoken::Bytes& signature);
// The envelope (DER) opened with the private key (PKCS#8 DER): RSA by cms -decrypt, SM2 by
// pkeyutl -decrypt; nullopt when openssl refuses it.
std::optional<std::string> OpensslOpens(const std::filesystem::path& dir, const catoken::Bytes& keyPkcs8,
                                        const catoken::Bytes& envelope, catoken::KeyAlgorithm algorithm);

// Runs a shell command; its standard output, and the exit status in `status`.
std::string Shell(const std::string& command, int* status = nullptr);
// Writes bytes into a file of `dir` and gives its path.
std::filesystem::path Put(const std::filesystem::path& dir, const std::string& name,
                          const catoken::Bytes& bytes);

// Points CORVANE_CONFIG at a settings file with the given text for the object's life.
class ConfigFile {
public:
  ConfigFile(const std::filesystem::path& dir, const std::string& text);
  ~ConfigFile();
  ConfigFile(const ConfigFile&) = delete;
  ConfigFile& operator=(const ConfigFile&) = delete;

private:
  std::optional<std::string> saved_;
};

} // namespace corvane::testing
