// The PKCS#11 back-end: the modules registered with p11-kit (a USB key's vendor module is
// registered by its driver package with a file in /usr/share/p11-kit/modules or
// /etc/pkcs11/modules), spoken to with raw Cryptoki calls.
//
// Which modules: every registered one, except those that serve trust policy (p11-kit's own
// trust module holds the system's CA certificates, never a supplier's key); with
// [catoken] pkcs11_module set, only the registered module of that file name or path, and
// when none is registered under it, the module loaded from that path (a bare name: from
// p11-kit's module folder). Which tokens: those present in a slot and initialised.
// Containers: each X.509 certificate object is paired with the private key of the same
// CKA_ID; its container is its label (CKA_LABEL), its identifier in hexadecimal when the
// label is empty or taken by another certificate of the same usage; its usage comes from
// its key-usage extension (signing when it has none).
//
// p11-kit (libp11-kit.so.0) is loaded when the back-end is opened; without it the back-end
// is absent. The modules stay loaded while the back-end or any token it gave out lives.
// PKCS#11 counts no PIN tries: see TriesFromFlags.

#include "platform/catoken/pkcs11backend_p.h"

#include "core/log4me.h"
#include "platform/catoken/certinfo.h"

#include <openssl/evp.h>

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace corvane::catoken {

namespace pkcs11 {

int TriesFromFlags(CK_FLAGS tokenFlags, bool lockedSeen)
{
  if (lockedSeen || (tokenFlags & CKF_USER_PIN_LOCKED))
    return 0;
  if (tokenFlags & CKF_USER_PIN_FINAL_TRY)
    return 1;
  return -1;
}

LoginStatus LoginStatusFrom(CK_RV rv, CK_FLAGS flagsAfter)
{
  switch (rv) {
  case CKR_OK:
    return LoginStatus::Ok;
  case CKR_PIN_LOCKED:
    return LoginStatus::Locked;
  case CKR_PIN_INCORRECT:
  case CKR_PIN_INVALID:
  case CKR_PIN_LEN_RANGE:
    return (flagsAfter & CKF_USER_PIN_LOCKED) ? LoginStatus::Locked : LoginStatus::WrongPin;
  default:
    return LoginStatus::Failed;
  }
}

std::string Unpad(const unsigned char* field, std::size_t size)
{
  std::size_t end = 0;
  while (end < size && field[end] != 0)
    ++end;
  while (end > 0 && field[end - 1] == ' ')
    --end;
  return std::string(reinterpret_cast<const char*>(field), end);
}

std::string Hex(const Bytes& bytes)
{
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 0x0f];
  }
  return text;
}

std::optional<std::string> ContainerFor(const std::string& label, const Bytes& id, CertUsage usage,
                                        std::set<std::pair<std::string, CertUsage>>& taken)
{
  for (const std::string& name : {label, Hex(id)}) {
    if (!name.empty() && taken.insert({name, usage}).second)
      return name;
  }
  return std::nullopt;
}

bool ModuleMatches(const std::string& moduleFile, const std::string& wanted)
{
  if (wanted.empty() || moduleFile.empty())
    return false;
  if (wanted.find('/') == std::string::npos)
    return fs::path(moduleFile).filename() == fs::path(wanted);
  if (fs::path(moduleFile).lexically_normal() == fs::path(wanted).lexically_normal())
    return true;
  std::error_code ec;
  return fs::equivalent(moduleFile, wanted, ec); // a link to the same library
}

} // namespace pkcs11

namespace {

using namespace pkcs11;

constexpr int kP11KitModuleTrusted = 1 << 2; // P11_KIT_MODULE_TRUSTED of p11-kit.h

std::string RvText(CK_RV rv)
{
  char text[32];
  std::snprintf(text, sizeof text, "0x%lx", rv);
  return text;
}

// The entry points of p11-kit that the back-end uses.
struct P11Kit {
  CK_FUNCTION_LIST** (*modules_load)(const char* reserved, int flags) = nullptr;
  void (*modules_release)(CK_FUNCTION_LIST** modules) = nullptr;
  CK_FUNCTION_LIST* (*module_load)(const char* path, int flags) = nullptr;
  void (*module_release)(CK_FUNCTION_LIST* module) = nullptr;
  CK_RV (*module_initialize)(CK_FUNCTION_LIST* module) = nullptr;
  CK_RV (*module_finalize)(CK_FUNCTION_LIST* module) = nullptr;
  char* (*module_get_name)(CK_FUNCTION_LIST* module) = nullptr;
  char* (*module_get_filename)(CK_FUNCTION_LIST* module) = nullptr;
  int (*module_get_flags)(CK_FUNCTION_LIST* module) = nullptr;
  char* (*config_option)(CK_FUNCTION_LIST* module, const char* option) = nullptr;
  const char* (*message)() = nullptr;
};

template <typename F>
bool Resolve(void* library, const char* name, F& entry)
{
  void* symbol = dlsym(library, name);
  if (!symbol)
    return false;
  static_assert(sizeof(entry) == sizeof(symbol));
  std::memcpy(&entry, &symbol, sizeof entry);
  return true;
}

// p11-kit, loaded once for the program's life (never unloaded: modules may keep threads).
const P11Kit* LoadP11Kit()
{
  static const P11Kit* api = []() -> const P11Kit* {
    void* library = dlopen("libp11-kit.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      const char* why = dlerror();
      LogInfo(std::string("catoken: p11-kit cannot be loaded: ") + (why ? why : ""));
      return nullptr;
    }
    static P11Kit loaded;
    if (!Resolve(library, "p11_kit_modules_load", loaded.modules_load) ||
        !Resolve(library, "p11_kit_modules_release", loaded.modules_release) ||
        !Resolve(library, "p11_kit_module_load", loaded.module_load) ||
        !Resolve(library, "p11_kit_module_release", loaded.module_release) ||
        !Resolve(library, "p11_kit_module_initialize", loaded.module_initialize) ||
        !Resolve(library, "p11_kit_module_finalize", loaded.module_finalize) ||
        !Resolve(library, "p11_kit_module_get_name", loaded.module_get_name) ||
        !Resolve(library, "p11_kit_module_get_filename", loaded.module_get_filename) ||
        !Resolve(library, "p11_kit_module_get_flags", loaded.module_get_flags) ||
        !Resolve(library, "p11_kit_config_option", loaded.config_option) ||
        !Resolve(library, "p11_kit_message", loaded.message)) {
      LogInfo("catoken: p11-kit lacks an entry point the back-end needs");
      return nullptr;
    }
    return &loaded;
  }();
  return api;
}

// A text p11-kit returns for us to free.
std::string Take(char* text)
{
  std::string copy = text ? text : "";
  std::free(text);
  return copy;
}

std::string LastMessage(const P11Kit& api)
{
  const char* text = api.message();
  return text ? text : "";
}

struct LoadedModule {
  CK_FUNCTION_LIST* functions = nullptr;
  std::string name; // the registry's name, or the path it was loaded from
};

// The modules of one back-end, initialised; finalised and released with the last holder.
class ModuleSet {
public:
  explicit ModuleSet(const P11Kit& api) : api_(api) {}
  ~ModuleSet()
  {
    for (const LoadedModule& module : modules)
      api_.module_finalize(module.functions);
    if (registry)
      api_.modules_release(registry);
    if (byPath)
      api_.module_release(byPath);
  }
  ModuleSet(const ModuleSet&) = delete;
  ModuleSet& operator=(const ModuleSet&) = delete;

  std::vector<LoadedModule> modules; // filled before the back-end is handed out, then fixed
  CK_FUNCTION_LIST** registry = nullptr;
  CK_FUNCTION_LIST* byPath = nullptr;

private:
  const P11Kit& api_;
};

bool ServesTrustPolicy(const P11Kit& api, CK_FUNCTION_LIST* module)
{
  if (api.module_get_flags(module) & kP11KitModuleTrusted)
    return true;
  std::string option = Take(api.config_option(module, "trust-policy"));
  std::transform(option.begin(), option.end(), option.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return option == "yes" || option == "true";
}

std::optional<Bytes> Attribute(CK_FUNCTION_LIST* f, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                               CK_ATTRIBUTE_TYPE type)
{
  CK_ATTRIBUTE attribute{type, nullptr, 0};
  if (f->C_GetAttributeValue(session, object, &attribute, 1) != CKR_OK ||
      attribute.ulValueLen == CK_UNAVAILABLE_INFORMATION)
    return std::nullopt;
  Bytes value(attribute.ulValueLen);
  attribute.pValue = value.data();
  if (f->C_GetAttributeValue(session, object, &attribute, 1) != CKR_OK ||
      attribute.ulValueLen == CK_UNAVAILABLE_INFORMATION)
    return std::nullopt;
  value.resize(attribute.ulValueLen);
  return value;
}

// The objects matching `templ`; nullopt when the search failed.
std::optional<std::vector<CK_OBJECT_HANDLE>> FindObjects(CK_FUNCTION_LIST* f, CK_SESSION_HANDLE session,
                                                         std::vector<CK_ATTRIBUTE> templ, CK_RV& rv)
{
  rv = f->C_FindObjectsInit(session, templ.data(), templ.size());
  if (rv != CKR_OK)
    return std::nullopt;
  std::vector<CK_OBJECT_HANDLE> found;
  for (;;) {
    CK_OBJECT_HANDLE batch[64];
    CK_ULONG count = 0;
    rv = f->C_FindObjects(session, batch, 64, &count);
    if (rv != CKR_OK || count == 0)
      break;
    found.insert(found.end(), batch, batch + count);
  }
  CK_RV final = f->C_FindObjectsFinal(session);
  if (rv == CKR_OK)
    rv = final;
  if (rv != CKR_OK)
    return std::nullopt;
  return found;
}

// The CKA_ID of every object of class `objectClass` (those the session may see).
std::optional<std::set<Bytes>> IdsOfClass(CK_FUNCTION_LIST* f, CK_SESSION_HANDLE session,
                                          CK_OBJECT_CLASS objectClass, CK_RV& rv)
{
  auto handles = FindObjects(f, session, {{CKA_CLASS, &objectClass, sizeof objectClass}}, rv);
  if (!handles)
    return std::nullopt;
  std::set<Bytes> ids;
  for (CK_OBJECT_HANDLE h : *handles) {
    std::optional<Bytes> id = Attribute(f, session, h, CKA_ID);
    if (id && !id->empty())
      ids.insert(*id);
  }
  return ids;
}

// Output of a single-part operation (C_Sign, C_Decrypt) whose length is asked first.
template <typename Call>
std::optional<Bytes> TwoStep(Call call, const Bytes& input)
{
  CK_BYTE_PTR in = const_cast<CK_BYTE_PTR>(input.data());
  CK_ULONG size = 0;
  if (call(in, input.size(), nullptr, &size) != CKR_OK)
    return std::nullopt;
  Bytes output(size);
  if (call(in, input.size(), output.data(), &size) != CKR_OK) {
    std::fill(output.begin(), output.end(), 0);
    return std::nullopt;
  }
  output.resize(size);
  return output;
}

class Pkcs11Token : public Token {
public:
  Pkcs11Token(std::shared_ptr<ModuleSet> set, const LoadedModule& module, CK_SLOT_ID slot,
              std::string serial, std::string label)
      : set_(std::move(set)), f_(module.functions), module_(module.name), slot_(slot),
        serial_(std::move(serial)), label_(std::move(label))
  {
  }
  ~Pkcs11Token() override
  {
    // Closing the program's last session of the token also logs it out.
    if (session_ != CK_INVALID_HANDLE)
      f_->C_CloseSession(session_);
  }

  std::string serial() const override { return serial_; }
  std::string label() const override { return label_; }

  std::vector<TokenCertificate> certificates() override
  {
    std::lock_guard lock(mutex_);
    return Certificates();
  }

  LoginStatus login(const std::string& pin) override
  {
    std::lock_guard lock(mutex_);
    CK_SESSION_HANDLE session = Session();
    if (session == CK_INVALID_HANDLE)
      return LoginStatus::Failed;
    // A token already logged in answers any PIN with CKR_USER_ALREADY_LOGGED_IN: log out
    // first, so the PIN given is the one checked.
    if (LoggedIn(session))
      f_->C_Logout(session);
    CK_UTF8CHAR_PTR pinBytes = reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin.data()));
    CK_RV rv = f_->C_Login(session, CKU_USER, pinBytes, pin.size());
    if (rv == CKR_USER_ALREADY_LOGGED_IN) {
      f_->C_Logout(session);
      rv = f_->C_Login(session, CKU_USER, pinBytes, pin.size());
    }
    CK_TOKEN_INFO info{};
    CK_FLAGS flags = f_->C_GetTokenInfo(slot_, &info) == CKR_OK ? info.flags : 0;
    LoginStatus status = LoginStatusFrom(rv, flags);
    if (status == LoginStatus::Locked)
      lockedSeen_ = true;
    else if (status == LoginStatus::Ok)
      lockedSeen_ = false;
    if (status != LoginStatus::Ok) {
      LogInfo("catoken: PKCS#11 login to token " + serial_ + " refused: " + RvText(rv));
      // A module that logs in but answers otherwise (CKR_PIN_EXPIRED: only a PIN change
      // allowed) must not leave the token logged in behind a refusal.
      if (LoggedIn(session))
        f_->C_Logout(session);
    }
    return status;
  }

  void logout() override
  {
    std::lock_guard lock(mutex_);
    CK_SESSION_HANDLE session = Session();
    if (session != CK_INVALID_HANDLE && LoggedIn(session))
      f_->C_Logout(session);
  }

  bool loggedIn() const override
  {
    std::lock_guard lock(mutex_);
    CK_SESSION_HANDLE session = Session();
    return session != CK_INVALID_HANDLE && LoggedIn(session);
  }

  int triesLeft() override
  {
    std::lock_guard lock(mutex_);
    CK_TOKEN_INFO info{};
    if (f_->C_GetTokenInfo(slot_, &info) != CKR_OK || Unpad(info.serialNumber, sizeof info.serialNumber) != serial_)
      return TriesFromFlags(0, lockedSeen_);
    return TriesFromFlags(info.flags, lockedSeen_);
  }

  std::optional<Bytes> signStream(const std::string& container, CertUsage usage, const DataReader& read) override
  {
    std::lock_guard lock(mutex_);
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    std::optional<CK_OBJECT_HANDLE> key = PrivateKey(container, usage, session);
    if (!key)
      return std::nullopt;
    std::vector<std::uint8_t> buffer(64 * 1024);
    // PKCS#1 v1.5 over SHA-256, the data handed to the token in pieces (CKM_SHA256_RSA_PKCS).
    CK_MECHANISM mechanism{CKM_SHA256_RSA_PKCS, nullptr, 0};
    CK_RV rv = f_->C_SignInit(session, &mechanism, *key);
    if (rv == CKR_OK) {
      for (;;) {
        const std::optional<std::size_t> n = read(buffer.data(), buffer.size());
        if (!n) {
          // Ends the operation: a C_SignFinal that cannot hold the signature would keep it.
          CK_ULONG none = 0;
          f_->C_SignFinal(session, nullptr, &none);
          Bytes big(none > 0 ? none : 1);
          f_->C_SignFinal(session, big.data(), &none);
          LogInfo("catoken: the data to sign on token " + serial_ + " cannot be read");
          return std::nullopt;
        }
        if (*n == 0)
          break;
        rv = f_->C_SignUpdate(session, buffer.data(), static_cast<CK_ULONG>(*n));
        if (rv != CKR_OK)
          break;
      }
      std::optional<Bytes> signature;
      if (rv == CKR_OK) {
        CK_ULONG size = 0;
        rv = f_->C_SignFinal(session, nullptr, &size);
        Bytes out(size);
        if (rv == CKR_OK)
          rv = f_->C_SignFinal(session, out.data(), &size);
        if (rv == CKR_OK) {
          out.resize(size);
          signature = std::move(out);
        }
      }
      if (!signature)
        LogInfo("catoken: PKCS#11 signing on token " + serial_ + " failed: " + RvText(rv));
      return signature;
    }
    if (rv != CKR_MECHANISM_INVALID) {
      LogInfo("catoken: PKCS#11 signing on token " + serial_ + " refused: " + RvText(rv));
      return std::nullopt;
    }
    // A token without the combined mechanism: the digest is made here and the token pads and
    // signs the DigestInfo (CKM_RSA_PKCS), which every RSA token offers.
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    bool ok = md && EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) == 1;
    while (ok) {
      const std::optional<std::size_t> n = read(buffer.data(), buffer.size());
      if (!n)
        ok = false;
      else if (*n == 0)
        break;
      else
        ok = EVP_DigestUpdate(md.get(), buffer.data(), *n) == 1;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestSize = 0;
    if (!ok || EVP_DigestFinal_ex(md.get(), digest, &digestSize) != 1)
      return std::nullopt;
    Bytes input(std::begin(kSha256DigestInfo), std::end(kSha256DigestInfo));
    input.insert(input.end(), digest, digest + digestSize);
    CK_MECHANISM raw{CKM_RSA_PKCS, nullptr, 0};
    rv = f_->C_SignInit(session, &raw, *key);
    if (rv != CKR_OK) {
      LogInfo("catoken: PKCS#11 signing on token " + serial_ + " refused: " + RvText(rv));
      return std::nullopt;
    }
    std::optional<Bytes> signature = TwoStep(
        [&](CK_BYTE_PTR in, CK_ULONG inSize, CK_BYTE_PTR out, CK_ULONG* outSize) {
          return f_->C_Sign(session, in, inSize, out, outSize);
        },
        input);
    if (!signature)
      LogInfo("catoken: PKCS#11 signing on token " + serial_ + " failed");
    return signature;
  }

  std::optional<Bytes> decrypt(const std::string& container, CertUsage usage, const Bytes& ciphertext) override
  {
    std::lock_guard lock(mutex_);
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    std::optional<CK_OBJECT_HANDLE> key = PrivateKey(container, usage, session);
    if (!key)
      return std::nullopt;
    CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
    CK_RV rv = f_->C_DecryptInit(session, &mechanism, *key);
    if (rv != CKR_OK) {
      LogInfo("catoken: PKCS#11 decryption on token " + serial_ + " refused: " + RvText(rv));
      return std::nullopt;
    }
    std::optional<Bytes> plain = TwoStep(
        [&](CK_BYTE_PTR in, CK_ULONG inSize, CK_BYTE_PTR out, CK_ULONG* outSize) {
          return f_->C_Decrypt(session, in, inSize, out, outSize);
        },
        ciphertext);
    if (!plain)
      LogInfo("catoken: PKCS#11 decryption on token " + serial_ + " failed");
    return plain;
  }

private:
  struct KeyRef {
    Bytes id;
    KeyAlgorithm algorithm = KeyAlgorithm::Other;
  };

  // The session of this token object (mutex_ held), opened when there is none or the old one
  // died; CK_INVALID_HANDLE when the token is gone or another token now sits in its slot. The
  // token is looked for at every call: not every module ends the sessions of a token that
  // went away.
  CK_SESSION_HANDLE Session() const
  {
    CK_TOKEN_INFO token{};
    const bool present = f_->C_GetTokenInfo(slot_, &token) == CKR_OK && (token.flags & CKF_TOKEN_INITIALIZED) &&
                         Unpad(token.serialNumber, sizeof token.serialNumber) == serial_;
    if (session_ != CK_INVALID_HANDLE) {
      CK_SESSION_INFO info{};
      if (present && f_->C_GetSessionInfo(session_, &info) == CKR_OK)
        return session_;
      f_->C_CloseSession(session_);
      session_ = CK_INVALID_HANDLE;
    }
    if (!present)
      return CK_INVALID_HANDLE;
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    CK_RV rv = f_->C_OpenSession(slot_, CKF_SERIAL_SESSION, nullptr, nullptr, &session);
    if (rv != CKR_OK) {
      LogInfo("catoken: PKCS#11 token " + serial_ + " of " + module_ + " cannot be opened: " + RvText(rv));
      return CK_INVALID_HANDLE;
    }
    session_ = session;
    return session_;
  }

  bool LoggedIn(CK_SESSION_HANDLE session) const
  {
    CK_SESSION_INFO info{};
    return f_->C_GetSessionInfo(session, &info) == CKR_OK &&
           (info.state == CKS_RO_USER_FUNCTIONS || info.state == CKS_RW_USER_FUNCTIONS);
  }

  std::vector<TokenCertificate> Certificates()
  {
    CK_SESSION_HANDLE session = Session();
    if (session == CK_INVALID_HANDLE)
      throw TokenError("PKCS#11 token " + serial_ + " cannot be read");
    CK_RV rv = CKR_OK;
    CK_OBJECT_CLASS certClass = CKO_CERTIFICATE;
    CK_CERTIFICATE_TYPE certType = CKC_X_509;
    auto handles = FindObjects(f_, session,
                               {{CKA_CLASS, &certClass, sizeof certClass},
                                {CKA_CERTIFICATE_TYPE, &certType, sizeof certType}},
                               rv);
    auto privateIds = handles ? IdsOfClass(f_, session, CKO_PRIVATE_KEY, rv) : std::nullopt;
    auto publicIds = privateIds ? IdsOfClass(f_, session, CKO_PUBLIC_KEY, rv) : std::nullopt;
    if (!publicIds)
      throw TokenError("PKCS#11 token " + serial_ + ": objects cannot be listed: " + RvText(rv));
    const bool in = LoggedIn(session);

    struct Found {
      Bytes id;
      std::string label;
      CertUsage usage;
      Bytes der;
    };
    std::vector<Found> found;
    for (CK_OBJECT_HANDLE h : *handles) {
      std::optional<Bytes> der = Attribute(f_, session, h, CKA_VALUE);
      if (!der || !IsCertificate(*der))
        continue;
      std::optional<Bytes> label = Attribute(f_, session, h, CKA_LABEL);
      found.push_back({Attribute(f_, session, h, CKA_ID).value_or(Bytes{}),
                       label ? std::string(label->begin(), label->end()) : std::string(),
                       UsageFromKeyUsage(*der).value_or(CertUsage::Signing), std::move(*der)});
    }
    // Names are given in one order whatever order the module finds the objects in.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
      return std::tie(a.id, a.label, a.der) < std::tie(b.id, b.label, b.der);
    });

    std::set<std::pair<std::string, CertUsage>> taken;
    std::vector<TokenCertificate> certs;
    keys_.clear();
    for (Found& entry : found) {
      std::optional<std::string> container = ContainerFor(entry.label, entry.id, entry.usage, taken);
      if (!container) {
        LogInfo("catoken: PKCS#11 token " + serial_ + ": certificate " + Hex(entry.id) +
                " left out: its name and usage are taken");
        continue;
      }
      TokenCertificate cert;
      cert.container = *container;
      cert.usage = entry.usage;
      cert.algorithm = CertificateAlgorithm(entry.der);
      // Before login a module hides private keys; a public key of the same identifier then
      // shows that the key pair is there.
      cert.hasKey = !entry.id.empty() && (privateIds->count(entry.id) || (!in && publicIds->count(entry.id)));
      cert.der = std::move(entry.der);
      keys_[{cert.container, cert.usage}] = KeyRef{entry.id, cert.algorithm};
      certs.push_back(std::move(cert));
    }
    std::sort(certs.begin(), certs.end(), [](const TokenCertificate& a, const TokenCertificate& b) {
      return std::tie(a.container, a.usage) < std::tie(b.container, b.usage);
    });
    return certs;
  }

  // The private key of a container's certificate, for a logged-in session (mutex_ held).
  std::optional<CK_OBJECT_HANDLE> PrivateKey(const std::string& container, CertUsage usage,
                                             CK_SESSION_HANDLE& session)
  {
    session = Session();
    if (session == CK_INVALID_HANDLE || !LoggedIn(session))
      return std::nullopt;
    auto ref = keys_.find({container, usage});
    if (ref == keys_.end()) {
      try {
        Certificates();
      } catch (const TokenError& e) {
        LogInfo(std::string("catoken: ") + e.what());
        return std::nullopt;
      }
      ref = keys_.find({container, usage});
      if (ref == keys_.end())
        return std::nullopt;
    }
    if (ref->second.algorithm != KeyAlgorithm::Rsa) {
      // Cryptoki has no standard SM2 mechanism, and the vendors' numbers differ.
      LogInfo("catoken: PKCS#11 token " + serial_ + ": no mechanism for the key of " + container);
      return std::nullopt;
    }
    CK_OBJECT_CLASS keyClass = CKO_PRIVATE_KEY;
    CK_KEY_TYPE keyType = CKK_RSA;
    Bytes id = ref->second.id;
    if (id.empty())
      return std::nullopt;
    CK_RV rv = CKR_OK;
    auto handles = FindObjects(f_, session,
                               {{CKA_CLASS, &keyClass, sizeof keyClass},
                                {CKA_KEY_TYPE, &keyType, sizeof keyType},
                                {CKA_ID, id.data(), id.size()}},
                               rv);
    if (!handles || handles->empty())
      return std::nullopt;
    return handles->front();
  }

  std::shared_ptr<ModuleSet> set_;
  CK_FUNCTION_LIST* f_;
  std::string module_;
  CK_SLOT_ID slot_;
  std::string serial_;
  std::string label_;
  mutable std::mutex mutex_;
  mutable CK_SESSION_HANDLE session_ = CK_INVALID_HANDLE;
  bool lockedSeen_ = false;
  std::map<std::pair<std::string, CertUsage>, KeyRef> keys_;
};

class Pkcs11Backend : public TokenBackend {
public:
  explicit Pkcs11Backend(std::shared_ptr<ModuleSet> set) : set_(std::move(set)) {}

  std::vector<std::shared_ptr<Token>> tokens() override
  {
    std::vector<std::shared_ptr<Pkcs11Token>> found;
    std::size_t failed = 0;
    for (const LoadedModule& module : set_->modules) {
      CK_FUNCTION_LIST* f = module.functions;
      std::vector<CK_SLOT_ID> slots;
      CK_RV rv = CKR_OK;
      for (int round = 0; round < 8; ++round) {
        CK_ULONG count = 0;
        rv = f->C_GetSlotList(CK_TRUE, nullptr, &count);
        if (rv != CKR_OK)
          break;
        slots.resize(count);
        rv = f->C_GetSlotList(CK_TRUE, slots.data(), &count);
        if (rv == CKR_OK) {
          slots.resize(count);
          break;
        }
        if (rv != CKR_BUFFER_TOO_SMALL) // a slot came between the two calls: ask again
          break;
      }
      if (rv != CKR_OK) {
        LogInfo("catoken: PKCS#11 module " + module.name + " lists no slots: " + RvText(rv));
        ++failed;
        continue;
      }
      for (CK_SLOT_ID slot : slots) {
        CK_TOKEN_INFO info{};
        if (f->C_GetTokenInfo(slot, &info) != CKR_OK || !(info.flags & CKF_TOKEN_INITIALIZED))
          continue;
        found.push_back(std::make_shared<Pkcs11Token>(set_, module, slot,
                                                      Unpad(info.serialNumber, sizeof info.serialNumber),
                                                      Unpad(info.label, sizeof info.label)));
      }
    }
    if (failed > 0 && failed == set_->modules.size())
      throw TokenError("no PKCS#11 module lists its slots");
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a->serial() < b->serial(); });
    return {found.begin(), found.end()};
  }

private:
  std::shared_ptr<ModuleSet> set_;
};

bool Initialise(const P11Kit& api, CK_FUNCTION_LIST* module, const std::string& name)
{
  CK_RV rv = api.module_initialize(module);
  if (rv != CKR_OK) {
    LogInfo("catoken: PKCS#11 module " + name + " cannot be initialised: " + RvText(rv) + " " +
            LastMessage(api));
    return false;
  }
  return true;
}

} // namespace

std::unique_ptr<TokenBackend> OpenPkcs11Backend(const Pkcs11Options& options)
{
  const P11Kit* api = LoadP11Kit();
  if (!api)
    return nullptr;
  auto set = std::make_shared<ModuleSet>(*api);
  set->registry = api->modules_load(nullptr, 0);
  if (!set->registry && options.module.empty()) {
    LogInfo("catoken: p11-kit's module registry cannot be read: " + LastMessage(*api));
    return nullptr;
  }
  bool named = false;
  for (CK_FUNCTION_LIST** entry = set->registry; entry && *entry; ++entry) {
    std::string name = Take(api->module_get_name(*entry));
    std::string file = Take(api->module_get_filename(*entry));
    if (!options.module.empty()) {
      if (!ModuleMatches(file, options.module))
        continue;
      named = true;
    }
    if (ServesTrustPolicy(*api, *entry)) {
      LogInfo("catoken: PKCS#11 module " + name + " left out: it serves trust policy");
      continue;
    }
    if (Initialise(*api, *entry, name)) {
      LogInfo("catoken: PKCS#11 module " + name + " (" + file + ")");
      set->modules.push_back({*entry, name});
    }
  }
  if (!options.module.empty() && !named) {
    // Not registered: the module named, from its path (a bare name from p11-kit's folder).
    set->byPath = api->module_load(options.module.c_str(), 0);
    if (!set->byPath) {
      LogInfo("catoken: PKCS#11 module " + options.module + " cannot be loaded: " + LastMessage(*api));
      return nullptr;
    }
    if (!Initialise(*api, set->byPath, options.module)) {
      api->module_release(set->byPath);
      set->byPath = nullptr;
      return nullptr;
    }
    LogInfo("catoken: PKCS#11 module " + options.module + " (not registered)");
    set->modules.push_back({set->byPath, options.module});
  }
  return std::make_unique<Pkcs11Backend>(std::move(set));
}

} // namespace corvane::catoken
