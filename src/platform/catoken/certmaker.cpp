#include "platform/catoken/certmaker.h"

#include "platform/catoken/certinfo.h"
#include "platform/catoken/ossl_p.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

namespace corvane::catoken {

namespace {
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct NameFree {
  void operator()(X509_NAME* p) const { X509_NAME_free(p); }
};

[[noreturn]] void Fail(const std::string& what)
{
  ERR_clear_error();
  throw TokenError(what);
}

std::unique_ptr<X509_NAME, NameFree> ParseDn(const std::string& dn)
{
  std::unique_ptr<X509_NAME, NameFree> name(X509_NAME_new());
  std::vector<std::pair<std::string, std::string>> parts;
  std::size_t start = 0;
  while (start < dn.size()) {
    std::size_t end = dn.find(',', start);
    if (end == std::string::npos)
      end = dn.size();
    const std::string part = dn.substr(start, end - start);
    const std::size_t eq = part.find('=');
    if (eq == std::string::npos)
      Fail("not a distinguished name: " + dn);
    std::string key = part.substr(0, eq);
    if (key == "S")
      key = "ST";
    if (key == "E")
      key = "emailAddress";
    parts.emplace_back(key, part.substr(eq + 1));
    start = end + 1;
  }
  // Windows writes the most specific part first; the encoding holds it last.
  for (auto it = parts.rbegin(); it != parts.rend(); ++it)
    if (X509_NAME_add_entry_by_txt(name.get(), it->first.c_str(), MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(it->second.data()),
                                   static_cast<int>(it->second.size()), -1, 0) != 1)
      Fail("unknown name part " + it->first);
  return name;
}

void AddExtension(X509* cert, X509* issuer, int nid, const char* value)
{
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext)
    Fail("extension cannot be made");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}
} // namespace

Bytes GenerateKey(KeyAlgorithm algorithm)
{
  EVP_PKEY* raw = nullptr;
  if (algorithm == KeyAlgorithm::Rsa)
    raw = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048));
  else if (algorithm == KeyAlgorithm::Sm2)
    raw = EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2");
  PkeyPtr key(raw);
  if (!key)
    Fail("key generation failed");
  unsigned char* der = nullptr;
  PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key.get());
  const int length = info ? i2d_PKCS8_PRIV_KEY_INFO(info, &der) : -1;
  PKCS8_PRIV_KEY_INFO_free(info);
  if (length <= 0)
    Fail("key cannot be encoded");
  Bytes out(der, der + length);
  OPENSSL_clear_free(der, static_cast<std::size_t>(length));
  return out;
}

Bytes IssueCertificate(const CertRequest& request, const Bytes& subjectKey, const Bytes& issuerCert,
                       const Bytes& issuerKey)
{
  PkeyPtr subject = ParsePrivateKey(subjectKey);
  if (!subject)
    Fail("subject key unreadable");
  const bool self = issuerCert.empty();
  X509Ptr issuer = self ? nullptr : ParseCertificate(issuerCert);
  PkeyPtr signer = self ? nullptr : ParsePrivateKey(issuerKey);
  if (!self && (!issuer || !signer))
    Fail("issuer unreadable");
  EVP_PKEY* signKey = self ? subject.get() : signer.get();

  X509Ptr cert(X509_new());
  X509_set_version(cert.get(), 2);
  Bytes serial;
  if (request.serialHex.empty()) {
    serial.resize(16);
    RAND_bytes(serial.data(), 16);
    serial[0] &= 0x7F;
    serial[0] |= 0x10;
  } else {
    BIGNUM* bn = nullptr;
    if (!BN_hex2bn(&bn, request.serialHex.c_str()))
      Fail("serial is not hexadecimal");
    serial.resize(static_cast<std::size_t>(BN_num_bytes(bn)));
    BN_bn2bin(bn, serial.data());
    BN_free(bn);
  }
  BIGNUM* bn = BN_bin2bn(serial.data(), static_cast<int>(serial.size()), nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  auto name = ParseDn(request.subjectDn);
  X509_set_subject_name(cert.get(), name.get());
  X509_set_issuer_name(cert.get(), self ? name.get() : X509_get_subject_name(issuer.get()));
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400L * request.days);
  X509_set_pubkey(cert.get(), subject.get());

  X509* issuerForExt = self ? cert.get() : issuer.get();
  AddExtension(cert.get(), issuerForExt, NID_subject_key_identifier, "hash");
  if (request.ca) {
    AddExtension(cert.get(), issuerForExt, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert.get(), issuerForExt, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExtension(cert.get(), issuerForExt, NID_basic_constraints, "CA:FALSE");
    if (request.usage == CertUsage::Signing)
      AddExtension(cert.get(), issuerForExt, NID_key_usage, "critical,digitalSignature,nonRepudiation");
    else if (request.usage == CertUsage::Encryption)
      AddExtension(cert.get(), issuerForExt, NID_key_usage,
                   AlgorithmOfKey(subject.get()) == KeyAlgorithm::Rsa
                       ? "critical,keyEncipherment,dataEncipherment"
                       : "critical,keyEncipherment,dataEncipherment,keyAgreement");
  }
  for (const auto& [oid, value] : request.textExtensions) {
    ASN1_OBJECT* object = OBJ_txt2obj(oid.c_str(), 1);
    ASN1_UTF8STRING* text = ASN1_UTF8STRING_new();
    ASN1_STRING_set(text, value.data(), static_cast<int>(value.size()));
    unsigned char* der = nullptr;
    const int length = i2d_ASN1_UTF8STRING(text, &der);
    ASN1_UTF8STRING_free(text);
    ASN1_OCTET_STRING* data = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(data, der, length);
    OPENSSL_free(der);
    X509_EXTENSION* ext = object ? X509_EXTENSION_create_by_OBJ(nullptr, object, 0, data) : nullptr;
    ASN1_OBJECT_free(object);
    ASN1_OCTET_STRING_free(data);
    if (!ext)
      Fail("extension " + oid + " cannot be made");
    X509_add_ext(cert.get(), ext, -1);
    X509_EXTENSION_free(ext);
  }

  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> pctx;
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
  int ok = 0;
  if (AlgorithmOfKey(signKey) == KeyAlgorithm::Sm2) {
    static const char id[] = "1234567812345678";
    pctx.reset(EVP_PKEY_CTX_new_from_pkey(nullptr, signKey, nullptr));
    ok = pctx && EVP_PKEY_CTX_set1_id(pctx.get(), id, sizeof id - 1) == 1 ? 1 : 0;
    if (ok) {
      EVP_MD_CTX_set_pkey_ctx(md.get(), pctx.get());
      ok = EVP_DigestSignInit_ex(md.get(), nullptr, "SM3", nullptr, nullptr, signKey, nullptr);
    }
  } else {
    ok = EVP_DigestSignInit_ex(md.get(), nullptr, "SHA256", nullptr, nullptr, signKey, nullptr);
  }
  if (ok != 1 || X509_sign_ctx(cert.get(), md.get()) <= 0)
    Fail("certificate cannot be signed");
  unsigned char* der = nullptr;
  const int length = i2d_X509(cert.get(), &der);
  if (length <= 0)
    Fail("certificate cannot be encoded");
  Bytes out(der, der + length);
  OPENSSL_free(der);
  return out;
}

std::string ToPem(const Bytes& der, const std::string& type)
{
  const std::string base64 = ToBase64(der);
  std::string pem = "-----BEGIN " + type + "-----\n";
  for (std::size_t i = 0; i < base64.size(); i += 64)
    pem += base64.substr(i, 64) + "\n";
  pem += "-----END " + type + "-----\n";
  return pem;
}

} // namespace corvane::catoken
