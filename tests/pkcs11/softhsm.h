#pragma once
// SoftHSM2 for one test: a private token folder named by a private SOFTHSM2_CONF (set in this
// process, so the registered SoftHSM2 module and softhsm2-util both use it), tokens made by
// softhsm2-util, keys imported by it from PKCS#8 files that openssl makes at test time, and
// certificates put on a token with C_CreateObject. The system's configuration is not touched.

#include "platform/catoken/catoken.h"
#include "support/testdirs.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace corvane::testing {

struct ToolOutput {
  int exitCode = -1;
  std::string out; // standard output and standard error together
};

// Runs argv[0] (looked up in PATH) with its arguments, never through a shell.
ToolOutput RunTool(const std::vector<std::string>& argv);

// An RSA key pair and a self-signed certificate made by openssl in `dir`: <name>.key (PKCS#8
// PEM, unencrypted), <name>.pub (public key PEM) and the certificate in DER. `keyUsage` is the
// certificate's key-usage extension ("digitalSignature", "keyEncipherment"; "" for none).
struct TestKey {
  std::filesystem::path key;
  std::filesystem::path pub;
  catoken::Bytes certDer;
};
// `extensions` are more -addext values ("1.2.3=ASN1:UTF8String:x").
TestKey MakeRsaKey(const std::filesystem::path& dir, const std::string& name, const std::string& commonName,
                   const std::string& keyUsage, const std::vector<std::string>& extensions = {});
// An SM2 key and a certificate for it with the subject /C=CN/O=`organisation`/CN=`commonName`
// and the key usage `keyUsage`, issued by a CA whose subject is `issuerSubject` (an RSA CA
// made beside it, signing with SHA-256).
TestKey MakeSm2Key(const std::filesystem::path& dir, const std::string& name, const std::string& commonName,
                   const std::string& organisation, const std::string& keyUsage, const std::string& issuerSubject);

class SoftHsm {
public:
  SoftHsm();
  ~SoftHsm();
  SoftHsm(const SoftHsm&) = delete;
  SoftHsm& operator=(const SoftHsm&) = delete;

  const std::filesystem::path& dir() const { return dir_.path(); }

  // Initialises the first free slot's token; returns its serial number.
  std::string initToken(const std::string& label, const std::string& pin);
  void deleteToken(const std::string& serial);
  // softhsm2-util --import: the key pair of a PKCS#8 file, with identifier `idHex`.
  void importKey(const std::string& serial, const std::string& pin, const std::filesystem::path& pkcs8,
                 const std::string& idHex, const std::string& label, bool withPublicKey = true);
  // A token X.509 certificate object, made with C_CreateObject after a user login.
  void addCertificate(const std::string& serial, const std::string& pin, const catoken::Bytes& der,
                      const catoken::Bytes& id, const std::string& label);

  // EC private and public key objects on the SM2 curve (softhsm2-util cannot import SM2):
  // the key pair of a PEM file, with identifier `id`. False when the module refuses them.
  bool addSm2KeyPair(const std::string& serial, const std::string& pin, const std::filesystem::path& pem,
                     const catoken::Bytes& id);

  // How many slots hold a token that is not initialised (SoftHSM2 keeps one free).
  int uninitialisedTokens() const;

  // The file of the SoftHSM2 module as p11-kit's registry names it ("" when not registered).
  static std::string RegisteredModuleFile();

private:
  TempDir dir_;
  std::string oldConf_;
  bool hadConf_ = false;
};

// The (serial, label) of every token present in the registered modules that serve trust
// policy, read with p11-kit directly.
std::vector<std::pair<std::string, std::string>> TrustPolicyTokens();

} // namespace corvane::testing
