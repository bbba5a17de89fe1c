/*
 * Builds software tokens for the tests and checks their results with the openssl command line.
 * MakeToken gets a CA and key pairs from two caches that last as long as the program, issues the
 * certificates and hands everything to WriteSoftToken in one call. The openssl helpers write their
 * inputs into a directory given by the caller, run a command through Shell and judge by its exit
 * status. ConfigFile points the program at a settings file for as long as the object lives.
 */
#include "tokenfixture.h"

#include "platform/catoken/certinfo.h"
#include "platform/catoken/certmaker.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <sys/wait.h>

namespace fs = std::filesystem;
using namespace corvane::catoken;

namespace corvane::testing {

// Makes the CA on first request and returns the same one afterwards, so certificates from separate
// calls share an issuer. The reference stays valid because map entries do not move and none is
// erased. The lock is held while the key is made, so two threads cannot create rival CAs for one
// name.
const TestCa& CaFor(KeyAlgorithm algorithm, const std::string& issuerDn)
{
  static std::mutex mutex;
  static std::map<std::pair<int, std::string>, TestCa> made;
  std::lock_guard<std::mutex> guard(mutex);
  auto key = std::make_pair(static_cast<int>(algorithm), issuerDn);
  auto it = made.find(key);
  if (it == made.end()) {
    TestCa ca;
    ca.key = GenerateKey(algorithm);
    CertRequest request;
    request.subjectDn = issuerDn;
    request.ca = true;
    ca.cert = IssueCertificate(request, ca.key);
    it = made.emplace(key, std::move(ca)).first;
  }
  return it->second;
}

namespace {
// Keys are slow to make (RSA): one per algorithm, subject, container and usage per program.
Bytes KeyFor(KeyAlgorithm algorithm, const std::string& subject, const std::string& container,
             CertUsage usage)
{
  static std::mutex mutex;
  static std::map<std::tuple<int, std::string, std::string, int>, Bytes> made;
  std::lock_guard<std::mutex> guard(mutex);
  // Usage is part of the key, so signing and encryption get different keys. The token's serial is
  // not: two tokens with the same algorithm, subject, container name and usage share a key.
  const auto key = std::make_tuple(static_cast<int>(algorithm), subject, container, static_cast<int>(usage));
  auto it = made.find(key);
  if (it == made.end())
    it = made.emplace(key, GenerateKey(algorithm)).first;
  return it->second;
}
} // namespace

// Writes the token and returns each certificate with its private key, even when c.keys is false
// and the token itself is stored without keys. The caller can then still do what the token cannot.
std::vector<MadeCert> MakeToken(const fs::path& store, const TestToken& token)
{
  SoftTokenContents contents;
  contents.serial = token.serial;
  contents.label = token.label.empty() ? token.serial : token.label;
  contents.pin = token.pin;
  contents.maxTries = token.maxTries;
  contents.triesLeft = token.triesLeft;
  contents.iterations = 1000;
  std::vector<MadeCert> made;
  for (const TestContainer& c : token.containers) {
    const TestCa& ca = CaFor(c.algorithm, c.issuerDn);
    SoftContainerContents container;
    container.name = c.name;
    // One key and one certificate are listed under both usages. The request's usage is left at its
    // default, the Signing passed to KeyFor only selects the cache entry, and the sign and enc
    // flags are not consulted.
    if (c.oneCert) {
      const Bytes key = KeyFor(c.algorithm, c.subjectDn, c.name, CertUsage::Signing);
      CertRequest request;
      request.subjectDn = c.subjectDn;
      if (!c.idText.empty())
        request.textExtensions.emplace_back(c.idOid, c.idText);
      const Bytes cert = IssueCertificate(request, key, ca.cert, ca.key);
      for (CertUsage usage : {CertUsage::Signing, CertUsage::Encryption}) {
        container.certs.push_back(SoftCertContents{usage, cert, c.keys ? key : Bytes{}});
        made.push_back(MadeCert{c.name, usage, cert, key});
      }
      contents.containers.push_back(std::move(container));
      continue;
    }
    for (CertUsage usage : {CertUsage::Signing, CertUsage::Encryption}) {
      // Leaving out one usage gives a container with a single certificate; with both left out it
      // is still added, but empty.
      if ((usage == CertUsage::Signing && !c.sign) || (usage == CertUsage::Encryption && !c.enc))
        continue;
      const Bytes key = KeyFor(c.algorithm, c.subjectDn, c.name, usage);
      CertRequest request;
      request.subjectDn = c.subjectDn;
      request.usage = usage;
      if (!c.idText.empty())
        request.textExtensions.emplace_back(c.idOid, c.idText);
      const Bytes cert = IssueCertificate(request, key, ca.cert, ca.key);
      container.certs.push_back(SoftCertContents{usage, cert, c.keys ? key : Bytes{}});
      made.push_back(MadeCert{c.name, usage, cert, key});
    }
    contents.containers.push_back(std::move(container));
  }
  WriteSoftToken(store, contents);
  return made;
}

// The files have fixed names, so calls that run at the same time need separate directories.
bool OpensslVerifies(const fs::path& dir, const Bytes& certDer, const std::string& data, const Bytes& signature)
{
  const std::string pem = ToPem(certDer, "CERTIFICATE");
  Put(dir, "v.cer", Bytes(pem.begin(), pem.end()));
  Put(dir, "v.data", Bytes(data.begin(), data.end()));
  Put(dir, "v.sig", signature);
  const std::string cd = "cd '" + dir.string() + "' && openssl x509 -in v.cer -pubkey -noout > v.pub && ";
  int status = -1;
  // The certificate decides the algorithm. For SM2, -rawin makes pkeyutl hash the data itself, and
  // the signer's identifier must equal the one used for signing.
  if (CertificateAlgorithm(certDer) == KeyAlgorithm::Sm2)
    Shell(cd + "openssl pkeyutl -verify -pubin -inkey v.pub -rawin -digest sm3 "
               "-pkeyopt distid:1234567812345678 -in v.data -sigfile v.sig >/dev/null 2>&1",
          &status);
  else
    Shell(cd + "openssl dgst -sha256 -verify v.pub -signature v.sig v.data >/dev/null 2>&1", &status);
  return status == 0;
}

// Returns nothing when openssl fails, which differs from an empty plaintext. An SM2 envelope is
// read as bare public-key ciphertext, any other as a CMS message in DER.
std::optional<std::string> OpensslOpens(const fs::path& dir, const Bytes& keyPkcs8, const Bytes& envelope,
                                        KeyAlgorithm algorithm)
{
  const std::string pem = ToPem(keyPkcs8, "PRIVATE KEY");
  Put(dir, "o.key", Bytes(pem.begin(), pem.end()));
  Put(dir, "o.env", envelope);
  // Removes the result of an earlier call, so that old plaintext cannot be taken for this one's.
  fs::remove(dir / "o.out");
  const std::string cd = "cd '" + dir.string() + "' && ";
  int status = -1;
  if (algorithm == KeyAlgorithm::Sm2)
    Shell(cd + "openssl pkeyutl -decrypt -inkey o.key -in o.env -out o.out 2>/dev/null", &status);
  else
    Shell(cd + "openssl cms -decrypt -inform DER -inkey o.key -in o.env -out o.out 2>/dev/null", &status);
  if (status != 0)
    return std::nullopt;
  return ReadBytes(dir / "o.out");
}

// Captures standard output only; a command that wants its errors returned must add 2>&1.
std::string Shell(const std::string& command, int* status)
{
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    if (status)
      *status = -1;
    return out;
  }
  char buffer[4096];
  std::size_t n;
  // Appending by length keeps zero bytes in the output.
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    out.append(buffer, n);
  const int rc = pclose(pipe);
  // -1 stands for a command that did not exit normally, such as one ended by a signal, so it
  // cannot be mistaken for an exit code of 0 to 255.
  if (status)
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

fs::path Put(const fs::path& dir, const std::string& name, const Bytes& bytes)
{
  const fs::path file = dir / name;
  WriteBytes(file, std::string(bytes.begin(), bytes.end()));
  return file;
}

ConfigFile::ConfigFile(const fs::path& dir, const std::string& text)
{
  // saved_ stays empty when the variable was not set, so the destructor can tell that from a
  // variable set to an empty string.
  if (const char* old = std::getenv("CORVANE_CONFIG"))
    saved_ = old;
  WriteBytes(dir / "corvane.ini", text);
  setenv("CORVANE_CONFIG", (dir / "corvane.ini").c_str(), 1);
}

// Objects must be destroyed in the reverse order of their creation, or an older value would be put
// back too early.
ConfigFile::~ConfigFile()
{
  if (saved_)
    setenv("CORVANE_CONFIG", saved_->c_str(), 1);
  else
    unsetenv("CORVANE_CONFIG");
}

} // namespace corvane::testing
