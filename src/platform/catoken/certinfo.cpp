#include "platform/catoken/certinfo.h"

#include "platform/catoken/ossl_p.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cctype>
#include <cstring>

namespace corvane::catoken {

namespace {

std::string Utf8Of(const ASN1_STRING* value)
{
  if (!value)
    return {};
  unsigned char* out = nullptr;
  const int length = ASN1_STRING_to_UTF8(&out, value);
  if (length < 0 || !out)
    return {};
  std::string text(reinterpret_cast<char*>(out), static_cast<std::size_t>(length));
  OPENSSL_free(out);
  return text;
}

std::string KeyOf(const ASN1_OBJECT* object)
{
  switch (OBJ_obj2nid(object)) {
  case NID_commonName: return "CN";
  case NID_organizationName: return "O";
  case NID_organizationalUnitName: return "OU";
  case NID_localityName: return "L";
  case NID_stateOrProvinceName: return "S";
  case NID_countryName: return "C";
  case NID_pkcs9_emailAddress: return "E";
  case NID_serialNumber: return "SERIALNUMBER";
  case NID_givenName: return "G";
  case NID_title: return "T";
  case NID_surname: return "SN";
  case NID_undef: break;
  default: {
    const char* sn = OBJ_nid2sn(OBJ_obj2nid(object));
    if (sn)
      return sn;
  }
  }
  char dotted[128];
  const int n = OBJ_obj2txt(dotted, sizeof dotted, object, 1);
  return n > 0 ? std::string(dotted, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof dotted - 1))
               : std::string();
}

std::string NameText(const X509_NAME* name)
{
  if (!name)
    return {};
  std::string text;
  for (int i = X509_NAME_entry_count(name) - 1; i >= 0; --i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
    if (!text.empty())
      text += ',';
    text += KeyOf(X509_NAME_ENTRY_get_object(entry));
    text += '=';
    text += Utf8Of(X509_NAME_ENTRY_get_data(entry));
  }
  return text;
}

} // namespace

bool IsCertificate(const Bytes& der) { return ParseCertificate(der) != nullptr; }

KeyAlgorithm CertificateAlgorithm(const Bytes& der)
{
  X509Ptr cert = ParseCertificate(der);
  if (!cert)
    return KeyAlgorithm::Other;
  return AlgorithmOfKey(X509_get0_pubkey(cert.get()), cert.get());
}

std::optional<CertUsage> UsageFromKeyUsage(const Bytes& der)
{
  X509Ptr cert = ParseCertificate(der);
  if (!cert)
    return std::nullopt;
  const std::uint32_t usage = X509_get_key_usage(cert.get());
  if (usage == UINT32_MAX)
    return std::nullopt; // no key-usage extension
  if (usage & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION))
    return CertUsage::Signing;
  if (usage & (KU_KEY_ENCIPHERMENT | KU_DATA_ENCIPHERMENT | KU_KEY_AGREEMENT))
    return CertUsage::Encryption;
  return std::nullopt;
}

std::string SubjectDn(const Bytes& der)
{
  X509Ptr cert = ParseCertificate(der);
  return cert ? NameText(X509_get_subject_name(cert.get())) : std::string();
}

std::string IssuerDn(const Bytes& der)
{
  X509Ptr cert = ParseCertificate(der);
  return cert ? NameText(X509_get_issuer_name(cert.get())) : std::string();
}

std::string SubjectCn(const Bytes& der)
{
  X509Ptr cert = ParseCertificate(der);
  return cert ? NameCommonName(X509_get_subject_name(cert.get())) : std::string();
}

std::string NameCommonName(const X509_NAME* name)
{
  if (!name)
    return {};
  const int at = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
  if (at < 0)
    return {};
  return Utf8Of(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at)));
}

std::string SerialHex(const Bytes& der)
{
  X509Ptr cert = ParseCertificate(der);
  if (!cert)
    return {};
  const ASN1_INTEGER* serial = X509_get0_serialNumber(cert.get());
  BIGNUM* bn = ASN1_INTEGER_to_BN(serial, nullptr);
  if (!bn)
    return {};
  char* hex = BN_bn2hex(bn);
  BN_free(bn);
  if (!hex)
    return {};
  std::string text(hex);
  OPENSSL_free(hex);
  if (text.size() % 2 == 1)
    text.insert(text.begin(), '0');
  return text;
}

std::string ExtensionText(const Bytes& der, std::string_view oid)
{
  X509Ptr cert = ParseCertificate(der);
  if (!cert || oid.empty())
    return {};
  const std::string oidText(oid);
  ASN1_OBJECT* object = OBJ_txt2obj(oidText.c_str(), 1);
  if (!object)
    return {};
  const int at = X509_get_ext_by_OBJ(cert.get(), object, -1);
  ASN1_OBJECT_free(object);
  if (at < 0)
    return {};
  const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(X509_get_ext(cert.get(), at));
  if (!data)
    return {};
  const unsigned char* bytes = ASN1_STRING_get0_data(data);
  const int length = ASN1_STRING_length(data);
  const unsigned char* p = bytes;
  ASN1_TYPE* inner = d2i_ASN1_TYPE(nullptr, &p, length);
  std::string text;
  if (inner && p == bytes + length) {
    switch (ASN1_TYPE_get(inner)) {
    case V_ASN1_UTF8STRING:
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_IA5STRING:
    case V_ASN1_BMPSTRING:
    case V_ASN1_UNIVERSALSTRING:
    case V_ASN1_T61STRING:
    case V_ASN1_VISIBLESTRING:
    case V_ASN1_NUMERICSTRING:
    case V_ASN1_OCTET_STRING:
      text = Utf8Of(inner->value.asn1_string);
      break;
    default:
      break;
    }
  }
  const bool parsed = inner != nullptr;
  ASN1_TYPE_free(inner);
  if (!text.empty() || parsed)
    return text;
  for (int i = 0; i < length; ++i)
    if (bytes[i] < 0x20 || bytes[i] > 0x7E)
      return {};
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
}

std::string ToBase64(const Bytes& data)
{
  if (data.empty())
    return {};
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(),
                                static_cast<int>(data.size()));
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

std::optional<Bytes> FromBase64(std::string_view text)
{
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
      continue;
    const bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=';
    if (!ok)
      return std::nullopt;
    clean += c;
  }
  if (clean.size() % 4 != 0)
    return std::nullopt;
  if (clean.empty())
    return Bytes{};
  // '=' may only end the text.
  const std::size_t pad = clean.find('=');
  if (pad != std::string::npos &&
      (clean.size() - pad > 2 || clean.find_first_not_of('=', pad) != std::string::npos))
    return std::nullopt;
  Bytes out(clean.size() / 4 * 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(clean.data()),
                                static_cast<int>(clean.size()));
  if (n < 0)
    return std::nullopt;
  const std::size_t padding = pad == std::string::npos ? 0 : clean.size() - pad;
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

} // namespace corvane::catoken
