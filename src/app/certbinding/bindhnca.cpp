// The HNCA check (kind 1): the key's SM2 encryption certificate under HNCA's issuer is
// selected, its organisation compared with the supplier's name, and a trial envelope made for
// it shows that the certificate can be used.

#include "app/certbinding/certbinding_p.h"

#include <exception>

namespace corvane::binding {

namespace {

BindingOutcome Check1(Check& check, catoken::THncaCtrl& control)
{
  BindingRequest& request = check.request;
  // 2.
  const int selected = control.SetCertEx("EC", "", "", "", BindingText::kHncaIssuer, "", "SM2");
  if (selected != 0) {
    check.log("hnca: SetCertEx " + std::to_string(selected) + ": " + control.GetErrorMessage());
    check.box(BindingText::kHncaNoCertificate, PromptIcon::Error);
    return BindingOutcome::CloseWindow;
  }
  // 3.
  request.certcode = control.GetCertInfo(2, "");
  request.session.CaCertId = request.certcode;
  // 4.
  const std::string organisation = catoken::GetDNValue(TrimBlanks(control.GetCertInfo(0, "")), "O=");
  if (organisation.empty()) {
    check.box(BindingText::kHncaNoOrganisation, PromptIcon::Error);
    return BindingOutcome::CloseWindow;
  }
  // 5. This kind does not compare GysKeyid.
  const std::string gysmc = request.project.GYSMC();
  if (!gysmc.empty() && TrimBlanks(organisation) != TrimBlanks(gysmc)) {
    check.plain(BindingText::kHncaOrganisationMismatch);
    return BindingOutcome::CloseWindow;
  }
  // 6.
  if (control.SM2EncryptEnvelop(BindingText::kHncaTrialText, control.GetCertInfo(8, "")).empty()) {
    check.plain(BindingText::kHncaUnusable);
    return BindingOutcome::CloseWindow;
  }
  return BindingOutcome::Passed;
}

} // namespace

BindingOutcome BindHnca(Check& check)
{
  // 1.
  std::unique_ptr<catoken::THncaCtrl> control;
  try {
    control = check.services.makeHncaCtrl ? check.services.makeHncaCtrl() : catoken::CreateHncaCtrl(check.backend());
  } catch (const std::exception& e) {
    check.log(std::string("hnca: the control cannot be created: ") + e.what());
  } catch (...) {
    check.log("hnca: the control cannot be created");
  }
  if (!control) {
    check.box(BindingText::kHncaNoControl, PromptIcon::Error);
    return BindingOutcome::CloseWindow;
  }
  // 7. The control goes with this function, whatever happened.
  try {
    return Check1(check, *control);
  } catch (const std::exception& e) {
    check.log(std::string("hnca: ") + e.what());
  } catch (...) {
    check.log("hnca: an unexpected error");
  }
  check.box(BindingText::kHncaRaised);
  return BindingOutcome::CloseWindow;
}

} // namespace corvane::binding
