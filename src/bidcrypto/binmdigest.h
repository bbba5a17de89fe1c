#pragma once
// The digest of an encrypted bid package, root MDIGEST: the MD5 of the whole bid file with
// the project's and supplier's numbers, the time of writing and the client version. Bound as
// bidinfos.h tells; values set in this order.

#include "model/xmlbind.h"

#include <filesystem>

#include "bidcrypto/bidencdec.h"

namespace corvane::bidcrypto {

class XMLMDIGEST : public model::Node {
  CORVANE_ELEMENT(XMLMDIGEST, "MDIGEST")
  CORVANE_TEXT(XMBH)          // the project's number
  CORVANE_TEXT(GYSBH)         // the supplier's number
  CORVANE_TEXT(MD5VALUE)      // MD5 of the whole bid file, 32 upper-case digits
  CORVANE_TEXT(MD5BIN)        // declared, never written
  CORVANE_TEXT(DATATIMESTAMP) // local time of writing, "yyyymmddhhnnss"
  CORVANE_TEXT(KHDVERSION)    // the client's version, as given
};

XMLMDIGEST NewMDIGEST();
XMLMDIGEST LoadMDIGEST(const std::filesystem::path& file);
XMLMDIGEST LoadMDIGEST(const std::filesystem::path& encFile, const Key& manifestKey);

} // namespace corvane::bidcrypto
