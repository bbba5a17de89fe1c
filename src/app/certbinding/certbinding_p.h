#pragma once
// What the kinds' checks share inside the binding.

#include "app/certbinding/certbinding.h"

#include <string>
#include <string_view>

namespace corvane::binding {

// One check: the request, the services with their defaults filled in.
struct Check {
  BindingRequest& request;
  const CertBindingServices& services;

  void log(std::string_view line) const { services.log(line); }
  void sleep(std::chrono::milliseconds step) const { services.sleep(step); }
  void pump() const { request.prompts.pumpEvents(); }
  // A box with the caption "错误" (unless given) and an OK button.
  void box(const std::string& text, PromptIcon icon = PromptIcon::None,
           const char* caption = BindingText::kCaptionError) const
  {
    request.prompts.message(text, caption, icon);
  }
  // A plain message: the program's title as caption, no icon.
  void plain(const std::string& text) const { request.prompts.message(text, "", PromptIcon::None); }
  // The certificate dialog's answer to `list`; cancelled when there is no dialog.
  catoken::CertDialogAnswer choose(const std::string& list) const
  {
    return services.certDialog ? services.certDialog->choose(list) : catoken::CertDialogAnswer{};
  }
  std::shared_ptr<catoken::TokenBackend> backend() const
  {
    return services.tokenBackend ? services.tokenBackend() : nullptr;
  }

};

BindingOutcome BindBjca(Check& check, bool sxca);
BindingOutcome BindHnca(Check& check);
BindingOutcome BindSzca(Check& check);
BindingOutcome BindMobile(Check& check);
BindingOutcome BindEqb(Check& check);

} // namespace corvane::binding
