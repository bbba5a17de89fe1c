/*
 * Loads the project tree through LoadRoot, letting its exceptions reach the caller.
 */
#include "model/project.h"

namespace corvane::model {

XMLPROJECT LoadPROJECT(const std::filesystem::path& file)
{
  return LoadRoot<XMLPROJECT>(file);
}

} // namespace corvane::model
