// The BJCA check (kind 5) and the SXCA check (kind 9, BJCA's routines and then an issuer
// test): the supplier chooses a certificate of the key and logs in; its holder name and id
// part are compared with the project; the container name and the PIN are kept for the export.

#include "app/certbinding/certbinding_p.h"
#include "core/certlist.h"

#include <algorithm>
#include <exception>

namespace corvane::binding {

namespace {

// More tries than this left after a wrong PIN bring the dialog back once.
constexpr int kRetryAboveTries = 4;

std::string LowerAscii(std::string text)
{
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return text;
}

class ControlFromServices {
public:
  explicit ControlFromServices(const Check& check) : check_(check) {}
  std::unique_ptr<catoken::XTXAppCOM> operator()() const
  {
    if (check_.services.makeXtxControl)
      return check_.services.makeXtxControl();
    return catoken::CreateXTXAppCOM(check_.backend());
  }

private:
  const Check& check_;
};

BindingOutcome Login(Check& check, bool sxca)
{
  BindingRequest& request = check.request;
  ProjectSession& session = request.session;
  catoken::TBJCAApp app;
  app.makeControl = ControlFromServices(check);

  // 1. The routine has shown its own message.
  catoken::InitXTXApp(app, request.prompts);
  if (!app.ok)
    return BindingOutcome::CloseWindow;

  // 2. One more attempt after a wrong PIN that leaves more than 4 tries.
  struct DialogPort : catoken::CertDialog {
    explicit DialogPort(const Check& c) : check(c) {}
    catoken::CertDialogAnswer choose(const std::string& list) override { return check.choose(list); }
    const Check& check;
  } dialog(check);
  bool loggedIn = catoken::BJCAChooseAndLogin(app, request.prompts, dialog);
  if (!loggedIn && app.failedPin && app.tries > kRetryAboveTries)
    loggedIn = catoken::BJCAChooseAndLogin(app, request.prompts, dialog);
  if (!loggedIn)
    return BindingOutcome::CloseWindow;

  // 3. - 5.
  const std::string certificate = catoken::BJCAExportCert(app, app.containerName, 0);
  const std::string holderName = catoken::BJCAGetCertInfo(app, certificate, 17);
  session.BjcaCertId = app.idPart;
  request.certcode = app.idPart;
  if (!AcceptCertificate(holderName, request.certcode, request.project.GYSMC(), request.project.GysKeyid())) {
    check.plain(BindingText::kIdMismatchHead + request.certcode + BindingText::kIdMismatchTail);
    return BindingOutcome::CloseWindow;
  }

  // 6.
  session.BjcaContainerName = app.containerName;
  WipeSecret(session.BjcaPin);
  session.BjcaPin = app.pin;
  if (sxca) {
    const std::string again = catoken::BJCAExportCert(app, app.containerName, 0);
    const std::string issuer = LowerAscii(catoken::BJCAGetCertInfo(app, again, 34));
    bool known = false;
    for (const char* word : {"shanxi", "山西", "bjca"})
      known = known || issuer.find(word) != std::string::npos;
    if (!known) {
      check.log("sxca: the certificate's issuer is " + issuer);
      check.plain(BindingText::kSxcaWrongIssuer);
      return BindingOutcome::CloseWindow;
    }
  }
  catoken::FreeXTXApp(app);
  return BindingOutcome::Passed;
}

} // namespace

BindingOutcome BindBjca(Check& check, bool sxca)
{
  const char* kind = sxca ? "sxca: " : "bjca: ";
  BindingOutcome outcome = BindingOutcome::CloseWindow;
  try {
    outcome = Login(check, sxca);
  } catch (const std::exception& e) {
    check.log(kind + std::string(e.what()));
    check.box(BindingText::kLoginFailed);
  } catch (...) {
    check.log(kind + std::string("an unexpected error"));
    check.box(BindingText::kLoginFailed);
  }
  if (outcome != BindingOutcome::Passed) {
    // Nothing of a refused certificate stays for the export.
    WipeSecret(check.request.session.BjcaPin);
    check.request.session.BjcaContainerName.clear();
  }
  return outcome;
}

} // namespace corvane::binding
