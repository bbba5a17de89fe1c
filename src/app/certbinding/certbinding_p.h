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
};

BindingOutcome BindMobile(Check& check);
BindingOutcome BindEqb(Check& check);

} // namespace corvane::binding
