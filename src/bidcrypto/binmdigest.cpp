/*
 * Creates an empty MDIGEST document or binds an existing one, read from a plain file or from the
 * text ReadEncryptedXml returns.
 */
#include "bidcrypto/binmdigest.h"

#include "bidcrypto/manifestfile.h"

namespace corvane::bidcrypto {

XMLMDIGEST NewMDIGEST() { return model::NewDocument<XMLMDIGEST>(); }

XMLMDIGEST LoadMDIGEST(const std::filesystem::path& file) { return model::LoadRoot<XMLMDIGEST>(file); }

XMLMDIGEST LoadMDIGEST(const std::filesystem::path& encFile, const Key& manifestKey)
{
  return model::ParseRoot<XMLMDIGEST>(ReadEncryptedXml(encFile, manifestKey));
}

} // namespace corvane::bidcrypto
