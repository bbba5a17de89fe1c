#include "platform/catoken/certinfo.h"

namespace corvane::catoken {

// Placeholder bodies.
bool IsCertificate(const Bytes&) { return false; }
KeyAlgorithm CertificateAlgorithm(const Bytes&) { return KeyAlgorithm::Other; }
std::optional<CertUsage> UsageFromKeyUsage(const Bytes&) { return std::nullopt; }
std::string SubjectDn(const Bytes&) { return {}; }
std::string IssuerDn(const Bytes&) { return {}; }
std::string SubjectCn(const Bytes&) { return {}; }
std::string SerialHex(const Bytes&) { return {}; }
std::string ExtensionText(const Bytes&, std::string_view) { return {}; }
std::string ToBase64(const Bytes&) { return {}; }
std::optional<Bytes> FromBase64(std::string_view) { return std::nullopt; }

} // namespace corvane::catoken
