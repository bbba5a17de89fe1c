// Writes the HTML entry-page head of this build tree to standard output; fails when one of
// its scripts is missing.
#include "core/constfiles.h"

#include <iostream>

int main() {
  const auto scripts = corvane::BuildTreeEntryPageScripts();
  const auto missing = corvane::MissingEntryPageScripts(scripts);
  for (const auto& p : missing)
    std::cerr << "missing entry-page script: " << p.string() << " (run scripts/setup)\n";
  if (!missing.empty())
    return 1;
  std::cout << corvane::JSFiles(scripts);
  return 0;
}
