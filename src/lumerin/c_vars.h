#pragma once
// The encryption server's module-level state, shared by every TSeltane of the process and
// kept until the library is unloaded: the project temp folder, the agency's and the server's
// certificates, and the certificate record of the supplier's key for the running package.
// Calls come on one thread (the objects refuse others), so the state needs no lock.

#include <string>

namespace corvane::lumerin {

// The certificate record. The pipeline reads exchCert (the supplier's encryption
// certificate), signCert (the supplier's certificate for keypublic.cer) and uuid (its
// identifier); EncFile clears it at the start of every package.
struct TCACert {
  std::string exchCert, signCert, uuid, pin, DN, CN, S, L, O, OU, E, MSG, containerName;
  // Every field emptied, the PIN wiped.
  void clear();
};

struct ModuleVars {
  std::string ProjectTempPath;
  std::string DLJG_CERT;
  std::string SERVER_CERT;
  TCACert CACert;
};

ModuleVars& c_Vars();

} // namespace corvane::lumerin
