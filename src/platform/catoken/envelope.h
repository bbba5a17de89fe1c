#pragma once
// Envelopes: data made readable only with the private key of one certificate, in the form
// that follows the certificate's key:
//   RSA  CMS EnvelopedData (RFC 5652), DER: one key-transport recipient named by issuer and
//        serial number, rsaEncryption (PKCS#1 v1.5), the content in des-ede3-cbc; what
//        `openssl cms -decrypt -inform DER` opens
//   SM2  SM2 public-key encryption as OpenSSL 3 writes it (ASN.1 C1 C3 C2, SM3); what
//        `openssl pkeyutl -decrypt` opens (CMS holds no SM2 recipient in OpenSSL)
// Opening goes through the token (Token::decrypt): for CMS only the recipient's content key
// is decrypted by the token (C_Decrypt with CKM_RSA_PKCS on PKCS#11), OpenSSL decrypts the
// content with it.

#include "platform/catoken/catoken.h"

#include <optional>
#include <string_view>

namespace corvane::catoken {

// A certificate handed in as text: Base64 DER with any blanks and line breaks in it, or PEM.
// nullopt for anything else.
std::optional<Bytes> CertificateFromText(std::string_view text);

// The envelope of `plain` for the certificate `certDer`; nullopt when the certificate is
// neither RSA nor SM2 or the envelope cannot be made.
std::optional<Bytes> SealEnvelope(const Bytes& certDer, const Bytes& plain);

// Opens an envelope made for `certDer` with the key of the token's (container, usage), which
// is that certificate's. nullopt when the envelope is damaged, names another recipient, or
// the token refuses (logged out, no key, no mechanism). The caller wipes the result.
std::optional<Bytes> OpenEnvelope(Token& token, const std::string& container, CertUsage usage,
                                  const Bytes& certDer, const Bytes& envelope);

} // namespace corvane::catoken
