/*
 * Seals data for one certificate and opens it again through the token that holds the private key.
 * The certificate's key algorithm picks the path both ways: SM2 data is one public-key ciphertext
 * handed whole to the token, RSA data is a CMS message. To open the latter, the message is written
 * again as DER and walked for the recipient that names the certificate; the token decrypts that
 * recipient's content key and the content is decrypted here. The walk gives out pointers into the
 * DER buffer instead of copies, so the buffer has to outlive the elements taken from it.
 */
#include "platform/catoken/envelope.h"

#include "core/log4me.h"
#include "platform/catoken/certinfo.h"
#include "platform/catoken/ossl_p.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstring>

namespace corvane::catoken {

namespace {

// One DER element: its tag, class and body, and where the whole element lies.
struct Tlv {
  int tag = 0;
  int cls = 0;
  bool constructed = false;
  const unsigned char* body = nullptr;
  long length = 0;
  // Points at the tag byte, while body points past the header. For the bytes 30 03 02 01 05, tag
  // is 16, length 3 and size 5.
  const unsigned char* start = nullptr;
  long size = 0;

  bool is(int wantedClass, int wantedTag) const { return cls == wantedClass && tag == wantedTag; }
  // DER makes a SEQUENCE constructed, so a primitive one is malformed and turned away.
  bool isSequence() const { return is(V_ASN1_UNIVERSAL, V_ASN1_SEQUENCE) && constructed; }
};

// Walks the elements of one DER body in order. Only definite lengths (the envelope is
// re-encoded as DER before it is walked).
class DerWalk {
public:
  // Borrows the bytes: the buffer must stay alive and unchanged as long as the walk and the
  // elements it gives out.
  DerWalk(const unsigned char* begin, long size) : p_(begin), end_(begin + size) {}
  explicit DerWalk(const Tlv& outer) : DerWalk(outer.body, outer.length) {}

  // Gives false at the end and on malformed input alike, and leaves out as it was, so callers must
  // test the result before using the element.
  bool next(Tlv& out)
  {
    if (p_ >= end_)
      return false;
    const unsigned char* start = p_;
    long length = 0;
    int tag = 0, cls = 0;
    // Moves p_ past the header and reports an error when the length runs beyond end_, so an
    // accepted body lies inside the buffer.
    const int r = ASN1_get_object(&p_, &length, &tag, &cls, end_ - p_);
    // 0x80 reports a bad header, 0x01 an indefinite length. Jumping to the end makes later calls
    // return false as well.
    if ((r & 0x80) || (r & 0x01)) {
      ERR_clear_error();
      p_ = end_;
      return false;
    }
    // With p_ now at the body, p_ - start is the header size: 2 for 30 03, so size becomes 2 + 3 =
    // 5.
    out = Tlv{tag, cls, (r & V_ASN1_CONSTRUCTED) != 0, p_, length, start, (p_ - start) + length};
    p_ += length;
    return true;
  }

private:
  const unsigned char* p_;
  const unsigned char* end_;
};

struct CmsFree {
  void operator()(CMS_ContentInfo* p) const { CMS_ContentInfo_free(p); }
};
struct AlgorFree {
  void operator()(X509_ALGOR* p) const { X509_ALGOR_free(p); }
};
struct NameFree {
  void operator()(X509_NAME* p) const { X509_NAME_free(p); }
};
struct IntegerFree {
  void operator()(ASN1_INTEGER* p) const { ASN1_INTEGER_free(p); }
};
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
};

// True when a key-transport recipient identifier names `cert`.
bool NamesCertificate(const Tlv& rid, X509* cert)
{
  if (rid.isSequence()) { // issuerAndSerialNumber
    DerWalk walk(rid);
    Tlv name, serial;
    if (!walk.next(name) || !walk.next(serial))
      return false;
    // The d2i functions parse from the tag on, hence start and size instead of body and length.
    const unsigned char* p = name.start;
    std::unique_ptr<X509_NAME, NameFree> issuer(d2i_X509_NAME(nullptr, &p, name.size));
    p = serial.start;
    std::unique_ptr<ASN1_INTEGER, IntegerFree> number(d2i_ASN1_INTEGER(nullptr, &p, serial.size));
    // A failed parse leaves entries in OpenSSL's per-thread error queue, which a later caller
    // could take for its own.
    ERR_clear_error();
    return issuer && number && X509_NAME_cmp(issuer.get(), X509_get_issuer_name(cert)) == 0 &&
           ASN1_INTEGER_cmp(number.get(), X509_get0_serialNumber(cert)) == 0;
  }
  if (rid.is(V_ASN1_CONTEXT_SPECIFIC, 0) && !rid.constructed) { // subjectKeyIdentifier
    // Null when the certificate has no such extension; the recipient then does not match. The
    // lengths are compared first so that memcmp stays within both buffers.
    const ASN1_OCTET_STRING* ski = X509_get0_subject_key_id(cert);
    return ski && ASN1_STRING_length(ski) == rid.length &&
           std::memcmp(ASN1_STRING_get0_data(ski), rid.body, static_cast<std::size_t>(rid.length)) == 0;
  }
  return false;
}

// The two Bytes are copies, but contentAlgorithm still points into the DER given to FindParts,
// which must stay alive until DecryptContent has run.
struct EnvelopeParts {
  Bytes encryptedKey;
  Tlv contentAlgorithm;
  Bytes encryptedContent;
};

// The parts of an EnvelopedData (DER) that `cert`'s recipient needs.
std::optional<EnvelopeParts> FindParts(const Bytes& der, X509* cert)
{
  DerWalk top(der.data(), static_cast<long>(der.size()));
  Tlv contentInfo, type, explicitContent, envelopedData, field;
  if (!top.next(contentInfo) || !contentInfo.isSequence())
    return std::nullopt;
  DerWalk info(contentInfo);
  if (!info.next(type) || !info.next(explicitContent) || !explicitContent.is(V_ASN1_CONTEXT_SPECIFIC, 0))
    return std::nullopt;
  DerWalk wrapped(explicitContent);
  if (!wrapped.next(envelopedData) || !envelopedData.isSequence())
    return std::nullopt;
  DerWalk body(envelopedData);
  if (!body.next(field) || !body.next(field)) // version, then originatorInfo or recipients
    return std::nullopt;
  // originatorInfo is optional and tagged [0]; when it is there, one more step reaches the SET of
  // recipients.
  if (field.is(V_ASN1_CONTEXT_SPECIFIC, 0) && !body.next(field))
    return std::nullopt;
  if (!field.is(V_ASN1_UNIVERSAL, V_ASN1_SET))
    return std::nullopt;
  const Tlv recipients = field;
  Tlv eci;
  if (!body.next(eci) || !eci.isSequence())
    return std::nullopt;

  EnvelopeParts parts;
  bool found = false;
  DerWalk each(recipients);
  Tlv recipient;
  // The first key-transport recipient that names the certificate wins. Incomplete ones and those
  // for others are skipped, so an envelope made for several certificates still opens.
  while (!found && each.next(recipient)) {
    if (!recipient.isSequence()) // key agreement, KEK, password and other recipients
      continue;
    DerWalk ktri(recipient);
    Tlv version, rid, algorithm, key;
    if (!ktri.next(version) || !ktri.next(rid) || !ktri.next(algorithm) || !ktri.next(key))
      continue;
    if (!key.is(V_ASN1_UNIVERSAL, V_ASN1_OCTET_STRING) || !NamesCertificate(rid, cert))
      continue;
    parts.encryptedKey.assign(key.body, key.body + key.length);
    found = true;
  }
  if (!found)
    return std::nullopt;

  DerWalk content(eci);
  Tlv contentType, encrypted;
  if (!content.next(contentType) || !content.next(parts.contentAlgorithm) ||
      !parts.contentAlgorithm.isSequence() || !content.next(encrypted) ||
      !encrypted.is(V_ASN1_CONTEXT_SPECIFIC, 0))
    return std::nullopt;
  // The content is either one primitive string or a constructed one cut into octet strings. Pieces
  // of 16 and 8 bytes are joined to 24 before decryption.
  if (!encrypted.constructed) {
    parts.encryptedContent.assign(encrypted.body, encrypted.body + encrypted.length);
  } else {
    DerWalk pieces(encrypted);
    Tlv piece;
    while (pieces.next(piece))
      parts.encryptedContent.insert(parts.encryptedContent.end(), piece.body, piece.body + piece.length);
  }
  return parts;
}

// The content decrypted with the content key under the algorithm identifier (its IV).
std::optional<Bytes> DecryptContent(const Tlv& algorithm, const Bytes& key, const Bytes& encrypted)
{
  const unsigned char* p = algorithm.start;
  std::unique_ptr<X509_ALGOR, AlgorFree> algor(d2i_X509_ALGOR(nullptr, &p, algorithm.size));
  const EVP_CIPHER* cipher = algor ? EVP_get_cipherbyobj(algor->algorithm) : nullptr;
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  // The cipher is set first without a key, because the IV and the key length can only be applied
  // to a context that knows its cipher. The key follows last, with a null IV so that the one just
  // read stays.
  bool ok = cipher && ctx && EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_asn1_to_param(ctx.get(), algor->parameter) > 0;
  // Only ciphers with a variable key length accept another size; a 16-byte key for des-ede3-cbc,
  // which needs 24, fails here.
  if (ok && EVP_CIPHER_CTX_get_key_length(ctx.get()) != static_cast<int>(key.size()))
    ok = EVP_CIPHER_CTX_set_key_length(ctx.get(), static_cast<int>(key.size())) == 1;
  ok = ok && EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nullptr) == 1;
  // One block more than the input, the room EVP_DecryptUpdate may need.
  Bytes plain(encrypted.size() + static_cast<std::size_t>(EVP_MAX_BLOCK_LENGTH));
  int written = 0, last = 0;
  ok = ok && EVP_DecryptUpdate(ctx.get(), plain.data(), &written, encrypted.data(),
                               static_cast<int>(encrypted.size())) == 1;
  // Checks and strips the padding. 13 bytes of content in 8-byte blocks come in as 16: Update
  // writes 8, Final 5, and plain is cut to 13.
  ok = ok && EVP_DecryptFinal_ex(ctx.get(), plain.data() + written, &last) == 1;
  ERR_clear_error();
  if (!ok) {
    // Part of the content may already stand decrypted in the buffer.
    WipeBytes(plain);
    return std::nullopt;
  }
  plain.resize(static_cast<std::size_t>(written + last));
  return plain;
}

std::optional<Bytes> OpenCms(Token& token, const std::string& container, CertUsage usage, X509* cert,
                             const Bytes& envelope)
{
  // Read as CMS (any BER), then written again as DER for the walk.
  const unsigned char* p = envelope.data();
  std::unique_ptr<CMS_ContentInfo, CmsFree> cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(envelope.size())));
  // d2i leaves p behind the last byte it read, so bytes following the message make the envelope
  // invalid.
  if (!cms || p != envelope.data() + envelope.size() || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_enveloped) {
    ERR_clear_error();
    LogInfo("catoken: the envelope is not CMS enveloped data");
    return std::nullopt;
  }
  unsigned char* out = nullptr;
  const int length = i2d_CMS_ContentInfo(cms.get(), &out);
  if (length <= 0) {
    ERR_clear_error();
    return std::nullopt;
  }
  // Has to stay in scope until DecryptContent returns, since parts->contentAlgorithm points into
  // it.
  const Bytes der(out, out + length);
  OPENSSL_free(out);
  std::optional<EnvelopeParts> parts = FindParts(der, cert);
  if (!parts) {
    LogInfo("catoken: the envelope names no recipient of this certificate");
    return std::nullopt;
  }
  std::optional<Bytes> key = token.decrypt(container, usage, parts->encryptedKey);
  if (!key)
    return std::nullopt;
  std::optional<Bytes> plain = DecryptContent(parts->contentAlgorithm, *key, parts->encryptedContent);
  // Wiped before the result is looked at, so the content key is cleared whether or not decryption
  // worked.
  WipeBytes(*key);
  if (!plain)
    LogInfo("catoken: the envelope's content cannot be decrypted");
  return plain;
}

} // namespace

// PEM is recognised by its BEGIN marker and encoded again; Base64 is returned as the decoded bytes
// once IsCertificate accepts them. Both give DER, so callers need not know which form came in.
std::optional<Bytes> CertificateFromText(std::string_view text)
{
  const Bytes raw(text.begin(), text.end());
  if (text.find("-----BEGIN") != std::string_view::npos) {
    X509Ptr cert = ParseCertificate(raw);
    if (!cert)
      return std::nullopt;
    unsigned char* der = nullptr;
    const int length = i2d_X509(cert.get(), &der);
    if (length <= 0)
      return std::nullopt;
    Bytes out(der, der + length);
    OPENSSL_free(der);
    return out;
  }
  std::optional<Bytes> der = FromBase64(text);
  if (!der || der->empty() || !IsCertificate(*der))
    return std::nullopt;
  return der;
}

std::optional<Bytes> SealEnvelope(const Bytes& certDer, const Bytes& plain)
{
  X509Ptr cert = ParseCertificate(certDer);
  if (!cert)
    return std::nullopt;
  // Borrowed from cert: not freed here, and valid only while cert lives.
  EVP_PKEY* key = X509_get0_pubkey(cert.get());
  switch (AlgorithmOfKey(key)) {
  case KeyAlgorithm::Sm2:
    return EncryptForKey(key, plain);
  case KeyAlgorithm::Rsa: {
    // BIO_new_mem_buf refuses a null buffer, and data() of an empty vector may be null. The dummy
    // byte lets empty content be sealed, with length 0.
    static const unsigned char kNothing = 0;
    std::unique_ptr<BIO, void (*)(BIO*)> in(
        BIO_new_mem_buf(plain.empty() ? &kNothing : plain.data(), static_cast<int>(plain.size())), BIO_free_all);
    // The stack takes no reference of its own, so sk_X509_free releases the stack alone and cert
    // keeps ownership.
    STACK_OF(X509)* recipients = sk_X509_new_null();
    if (!in || !recipients || sk_X509_push(recipients, cert.get()) <= 0) {
      sk_X509_free(recipients);
      return std::nullopt;
    }
    // CMS_BINARY keeps the bytes as given; without it OpenSSL would turn line ends into CRLF, as
    // for text.
    std::unique_ptr<CMS_ContentInfo, CmsFree> cms(CMS_encrypt(recipients, in.get(), EVP_des_ede3_cbc(), CMS_BINARY));
    sk_X509_free(recipients);
    unsigned char* out = nullptr;
    const int length = cms ? i2d_CMS_ContentInfo(cms.get(), &out) : 0;
    ERR_clear_error();
    if (length <= 0)
      return std::nullopt;
    Bytes envelope(out, out + length);
    OPENSSL_free(out);
    return envelope;
  }
  case KeyAlgorithm::Other:
    break;
  }
  return std::nullopt;
}

// The form is chosen by the certificate's key, not by looking at the envelope, so certDer must be
// the certificate it was sealed for. An empty envelope is refused before the token is asked.
std::optional<Bytes> OpenEnvelope(Token& token, const std::string& container, CertUsage usage,
                                  const Bytes& certDer, const Bytes& envelope)
{
  X509Ptr cert = ParseCertificate(certDer);
  if (!cert || envelope.empty())
    return std::nullopt;
  switch (AlgorithmOfKey(X509_get0_pubkey(cert.get()))) {
  case KeyAlgorithm::Sm2:
    return token.decrypt(container, usage, envelope);
  case KeyAlgorithm::Rsa:
    return OpenCms(token, container, usage, cert.get(), envelope);
  case KeyAlgorithm::Other:
    break;
  }
  return std::nullopt;
}

} // namespace corvane::catoken
