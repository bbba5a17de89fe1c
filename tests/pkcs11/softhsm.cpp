/*
 * Builds the world the PKCS#11 tests run in: a SoftHSM2 token store of their own, keys and
 * certificates made by openssl, and the objects placed on the tokens. A `SoftHsm` must exist
 * before a token is touched, because its constructor sets SOFTHSM2_CONF, which the module in this
 * process and the tools started by `RunTool` both read. Tokens and RSA keys go through
 * softhsm2-util; certificates and SM2 keys are created through a short-lived `RawModule`. Token
 * work reports failure by throwing, except that `addSm2KeyPair` returns false when the module
 * refuses the objects, while the key makers record test failures and carry on.
 */
#include "softhsm.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <p11-kit/p11-kit.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace corvane::testing {

namespace {

// Token information fields have a fixed width, are padded with blanks and have no terminator. Only
// the tail is cut: "SN 1    " gives "SN 1", and a field of blanks gives an empty string.
std::string Unpadded(const unsigned char* field, std::size_t size)
{
  std::string text(reinterpret_cast<const char*>(field), size);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
    text.pop_back();
  return text;
}

// SoftHSM2 loaded by p11-kit for one piece of the test's own work.
class RawModule {
public:
  RawModule()
  {
    const std::string file = SoftHsm::RegisteredModuleFile();
    // Flags 0 ask p11-kit for a managed module, so initializing and finalizing it here does not
    // end the work of another user of the same library in this process, such as an open back-end.
    module_ = p11_kit_module_load(file.c_str(), 0);
    if (!module_ || p11_kit_module_initialize(module_) != CKR_OK)
      throw std::runtime_error("SoftHSM2 cannot be loaded: " + file);
  }
  ~RawModule()
  {
    // Finalize comes first, because release may unload the library that the function list belongs
    // to.
    p11_kit_module_finalize(module_);
    p11_kit_module_release(module_);
  }
  CK_FUNCTION_LIST* operator->() const { return module_; }

  // Finds the slot by the token's serial, which stays with the token, so callers need not store
  // slot numbers from one load to the next. Throws if no token has that serial.
  CK_SLOT_ID slotOf(const std::string& serial) const
  {
    CK_ULONG count = 0;
    // Asked with a null list, C_GetSlotList only reports the number of slots. The second call
    // fills the list and takes `count` as its capacity.
    module_->C_GetSlotList(CK_TRUE, nullptr, &count);
    std::vector<CK_SLOT_ID> slots(count);
    module_->C_GetSlotList(CK_TRUE, slots.data(), &count);
    for (CK_SLOT_ID slot : slots) {
      CK_TOKEN_INFO info{};
      if (module_->C_GetTokenInfo(slot, &info) == CKR_OK &&
          Unpadded(info.serialNumber, sizeof info.serialNumber) == serial)
        return slot;
    }
    throw std::runtime_error("no SoftHSM2 token " + serial);
  }

  int uninitialised() const
  {
    CK_ULONG count = 0;
    module_->C_GetSlotList(CK_TRUE, nullptr, &count);
    std::vector<CK_SLOT_ID> slots(count);
    module_->C_GetSlotList(CK_TRUE, slots.data(), &count);
    int found = 0;
    for (CK_SLOT_ID slot : slots) {
      CK_TOKEN_INFO info{};
      // SoftHSM2 offers a spare blank token for the next initialization. Its slot counts as having
      // a token present, so only the missing flag tells it apart.
      if (module_->C_GetTokenInfo(slot, &info) == CKR_OK && !(info.flags & CKF_TOKEN_INITIALIZED))
        ++found;
    }
    return found;
  }

  std::vector<std::string> serials() const
  {
    CK_ULONG count = 0;
    module_->C_GetSlotList(CK_TRUE, nullptr, &count);
    std::vector<CK_SLOT_ID> slots(count);
    module_->C_GetSlotList(CK_TRUE, slots.data(), &count);
    std::vector<std::string> found;
    for (CK_SLOT_ID slot : slots) {
      CK_TOKEN_INFO info{};
      // The blank spare token is left out, so `initToken` compares real serials only.
      if (module_->C_GetTokenInfo(slot, &info) == CKR_OK && (info.flags & CKF_TOKEN_INITIALIZED))
        found.push_back(Unpadded(info.serialNumber, sizeof info.serialNumber));
    }
    return found;
  }

private:
  CK_FUNCTION_LIST* module_ = nullptr;
};

} // namespace

// Runs a program without a shell, so blanks, quotes and Chinese text in an argument arrive as they
// are. `argv` must hold at least the program's name. `exitCode` is set only when the program ended
// normally; after a failed fork or a signal it keeps its initial value.
ToolOutput RunTool(const std::vector<std::string>& argv)
{
  ToolOutput result;
  char outName[] = "/tmp/corvane-pkcs11-out-XXXXXX";
  // The output goes to a file and not a pipe, so a program that prints a lot cannot block while
  // the parent waits for it to end.
  int out = mkstemp(outName);
  if (out < 0)
    return result;
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDONLY);
    // A tool that asks for a PIN or passphrase on standard input meets end of file instead of
    // waiting for an answer.
    dup2(null, 0);
    // Both streams share one file and one write position, so errors and normal output follow each
    // other without overwriting.
    dup2(out, 1);
    dup2(out, 2);
    std::vector<char*> args;
    for (const auto& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp fails. `_exit` skips the exit handlers and stdio buffers copied
    // from the test process, which would otherwise run or be written twice; 127 is the shell's
    // code for a command not found.
    _exit(127);
  }
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
    result.exitCode = WEXITSTATUS(status);
  close(out);
  result.out = ReadBytes(outName);
  unlink(outName);
  return result;
}

// Leaves name.key, name.pub and name.der in `dir`, so a second key there needs another name. A
// failed step is recorded and the rest still runs, so `certDer` may come back empty.
TestKey MakeRsaKey(const fs::path& dir, const std::string& name, const std::string& commonName,
                   const std::string& keyUsage, const std::vector<std::string>& extensions)
{
  TestKey made;
  made.key = dir / (name + ".key");
  made.pub = dir / (name + ".pub");
  const fs::path cert = dir / (name + ".der");
  ToolOutput r = RunTool({"openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048",
                          "-out", made.key.string()});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  r = RunTool({"openssl", "pkey", "-in", made.key.string(), "-pubout", "-out", made.pub.string()});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  // A '/' in `commonName` would start a new name field. This call has no -utf8, so the name should
  // be plain ASCII.
  std::vector<std::string> req = {"openssl", "req", "-x509", "-new", "-key", made.key.string(),
                                  "-subj", "/CN=" + commonName + "/O=Corvane Test", "-days", "30",
                                  "-outform", "DER", "-out", cert.string()};
  // With an empty `keyUsage` the certificate carries no such extension at all, the case the
  // back-end treats as signing.
  if (!keyUsage.empty()) {
    req.push_back("-addext");
    req.push_back("keyUsage=critical," + keyUsage);
  }
  for (const std::string& extension : extensions) {
    req.push_back("-addext");
    req.push_back(extension);
  }
  r = RunTool(req);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  const std::string der = ReadBytes(cert);
  made.certDer.assign(der.begin(), der.end());
  return made;
}

// Unlike `MakeRsaKey`, the certificate is issued by a throwaway CA, so that its issuer is
// `issuerSubject` and not its own subject. `keyUsage` must not be empty here, as the extension is
// added in any case.
TestKey MakeSm2Key(const fs::path& dir, const std::string& name, const std::string& commonName,
                   const std::string& organisation, const std::string& keyUsage, const std::string& issuerSubject)
{
  TestKey made;
  made.key = dir / (name + ".key");
  made.pub = dir / (name + ".pub");
  const fs::path caKey = dir / (name + "-ca.key");
  const fs::path caCert = dir / (name + "-ca.pem");
  const fs::path cert = dir / (name + ".der");
  ToolOutput r = RunTool({"openssl", "genpkey", "-algorithm", "RSA", "-out", caKey.string()});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  r = RunTool({"openssl", "req", "-x509", "-new", "-key", caKey.string(), "-subj", issuerSubject, "-days", "30",
               "-out", caCert.string()});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  r = RunTool({"openssl", "genpkey", "-algorithm", "SM2", "-out", made.key.string()});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  r = RunTool({"openssl", "pkey", "-in", made.key.string(), "-pubout", "-out", made.pub.string()});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  // -key supplies the public key that is certified, -CAkey the RSA key that signs, which is why
  // SHA-256 fits. -utf8 keeps a Chinese organisation name intact.
  r = RunTool({"openssl", "req", "-x509", "-new", "-utf8", "-key", made.key.string(), "-CA", caCert.string(),
               "-CAkey", caKey.string(), "-sha256", "-subj", "/C=CN/O=" + organisation + "/CN=" + commonName,
               "-days", "30", "-addext", "keyUsage=critical," + keyUsage, "-outform", "DER", "-out",
               cert.string()});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  const std::string der = ReadBytes(cert);
  made.certDer.assign(der.begin(), der.end());
  return made;
}

SoftHsm::SoftHsm()
{
  fs::create_directories(dir() / "tokens");
  const fs::path conf = dir() / "softhsm2.conf";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before SOFTHSM2_CONF points to it.
  std::ofstream(conf) << "directories.tokendir = " << (dir() / "tokens").string() << "\n"
                      << "objectstore.backend = file\n"
                      << "log.level = ERROR\n"
                      << "slots.removable = false\n";
  // The value is copied, because setenv may invalidate the pointer from getenv. `hadConf_` tells a
  // variable set to an empty string from one that was not set.
  if (const char* old = std::getenv("SOFTHSM2_CONF")) {
    hadConf_ = true;
    oldConf_ = old;
  }
  setenv("SOFTHSM2_CONF", conf.c_str(), 1);
}

SoftHsm::~SoftHsm()
{
  if (hadConf_)
    setenv("SOFTHSM2_CONF", oldConf_.c_str(), 1);
  else
    unsetenv("SOFTHSM2_CONF");
}

// Returns the new token's serial, which SoftHSM2 chooses, by comparing the lists before and after:
// {s1} and then {s1, s2} gives s2.
std::string SoftHsm::initToken(const std::string& label, const std::string& pin)
{
  std::vector<std::string> before;
  {
    // The block ends this module's use before the tool changes the store; the module loaded after
    // it reads the store afresh.
    RawModule module;
    before = module.serials();
  }
  ToolOutput r = RunTool({"softhsm2-util", "--init-token", "--free", "--label", label, "--so-pin",
                          "87654321", "--pin", pin});
  if (r.exitCode != 0)
    throw std::runtime_error("softhsm2-util --init-token: " + r.out);
  RawModule module;
  for (const std::string& serial : module.serials())
    if (std::find(before.begin(), before.end(), serial) == before.end())
      return serial;
  throw std::runtime_error("the new token is not listed");
}

int SoftHsm::uninitialisedTokens() const
{
  RawModule module;
  return module.uninitialised();
}

// The token is removed by another process, so a back-end open in this one gets no notice, much as
// when a key is pulled out.
void SoftHsm::deleteToken(const std::string& serial)
{
  ToolOutput r = RunTool({"softhsm2-util", "--delete-token", "--serial", serial});
  if (r.exitCode != 0)
    throw std::runtime_error("softhsm2-util --delete-token: " + r.out);
}

void SoftHsm::importKey(const std::string& serial, const std::string& pin, const fs::path& pkcs8,
                        const std::string& idHex, const std::string& label, bool withPublicKey)
{
  std::vector<std::string> argv = {"softhsm2-util", "--import", pkcs8.string(), "--serial", serial, "--pin", pin,
                                   "--id", idHex, "--label", label};
  // Without its public half the key shows nothing until login, because the private object is
  // hidden from a session that is not logged in.
  if (!withPublicKey)
    argv.push_back("--no-public-key");
  ToolOutput r = RunTool(argv);
  if (r.exitCode != 0)
    throw std::runtime_error("softhsm2-util --import: " + r.out);
}

// `id` must hold the same bytes as the hex `idHex` given to `importKey`, for example {0x0a, 0x01}
// and "0A01", since certificates and keys are paired by identifier.
void SoftHsm::addCertificate(const std::string& serial, const std::string& pin, const catoken::Bytes& der,
                             const catoken::Bytes& id, const std::string& label)
{
  RawModule module;
  CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
  // PKCS#11 requires the serial flag on every session, and a token object can be created only in a
  // read-write one.
  if (module->C_OpenSession(module.slotOf(serial), CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr,
                            &session) != CKR_OK)
    throw std::runtime_error("no session");
  std::string pinCopy = pin;
  // The result is kept rather than thrown at once: a refused login skips the creation, yet the
  // session is still closed. The exception then carries the code of the call that failed.
  CK_RV rv = module->C_Login(session, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(pinCopy.data()), pinCopy.size());
  CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
  CK_CERTIFICATE_TYPE type = CKC_X_509;
  CK_BBOOL yes = CK_TRUE;
  std::string labelCopy = label;
  catoken::Bytes value = der, ident = id;
  // X.509 certificate objects need the subject (CKA_SUBJECT, DER) beside the value
  catoken::Bytes subject;
  // d2i_X509 moves the pointer it is given, so it gets a separate one and `value` stays usable for
  // the template.
  const unsigned char* in = value.data();
  if (X509* x509 = d2i_X509(nullptr, &in, static_cast<long>(value.size()))) {
    unsigned char* out = nullptr;
    // With a null `out`, OpenSSL allocates the buffer itself, so it is released with OPENSSL_free.
    // If the DER does not parse, `subject` stays empty.
    int n = i2d_X509_NAME(X509_get_subject_name(x509), &out);
    if (n > 0)
      subject.assign(out, out + n);
    OPENSSL_free(out);
    X509_free(x509);
  }
  // The attributes point into the local variables, which must not be resized or go away before
  // C_CreateObject returns. CKA_TOKEN makes the object outlive the session.
  std::vector<CK_ATTRIBUTE> templ = {
      {CKA_CLASS, &cls, sizeof cls},
      {CKA_CERTIFICATE_TYPE, &type, sizeof type},
      {CKA_TOKEN, &yes, sizeof yes},
      {CKA_VALUE, value.data(), value.size()},
      {CKA_LABEL, labelCopy.data(), labelCopy.size()},
      {CKA_SUBJECT, subject.data(), subject.size()},
  };
  if (!ident.empty())
    templ.push_back({CKA_ID, ident.data(), ident.size()});
  CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
  if (rv == CKR_OK)
    rv = module->C_CreateObject(session, templ.data(), templ.size(), &object);
  module->C_Logout(session);
  module->C_CloseSession(session);
  if (rv != CKR_OK)
    throw std::runtime_error("C_CreateObject failed: " + std::to_string(rv));
}

// Throws when the PEM file gives no usable key or no session opens, but returns false when login
// or creation is refused, so a caller can go on without SM2 on the token.
bool SoftHsm::addSm2KeyPair(const std::string& serial, const std::string& pin, const fs::path& pem,
                            const catoken::Bytes& id)
{
  catoken::Bytes scalar, point;
  if (FILE* file = std::fopen(pem.c_str(), "r")) {
    EVP_PKEY* key = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    BIGNUM* d = nullptr;
    // Room for an uncompressed point: one marker byte and two coordinates of 32 bytes. The size
    // check below turns away a compressed point, which has 33.
    unsigned char encoded[65];
    std::size_t encodedSize = 0;
    if (key && EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_PRIV_KEY, &d) == 1 &&
        EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, encoded, sizeof encoded,
                                        &encodedSize) == 1 &&
        encodedSize == sizeof encoded) {
      scalar.resize(32);
      // Pads on the left with zeros, so a scalar whose top byte happens to be zero still fills 32
      // bytes.
      BN_bn2binpad(d, scalar.data(), 32);
      // 0x41 is 65, the length of the point that follows, so the attribute is 67 bytes long.
      point = {0x04, 0x41}; // CKA_EC_POINT: the uncompressed point in a DER OCTET STRING
      point.insert(point.end(), encoded, encoded + encodedSize);
    }
    BN_clear_free(d);
    EVP_PKEY_free(key);
  }
  // `scalar` is filled only after all the steps succeeded, so this one test covers a missing file,
  // an unreadable key and a point of the wrong size.
  if (scalar.empty())
    throw std::runtime_error("no SM2 key in " + pem.string());
  RawModule module;
  CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
  if (module->C_OpenSession(module.slotOf(serial), CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr,
                            &session) != CKR_OK)
    throw std::runtime_error("no session");
  std::string pinCopy = pin;
  CK_RV rv = module->C_Login(session, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(pinCopy.data()), pinCopy.size());
  CK_OBJECT_CLASS privateClass = CKO_PRIVATE_KEY, publicClass = CKO_PUBLIC_KEY;
  // Cryptoki has no SM2 key type, so the pair is stored as EC and only the curve parameters mark
  // it as SM2.
  CK_KEY_TYPE type = CKK_EC;
  CK_BBOOL yes = CK_TRUE, no = CK_FALSE;
  unsigned char sm2Curve[] = {0x06, 0x08, 0x2a, 0x81, 0x1c, 0xcf, 0x55, 0x01, 0x82, 0x2d}; // 1.2.156.10197.1.301
  catoken::Bytes ident = id;
  std::vector<CK_ATTRIBUTE> privateKey = {
      {CKA_CLASS, &privateClass, sizeof privateClass}, {CKA_KEY_TYPE, &type, sizeof type},
      {CKA_TOKEN, &yes, sizeof yes},                   {CKA_PRIVATE, &yes, sizeof yes},
      {CKA_DECRYPT, &yes, sizeof yes},                 {CKA_EC_PARAMS, sm2Curve, sizeof sm2Curve},
      {CKA_VALUE, scalar.data(), scalar.size()},       {CKA_ID, ident.data(), ident.size()},
  };
  // CKA_PRIVATE is false, so this half is visible before login and reveals that the certificate
  // has a key. The identifier is the same as the private key's.
  std::vector<CK_ATTRIBUTE> publicKey = {
      {CKA_CLASS, &publicClass, sizeof publicClass}, {CKA_KEY_TYPE, &type, sizeof type},
      {CKA_TOKEN, &yes, sizeof yes},                 {CKA_PRIVATE, &no, sizeof no},
      {CKA_ENCRYPT, &yes, sizeof yes},               {CKA_EC_PARAMS, sm2Curve, sizeof sm2Curve},
      {CKA_EC_POINT, point.data(), point.size()},    {CKA_ID, ident.data(), ident.size()},
  };
  CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
  if (rv == CKR_OK)
    rv = module->C_CreateObject(session, privateKey.data(), privateKey.size(), &object);
  if (rv == CKR_OK)
    rv = module->C_CreateObject(session, publicKey.data(), publicKey.size(), &object);
  module->C_Logout(session);
  module->C_CloseSession(session);
  // The private key's template points into `scalar`, so it is cleared only after the last
  // creation.
  std::fill(scalar.begin(), scalar.end(), 0);
  return rv == CKR_OK;
}

// Reads the path from p11-kit's registry without initializing a module. Gives an empty string if
// no module is registered as softhsm2; `RawModule` then fails to load and throws.
std::string SoftHsm::RegisteredModuleFile()
{
  std::string file;
  CK_FUNCTION_LIST** modules = p11_kit_modules_load(nullptr, 0);
  for (CK_FUNCTION_LIST** m = modules; m && *m; ++m) {
    char* name = p11_kit_module_get_name(*m);
    if (name && std::strcmp(name, "softhsm2") == 0) {
      // p11-kit hands out allocated copies of the name and path, which the caller frees. The path
      // may be null.
      char* path = p11_kit_module_get_filename(*m);
      file = path ? path : "";
      free(path);
    }
    free(name);
  }
  if (modules)
    p11_kit_modules_release(modules);
  return file;
}

std::vector<std::pair<std::string, std::string>> TrustPolicyTokens()
{
  std::vector<std::pair<std::string, std::string>> found;
  CK_FUNCTION_LIST** modules = p11_kit_modules_load(nullptr, 0);
  for (CK_FUNCTION_LIST** m = modules; m && *m; ++m) {
    // The flag is tested first, so other modules are never initialized here. A module that fails
    // to initialize is passed over and must not be finalized either.
    if (!(p11_kit_module_get_flags(*m) & P11_KIT_MODULE_TRUSTED) || p11_kit_module_initialize(*m) != CKR_OK)
      continue;
    CK_ULONG count = 0;
    (*m)->C_GetSlotList(CK_TRUE, nullptr, &count);
    std::vector<CK_SLOT_ID> slots(count);
    (*m)->C_GetSlotList(CK_TRUE, slots.data(), &count);
    // Bounded by `count`, which the second call updated, so entries the module did not fill are
    // not read.
    for (CK_ULONG i = 0; i < count; ++i) {
      CK_TOKEN_INFO info{};
      if ((*m)->C_GetTokenInfo(slots[i], &info) == CKR_OK)
        found.emplace_back(Unpadded(info.serialNumber, sizeof info.serialNumber),
                           Unpadded(info.label, sizeof info.label));
    }
    p11_kit_module_finalize(*m);
  }
  if (modules)
    p11_kit_modules_release(modules);
  return found;
}

} // namespace corvane::testing
