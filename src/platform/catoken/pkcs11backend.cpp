// Placeholder until the PKCS#11 back-end is built: the back-end is absent.
#include "platform/catoken/catoken.h"

namespace corvane::catoken {

std::unique_ptr<TokenBackend> OpenPkcs11Backend(const Pkcs11Options&) { return nullptr; }

} // namespace corvane::catoken
