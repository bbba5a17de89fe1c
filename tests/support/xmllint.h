#pragma once
// The independent reader of the XML files the suite writes: libxml2's xmllint.

#include <filesystem>
#include <string>

namespace corvane::testing {

// Runs `xmllint --noout` over the file: "" when xmllint reads it as well-formed XML, else what
// xmllint said (or why it could not run), for the failure message.
std::string XmllintErrors(const std::filesystem::path& file);

} // namespace corvane::testing
