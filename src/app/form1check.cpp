/*
 * Joins the window's bid data check to the one in generate: the member call forwards to the
 * plugged-in function, and CheckBidData gathers the session's XML, folder and memory table for it,
 * throwing std::logic_error for a missing piece.
 */
#include "app/form1check.h"

#include "app/form1.h"
#include "core/maindm.h"
#include "generate/bidcheck.h"

#include <stdexcept>

namespace corvane {

bool TForm1::checkBidData(const std::string& AjyDidid, const std::string& AjyBID, int AjyBZ)
{
  if (!services_.checkBidData)
    throw std::logic_error("the bid data check is not plugged in");
  return services_.checkBidData(*this, AjyDidid, AjyBID, AjyBZ);
}

bool CheckBidData(TForm1& form, office::LibreOffice* engine, const std::string& dirId, const std::string& pkgId,
                  int mode)
{
  if (form.mainDM == nullptr)
    throw std::logic_error("the data module is not made");
  ProjectSession& session = form.session();
  if (!session.CurProject)
    throw std::logic_error("no project is open");
  // The check reads a copy: the live binding would add the elements it is asked for.
  const std::string xml = session.CurProject.Xml();
  // Lent by address to the check below, so it has to live until that returns.
  generate::OfficeCheckWorkbooks workbooks(engine, form.services().prompts);
  return generate::checkBidData(xml, session.ProjectDir, form.mainDM->jyMemTable, &workbooks, dirId, pkgId, mode);
}

} // namespace corvane
