#pragma once
// Reading X.509 certificates (DER) the way the certificate authorities' controls report them.
// Every function here is total: a certificate that cannot be parsed gives the empty or
// "unknown" answer, never an exception.

#include "platform/catoken/catoken.h"

#include <optional>
#include <string>
#include <string_view>

namespace corvane::catoken {

// True when `der` is one whole X.509 certificate.
bool IsCertificate(const Bytes& der);

// The algorithm of the certificate's public key (an EC key on the SM2 curve is Sm2).
KeyAlgorithm CertificateAlgorithm(const Bytes& der);

// The usage the key-usage extension gives: Encryption when it allows keyEncipherment,
// dataEncipherment or keyAgreement and neither digitalSignature nor nonRepudiation;
// Signing when it allows digitalSignature or nonRepudiation; nullopt without the extension
// or with none of these bits.
std::optional<CertUsage> UsageFromKeyUsage(const Bytes& der);

// A distinguished name as Windows writes it: the most specific part first, "KEY=value"
// joined by ",", the keys CN, OU, O, L, S (state), C, E (e-mail), SERIALNUMBER, SN
// (surname), G, T and others by their OpenSSL short name (or dotted number); values as UTF-8 text, nothing
// escaped (Chinese stays readable). "" for an unparsable certificate.
std::string SubjectDn(const Bytes& der);
std::string IssuerDn(const Bytes& der);

// The subject's first common name ("" when there is none).
std::string SubjectCn(const Bytes& der);

// The serial number in upper-case hexadecimal digits, without leading zero bytes ("" when
// unparsable).
std::string SerialHex(const Bytes& der);

// The text of the extension `oid` (dotted): an ASN.1 string inside the extension (UTF8,
// Printable, IA5, BMP...) as UTF-8; otherwise the extension's bytes when they are printable
// ASCII; "" when absent or neither.
std::string ExtensionText(const Bytes& der, std::string_view oid);

// Base64 without line breaks, and back (nullopt for text that is not Base64; blanks and
// line breaks in it are skipped).
std::string ToBase64(const Bytes& data);
std::optional<Bytes> FromBase64(std::string_view text);

} // namespace corvane::catoken
