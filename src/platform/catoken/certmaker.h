#pragma once
// Making keys and certificates for software tokens: a small CA of our own for the sample
// token (catoken-make) and the tests. Not used by the suite's running programs.

#include "platform/catoken/catoken.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::catoken {

// A new key pair, as unencrypted PKCS#8 DER: RSA 2048 bits, or SM2. Throws TokenError.
Bytes GenerateKey(KeyAlgorithm algorithm);

struct CertRequest {
  std::string subjectDn;   // Windows order, "CN=…,O=…,L=…,S=…,C=CN" (S = state); UTF-8
  std::string serialHex;   // empty: 16 random bytes
  int days = 3650;
  bool ca = false;         // basic constraints CA:TRUE, key usage keyCertSign and cRLSign
  std::optional<CertUsage> usage; // key usage: digitalSignature+nonRepudiation, or
                                  // keyEncipherment+dataEncipherment(+keyAgreement)
  std::vector<std::pair<std::string, std::string>> textExtensions; // OID, UTF8String value
};

// A certificate (DER) for the public key of `subjectKey`, signed by `issuerKey` under
// `issuerCert` (both empty: self-signed). RSA signs with SHA-256, SM2 with SM3 and the
// identifier "1234567812345678". Throws TokenError.
Bytes IssueCertificate(const CertRequest& request, const Bytes& subjectKey,
                       const Bytes& issuerCert = {}, const Bytes& issuerKey = {});

// DER as PEM ("CERTIFICATE" or "PRIVATE KEY").
std::string ToPem(const Bytes& der, const std::string& type);

} // namespace corvane::catoken
