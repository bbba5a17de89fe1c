/*
 * Routes the certificate check of an open to the function for the supplier's certificate-authority
 * kind. BindCertificate first asks whether the tender needs a binding at all, then completes the
 * given services with defaults, and only then builds the Check that the chosen function works on.
 * MakeCertificateBinding wraps the same path in a callable that carries its own services.
 */
#include "app/certbinding/certbinding.h"

#include "app/certbinding/certbinding_p.h"
#include "core/log4me.h"
#include "project/catype.h"

#include <thread>

namespace corvane {

std::string TrimBlanks(std::string_view text)
{
  std::size_t begin = 0;
  std::size_t end = text.size();
  // The cast keeps UTF-8 bytes from 0x80 up out of the comparison; as signed chars they would be
  // negative and be trimmed away as blanks.
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20)
    ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 0x20)
    --end;
  return std::string(text.substr(begin, end - begin));
}

bool AcceptCertificate(std::string_view holderName, std::string_view certId, std::string_view gysmc,
                       std::string_view gysKeyid)
{
  // Names are compared untrimmed, so "A " does not match "A"; only the ids below are trimmed.
  if (!holderName.empty() && holderName == gysmc)
    return true;
  if (TrimBlanks(certId) == TrimBlanks(gysKeyid))
    return true;
  return gysKeyid.empty();
}

namespace {

CertBindingServices WithDefaults(const CertBindingServices& given)
{
  // Works on a copy, so the caller's empty members stay empty and are filled afresh for the next
  // check.
  CertBindingServices services = given;
  if (!services.log)
    services.log = [](std::string_view line) { LogInfo(line); };
  if (!services.sleep)
    services.sleep = [](std::chrono::milliseconds step) { std::this_thread::sleep_for(step); };
  if (!services.startThread)
    services.startThread = [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
  if (!services.tokenBackend)
    services.tokenBackend = [] { return std::shared_ptr<catoken::TokenBackend>(catoken::OpenConfiguredBackend()); };
  if (!services.runProgram)
    services.runProgram = [](const std::filesystem::path& program, const std::vector<std::string>& arguments,
                             const RunOptions& options) { return RunProgram(program, arguments, options); };
  return services;
}

} // namespace

BindingOutcome BindCertificate(BindingRequest& request, const CertBindingServices& given)
{
  if (!BindingRequired(request.project.HASKEY()))
    return BindingOutcome::Passed;
  // Check holds only references, so this local must live until the chosen function has returned.
  const CertBindingServices services = WithDefaults(given);
  binding::Check check{request, services};
  switch (request.supplierCaCode) {
  case project::CaType::Zzhl:
    return binding::BindMobile(check);
  case project::CaType::Eqb:
    return binding::BindEqb(check);
  case project::CaType::Hnca:
    return binding::BindHnca(check);
  case project::CaType::Szca:
    return binding::BindSzca(check);
  case project::CaType::Bjca:
    return binding::BindBjca(check, false);
  case project::CaType::Sxca:
    return binding::BindBjca(check, true);
  default:
    return BindingOutcome::Passed;
  }
}

CertificateBinding MakeCertificateBinding(CertBindingServices services)
{
  return [services = std::move(services)](BindingRequest& request) { return BindCertificate(request, services); };
}

} // namespace corvane
