#pragma once
// OpenSSL 3 helpers shared by the tokens and the controls (not part of the interface).

#include "platform/catoken/catoken.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <optional>
#include <string>

namespace corvane::catoken {

struct X509Free {
  void operator()(X509* p) const { X509_free(p); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

// One whole certificate from DER (or PEM); nullptr otherwise.
X509Ptr ParseCertificate(const Bytes& data);
// The algorithm of a key (SM2 for an EC key on the SM2 curve).
KeyAlgorithm AlgorithmOfKey(const EVP_PKEY* key, const X509* cert = nullptr);
// The first common name of a name, UTF-8.
std::string NameCommonName(const X509_NAME* name);

// An unencrypted private key from PKCS#8 DER or PEM (also traditional PEM); nullptr otherwise.
PkeyPtr ParsePrivateKey(const Bytes& data);
// The key as PKCS#8 DER encrypted under `pin` (PBES2, PBKDF2-HMAC-SHA256, AES-256-CBC).
std::optional<Bytes> EncryptPrivateKey(EVP_PKEY* key, const std::string& pin);
// The key from encrypted PKCS#8 DER; nullptr for a wrong PIN or damaged data.
PkeyPtr DecryptPrivateKey(const Bytes& der, const std::string& pin);
// True when the certificate's public key is `key`'s.
bool KeyMatchesCertificate(EVP_PKEY* key, X509* cert);

// The key operations of the token interface (catoken.h, Token::sign and Token::decrypt).
std::optional<Bytes> SignWithKey(EVP_PKEY* key, const Bytes& data);
std::optional<Bytes> SignStreamWithKey(EVP_PKEY* key, const DataReader& read);
// The piece size in which data to sign or envelope is read.
inline constexpr std::size_t kReadChunk = 64 * 1024;
std::optional<Bytes> DecryptWithKey(EVP_PKEY* key, const Bytes& ciphertext);
// Encryption for a public key: RSA PKCS#1 v1.5; SM2 as OpenSSL 3 writes it (ASN.1 C1C3C2).
std::optional<Bytes> EncryptForKey(EVP_PKEY* key, const Bytes& plaintext);

// Wipes a byte buffer before it goes.
void WipeBytes(Bytes& bytes);

} // namespace corvane::catoken
