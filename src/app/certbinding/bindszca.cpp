// The SZCA check (kind 4): the keys' signing certificates are listed, the supplier chooses one
// in the certificate dialog and types the key's PIN; the chosen key's serial number must be the
// one the tender is bound to, and the key must accept the PIN. The key's name, serial number and
// PIN are kept for the export.
//
// The one failure that leaves the program running: no usable certificate on any key.

#include "app/certbinding/certbinding_p.h"
#include "core/certlist.h"

#include <algorithm>
#include <exception>

namespace corvane::binding {

namespace {

// Brings serial numbers to one form for comparing: blanks trimmed, then only a to z raised, so
// bytes outside ASCII stay as they are and the locale plays no part.
std::string UpperTrim(std::string_view text)
{
  std::string out = TrimBlanks(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  return out;
}

// The signing certificates of the keys: "name||serial&&&" each.
std::string UsableCertificates(Check& check, catoken::SzcaUKeyEngine& engine, int count)
{
  std::string list;
  for (int index = 0; index < count; ++index) {
    // A key that cannot be fetched is skipped, so one bad index does not hide the certificates of
    // the other keys.
    const std::shared_ptr<catoken::SzcaUKey> key = engine.GetUKey(index);
    if (!key)
      continue;
    check.log("SZCA:GetUKey ");
    const std::string serial = key->GetSerialNumber();
    const int certificates = key->GetCertificateCount();
    check.log("SZCA: SN= " + serial + "  Certificate Count=" + std::to_string(certificates));
    for (int c = 0; c < certificates; ++c) {
      const std::string data = key->GetCertificateData(c);
      check.log("SZCA: GetCertificateData ");
      std::unique_ptr<catoken::SzcaX509Reader> reader =
          check.services.makeSzcaReader ? check.services.makeSzcaReader() : catoken::CreateSzcaX509Reader();
      check.log("SZCA: SZCA_CRYPTO.X509Reader ");
      if (!reader)
        continue;
      check.log("SZCA: QueryInterface ");
      if (!reader->Decode(data))
        continue;
      check.log("SZCA: Decode ");
      const int usage = reader->GetUsage();
      check.log("SZCA: GetUsage =" + std::to_string(usage));
      // Only a certificate whose usage reads 2 is offered; one that fails to decode was already
      // passed over above.
      if (usage != 2)
        continue;
      const std::string name = reader->GetName(0);
      // The serial is the key's, not the certificate's: a key "5A01" with usable certificates A
      // and B gives "A||5A01&&&B||5A01&&&". The choice therefore identifies a key, and Steps can
      // find it again by serial.
      list += name + "||" + serial + "&&&";
      check.log("SZCA: caName =" + name);
    }
  }
  return list;
}

BindingOutcome Steps(Check& check, catoken::SzcaUKeyEngine& engine)
{
  BindingRequest& request = check.request;
  ProjectSession& session = request.session;
  const std::string gysKeyid = request.project.GysKeyid();

  // 2.
  check.log("SZCA:Create Ole Acc");
  // Cleared first because an empty certcode at the end of this function is the sign that no
  // certificate was accepted.
  request.certcode.clear();
  // A project without a GysKeyid is bound to no key, so the check passes before any key is counted
  // or PIN asked for; certcode and the kept PIN stay empty.
  if (gysKeyid.empty())
    return BindingOutcome::Passed;

  // 3.
  int count = engine.GetUKeyCount();
  if (count < 0) {
    check.plain(BindingText::kSzcaCountFailed);
    return BindingOutcome::CloseWindow;
  }
  check.log("SZCA:GetUKeyCount " + std::to_string(count));
  if (count == 0) {
    check.plain(BindingText::kSzcaNoKey);
    // The message gives the supplier a chance to plug in a key, then the keys are counted once
    // more. A second count of zero or below ends the check without another message.
    count = engine.GetUKeyCount();
    if (count < 1)
      return BindingOutcome::CloseWindow;
  }

  // 4. - 5.
  const std::string list = UsableCertificates(check, engine, count);
  if (list.empty()) {
    check.box(BindingText::kSzcaNoUsable, PromptIcon::None, BindingText::kCaptionHint);
    // Refused, unlike the CloseWindow of the other failures here, is what keeps the program
    // running.
    return BindingOutcome::Refused;
  }

  // 6.
  check.log("SZCA: caInfo =" + list);
  catoken::CertDialogAnswer answer = check.choose(list);
  check.log("SZCA: caInfo =" + list);

  // 7.
  if (answer.seleButton == 1)
    check.log("SZCA: seleButton = 1");
  if (answer.accepted()) {
    const std::string serial = CertEntryIdentifier(answer.userCertID);
    check.log("SZCA: s_casn =" + serial);
    check.log("SZCA: GysKeyid =" + gysKeyid);
    // Both sides go through UpperTrim, so "5a01" matches a GysKeyid of "5A01 ". The certcode set
    // below keeps the spelling of the chosen entry.
    const std::string wanted = UpperTrim(serial);
    if (wanted != UpperTrim(gysKeyid)) {
      check.plain(BindingText::kSzcaSerialMismatch);
      return BindingOutcome::CloseWindow;
    }
    request.certcode = serial;
    session.CaCertId = serial;
    std::shared_ptr<catoken::SzcaUKey> chosen;
    // The keys are fetched afresh by index, since the list holds only text. The first key with the
    // wanted serial ends the loop; one that no longer answers is skipped.
    for (int index = 0; index < count && !chosen; ++index) {
      std::shared_ptr<catoken::SzcaUKey> key = engine.GetUKey(index);
      if (key && UpperTrim(key->GetSerialNumber()) == wanted)
        chosen = std::move(key);
    }
    if (!chosen) {
      check.plain(BindingText::kSzcaKeyNotFoundHead + gysKeyid + BindingText::kSzcaKeyNotFoundTail);
      return BindingOutcome::CloseWindow;
    }
    session.SzcaKeyName = chosen->GetName();
    check.log("SZCA: caName =" + session.SzcaKeyName);
    // The PIN is tried on the key before it is stored, so the session never holds one that the key
    // refused.
    if (!chosen->Login(answer.certPW)) {
      WipeSecret(session.SzcaPin);
      check.plain(BindingText::kSzcaWrongPin);
      return BindingOutcome::CloseWindow;
    }
    check.log("SZCA: Login acc");
    WipeSecret(session.SzcaPin);
    session.SzcaPin = answer.certPW;
    check.log("SZCA: certcode =" + request.certcode);
  }

  // 8. Cancelled, no entry or no PIN.
  if (request.certcode.empty()) {
    check.plain(BindingText::kSzcaKeyNotFoundHead + gysKeyid + BindingText::kSzcaKeyNotFoundTail);
    return BindingOutcome::CloseWindow;
  }
  return BindingOutcome::Passed;
}

BindingOutcome Run(Check& check)
{
  ProjectSession& session = check.request.session;
  // 1.
  check.log("SZCA:准备校验证书！");
  WipeSecret(session.SzcaPin);
  session.CaCertId.clear();
  session.SzcaKeyName.clear();
  check.log("SZCA:SZCA_CRYPTO.UKeyEngines.1");
  std::unique_ptr<catoken::SzcaUKeyEngine> engine;
  try {
    engine = check.services.makeSzcaEngine ? check.services.makeSzcaEngine()
                                           : catoken::CreateSzcaUKeyEngine(check.backend());
  } catch (const std::exception& e) {
    check.log(std::string("SZCA: the key engine raised: ") + e.what());
    check.box(BindingText::kSzcaRaised, PromptIcon::Error);
    return BindingOutcome::CloseWindow;
  }
  if (!engine) {
    check.plain(BindingText::kSzcaNoDriver);
    return BindingOutcome::CloseWindow;
  }
  // 2. - 9.
  try {
    const BindingOutcome outcome = Steps(check, *engine);
    // CaCertId follows certcode on each normal return of Steps, which also leaves it empty when
    // the project has no GysKeyid. An exception skips this line.
    session.CaCertId = check.request.certcode;
    return outcome;
  } catch (const std::exception& e) {
    check.log(std::string("SZCA: ") + e.what());
  } catch (...) {
    check.log("SZCA: an unexpected error");
  }
  check.box(BindingText::kLoginFailed);
  return BindingOutcome::CloseWindow;
}

} // namespace

// Runs the check and, on any outcome but Passed, wipes the PIN and clears the key name and
// CaCertId, so that the export finds nothing from a failed check. The request's certcode is not
// reset here: after a wrong PIN it still holds the chosen serial.
BindingOutcome BindSzca(Check& check)
{
  const BindingOutcome outcome = Run(check);
  if (outcome != BindingOutcome::Passed) {
    WipeSecret(check.request.session.SzcaPin);
    check.request.session.SzcaKeyName.clear();
    check.request.session.CaCertId.clear();
  }
  return outcome;
}

} // namespace corvane::binding
