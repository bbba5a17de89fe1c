// Writes the HTML entry-page head this program carries to standard output.
#include "core/constfiles.h"

#include <iostream>

int main() {
  std::cout << corvane::JSFiles();
  return std::cout.good() ? 0 : 1;
}
