#pragma once
// Our software tokens: one folder per token under a store folder.
//
//   <store>/<folder>/token.ini        [token] serial, label
//                                     [pin] kdf "pbkdf2-sha256", iterations, salt (hex),
//                                     verifier (hex, 32 bytes), max_tries
//   <store>/<folder>/pinstate         "left=<n>": the PIN tries left, rewritten through a
//                                     temporary file, fsync and rename before a login answers
//   <store>/<folder>/<container>/sign.cer, enc.cer    certificates, DER
//   <store>/<folder>/<container>/sign.key, enc.key    private keys, PKCS#8 DER encrypted
//                                     under the PIN (PBES2: PBKDF2-HMAC-SHA256, AES-256-CBC)
//
// A container's name is 1 to 64 characters of A-Z a-z 0-9 . _ - and does not start with
// "."; other folders and files are ignored. The token's folder is named by its serial number,
// which follows the same rule. Folders are made 0700, files 0600.
//
// Login: the PIN's PBKDF2-SHA256 under the salt is compared with the verifier in constant
// time. With no try left even the right PIN is refused. A wrong PIN lowers the count by one
// and writes it to disk before the answer; the right one sets it back to max_tries.

#include "platform/catoken/catoken.h"

#include <filesystem>
#include <string>
#include <vector>

namespace corvane::catoken {

struct SoftCertContents {
  CertUsage usage = CertUsage::Signing;
  Bytes certDer;     // the certificate, DER (or PEM)
  Bytes keyPkcs8;    // its private key, unencrypted PKCS#8 DER or PEM; empty: no key
};

struct SoftContainerContents {
  std::string name;
  std::vector<SoftCertContents> certs; // at most one per usage
};

struct SoftTokenContents {
  std::string serial;
  std::string label;
  std::string pin;             // wiped by WriteSoftToken's caller, never stored
  int maxTries = 10;           // 1 to 99
  int triesLeft = -1;          // -1: maxTries
  int iterations = 100000;     // PBKDF2 iterations of the verifier (at least 1000)
  std::vector<SoftContainerContents> containers;
};

// Writes the token into <store>/<serial> (made when missing; an existing token of that
// serial is replaced whole). Each certificate must match its key. Throws TokenError.
void WriteSoftToken(const std::filesystem::path& store, const SoftTokenContents& contents);

// The token folder's PIN tries left as stored, -1 when unreadable (for tools and tests).
int StoredTriesLeft(const std::filesystem::path& tokenFolder);

} // namespace corvane::catoken
