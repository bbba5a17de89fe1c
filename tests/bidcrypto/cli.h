#pragma once
// Running the independent readers (openssl, python3) and reading what they print.

#include <string>
#include <vector>

namespace corvane::testing {

struct CliResult {
  int status = -1;     // exit status; -1 when it did not start or was killed
  std::string out;     // standard output
  std::string err;     // standard error
};

// Runs argv[0] (looked up in PATH) with `input` on its standard input.
CliResult RunCli(const std::vector<std::string>& argv, const std::string& input = "");

// The openssl command line: AES-128-ECB of `in` into `out` under the key text, decrypting when
// `decrypt`, without padding when `nopad`. True when it exited with 0.
bool OpensslEcb(bool decrypt, const std::string& keyHex, const std::string& in, const std::string& out,
                bool nopad = false);

// MD5 of a file by the openssl command line, upper case.
std::string OpensslMd5(const std::string& file);

} // namespace corvane::testing
