/*
 * Makes certificates and keys with OpenSSL while the tests run and packs them into software
 * tokens. A TestCa holds a name and borrows an RSA key from a cache that lives as long as the
 * program; Issue builds a certificate for a request, signs it with that key and returns it as DER,
 * with the subject's key if wanted. WriteTestToken then stores such results as one container of a
 * token. A failure in a checked OpenSSL step is thrown as an exception that names the step.
 */
#include "testca.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace corvane::testing {

namespace {

void Check(bool ok, const char* what)
{
  if (!ok)
    throw std::runtime_error(std::string("test CA: ") + what);
}

EVP_PKEY* NewKey(TestKeyKind kind)
{
  // SM2 fixes its own parameters, while RSA needs a length. The function is variadic and reads
  // that length as a size_t, so the cast is required; a plain int would have the wrong type.
  EVP_PKEY* key = kind == TestKeyKind::Sm2 ? EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2")
                                           : EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048));
  Check(key != nullptr, "key generation");
  return key;
}

// Keys are made once per test program: RSA generation is slow. The cache initialises OpenSSL
// before it exists, so it is freed before OpenSSL cleans up at exit.
class KeyCache {
public:
  KeyCache() { OPENSSL_init_crypto(0, nullptr); }
  ~KeyCache()
  {
    for (auto& [slot, key] : keys_)
      EVP_PKEY_free(key);
  }
  EVP_PKEY* get(TestKeyKind kind, int slot)
  {
    // The first request for a slot inserts a null pointer, and the reference lets the new key
    // replace it in the map. If generation throws, the slot stays null and the next call tries
    // again.
    EVP_PKEY*& key = keys_[{static_cast<int>(kind), slot}];
    if (key == nullptr)
      key = NewKey(kind);
    // The cache keeps ownership, so callers must not free the key.
    return key;
  }

private:
  std::map<std::pair<int, int>, EVP_PKEY*> keys_;
};

EVP_PKEY* SharedKey(TestKeyKind kind, int slot)
{
  static KeyCache cache;
  return cache.get(kind, slot);
}

X509_NAME* MakeName(const std::vector<std::pair<std::string, std::string>>& parts)
{
  X509_NAME* name = X509_NAME_new();
  // The entries are appended in the given order, each as a component of its own, so the order of
  // parts is the order in the encoded name. Values are read as UTF-8, which the Chinese names
  // need.
  for (const auto& [field, value] : parts)
    Check(X509_NAME_add_entry_by_txt(name, field.c_str(), MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1, 0) == 1,
          "name entry");
  return name;
}

catoken::Bytes Der(X509* cert)
{
  // The first call only measures. The second writes and moves the pointer it is given past the
  // end, which is why it gets a copy and not the vector's own.
  const int size = i2d_X509(cert, nullptr);
  catoken::Bytes der(static_cast<std::size_t>(size));
  unsigned char* out = der.data();
  i2d_X509(cert, &out);
  return der;
}

catoken::Bytes Pkcs8(EVP_PKEY* key)
{
  PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key);
  Check(info != nullptr, "PKCS#8");
  const int size = i2d_PKCS8_PRIV_KEY_INFO(info, nullptr);
  catoken::Bytes der(static_cast<std::size_t>(size));
  unsigned char* out = der.data();
  i2d_PKCS8_PRIV_KEY_INFO(info, &out);
  PKCS8_PRIV_KEY_INFO_free(info);
  return der;
}

} // namespace

struct TestCa::Impl {
  EVP_PKEY* key = nullptr; // shared, not owned
  X509_NAME* name = nullptr;
};

TestCa::TestCa(std::vector<std::pair<std::string, std::string>> name) : impl_(new Impl)
{
  // Slot 0 is kept for CAs and subjects use 1 and 2. All test CAs therefore share one key and
  // differ only in their names.
  impl_->key = SharedKey(TestKeyKind::Rsa, 0);
  impl_->name = MakeName(name);
}

TestCa::~TestCa()
{
  X509_NAME_free(impl_->name);
  delete impl_;
}

std::vector<std::pair<std::string, std::string>> TestCa::HncaName()
{
  return {{"C", "CN"}, {"ST", "HeNan"}, {"L", "ZhengZhou"}, {"O", "HeNan Certificate Authority"}, {"CN", "HNCA"}};
}

std::vector<std::pair<std::string, std::string>> TestCa::BjcaName()
{
  return {{"C", "CN"}, {"O", "BJCA"}, {"CN", "BJCA Test"}};
}

catoken::SoftCertContents TestCa::Issue(const TestCertRequest& wanted) const
{
  // Each subject gets a key of its own kind; signing and encryption certificates of one test
  // may share one, which the tokens allow.
  EVP_PKEY* key = SharedKey(wanted.key, wanted.usage == catoken::CertUsage::Signing ? 1 : 2);
  X509* cert = X509_new();
  // The field counts from zero, so 2 means version 3, the version that allows extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), wanted.serial);
  // Valid from an hour ago until a year from now, so a certificate made this moment is already in
  // force.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24 * 365);
  X509_NAME* subject = MakeName(wanted.subject);
  X509_set_subject_name(cert, subject);
  // The certificate has taken a copy of the subject, so this one is freed; the issuer name stays
  // with the CA for further certificates.
  X509_NAME_free(subject);
  X509_set_issuer_name(cert, impl_->name);
  X509_set_pubkey(cert, key);

  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, nullptr, cert, nullptr, nullptr, 0);
  const char* usage =
      wanted.usage == catoken::CertUsage::Signing ? "critical,digitalSignature,nonRepudiation" : "critical,keyEncipherment,dataEncipherment";
  X509_EXTENSION* ku = X509V3_EXT_conf_nid(nullptr, &ctx, NID_key_usage, usage);
  Check(ku != nullptr, "key usage");
  X509_add_ext(cert, ku, -1);
  X509_EXTENSION_free(ku);
  for (const auto& [oid, text] : wanted.extensions) {
    // The 1 admits only dotted numbers, so an extension cannot be named by a short name.
    ASN1_OBJECT* object = OBJ_txt2obj(oid.c_str(), 1);
    ASN1_UTF8STRING* value = ASN1_UTF8STRING_new();
    ASN1_STRING_set(value, text.data(), static_cast<int>(text.size()));
    unsigned char* encoded = nullptr;
    // The extension holds the DER of a UTF8String and not the bare text: ID-777 becomes 0C 06 49
    // 44 2D 37 37 37, that is tag, length and six characters.
    const int length = i2d_ASN1_UTF8STRING(value, &encoded);
    ASN1_OCTET_STRING* octets = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(octets, encoded, length);
    X509_EXTENSION* ext = X509_EXTENSION_create_by_OBJ(nullptr, object, 0, octets);
    Check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
    ASN1_OCTET_STRING_free(octets);
    OPENSSL_free(encoded);
    ASN1_UTF8STRING_free(value);
    ASN1_OBJECT_free(object);
  }
  // Signing comes last because the signature covers all the fields and extensions set above. The
  // CA's RSA key signs even when the subject's key is SM2.
  Check(X509_sign(cert, impl_->key, EVP_sha256()) > 0, "signing");

  catoken::SoftCertContents out;
  out.usage = wanted.usage;
  out.certDer = Der(cert);
  if (wanted.withKey)
    out.keyPkcs8 = Pkcs8(key);
  X509_free(cert);
  return out;
}

void WriteTestToken(const std::filesystem::path& store, const std::string& serial, const std::string& label,
                    const std::string& pin, const std::string& container, std::vector<catoken::SoftCertContents> certs,
                    int maxTries, int triesLeft)
{
  catoken::SoftTokenContents contents;
  contents.serial = serial;
  contents.label = label;
  contents.pin = pin;
  contents.maxTries = maxTries;
  contents.triesLeft = triesLeft;
  contents.iterations = 1000;
  contents.containers.push_back({container, std::move(certs)});
  catoken::WriteSoftToken(store, contents);
}

} // namespace corvane::testing
