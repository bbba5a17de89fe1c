#include "tokenfixture.h"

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
  const auto key = std::make_tuple(static_cast<int>(algorithm), subject, container, static_cast<int>(usage));
  auto it = made.find(key);
  if (it == made.end())
    it = made.emplace(key, GenerateKey(algorithm)).first;
  return it->second;
}
} // namespace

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
    for (CertUsage usage : {CertUsage::Signing, CertUsage::Encryption}) {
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
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    out.append(buffer, n);
  const int rc = pclose(pipe);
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
  if (const char* old = std::getenv("CORVANE_CONFIG"))
    saved_ = old;
  WriteBytes(dir / "corvane.ini", text);
  setenv("CORVANE_CONFIG", (dir / "corvane.ini").c_str(), 1);
}

ConfigFile::~ConfigFile()
{
  if (saved_)
    setenv("CORVANE_CONFIG", saved_->c_str(), 1);
  else
    unsetenv("CORVANE_CONFIG");
}

} // namespace corvane::testing
