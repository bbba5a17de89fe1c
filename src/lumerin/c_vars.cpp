/*
 * Holds the single process-wide state behind c_Vars(), built on the first call, and empties the
 * certificate record.
 */
#include "lumerin/c_vars.h"

#include "core/certlist.h"

namespace corvane::lumerin {

void TCACert::clear() {
  WipeSecret(pin);
  for (std::string* field : {&exchCert, &signCert, &uuid, &pin, &DN, &CN, &S, &L, &O, &OU, &E, &MSG, &containerName})
    field->clear();
}

ModuleVars& c_Vars() {
  static ModuleVars vars;
  return vars;
}

} // namespace corvane::lumerin
