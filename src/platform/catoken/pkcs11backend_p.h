#pragma once
// The PKCS#11 back-end's rules that do not need a module: how token flags and login answers
// become the token interface's tries and login status, how blank-padded PKCS#11 texts and
// object identifiers become our texts, and how a certificate's container name is chosen.
// Private to the back-end (pkcs11backend.cpp) and its tests.

#include "platform/catoken/catoken.h"

// p11-kit's Cryptoki header, standard (CK_...) names; the library itself is loaded at run time.
#include <p11-kit-1/p11-kit/pkcs11.h>

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace corvane::catoken::pkcs11 {

// PKCS#11 keeps no count of PIN tries, only flags: locked (the token's CKF_USER_PIN_LOCKED,
// or a login that was answered CKR_PIN_LOCKED: `lockedSeen`) is 0, the final try
// (CKF_USER_PIN_FINAL_TRY) 1, anything else -1 (unknown).
int TriesFromFlags(CK_FLAGS tokenFlags, bool lockedSeen);

// The status of a C_Login answer `rv`, `flagsAfter` being the token's flags read after it.
// A refused PIN on a token that now reports itself locked is Locked.
LoginStatus LoginStatusFrom(CK_RV rv, CK_FLAGS flagsAfter);

// A blank-padded fixed-size PKCS#11 text (label, serial number, model...) without its
// trailing blanks (and NUL bytes, which some modules pad with).
std::string Unpad(const unsigned char* field, std::size_t size);

// Upper-case hexadecimal digits of `bytes` ("" for none).
std::string Hex(const Bytes& bytes);

// The container a certificate of `usage` belongs to: its label (CKA_LABEL) when that is not
// empty and no certificate of the same usage took it already; else its identifier (CKA_ID)
// in hexadecimal, on the same condition; nullopt when neither is free. `taken` holds the
// (container, usage) pairs given so far and receives the new one.
std::optional<std::string> ContainerFor(const std::string& label, const Bytes& id, CertUsage usage,
                                        std::set<std::pair<std::string, CertUsage>>& taken);

// True when a module with the registry's file name `moduleFile` (a path) is the one the
// setting `wanted` names: the same path, or the same file name when `wanted` holds no "/".
bool ModuleMatches(const std::string& moduleFile, const std::string& wanted);

// The DigestInfo prefix of a SHA-256 digest (PKCS#1 v1.5, RFC 8017 section 9.2).
inline constexpr unsigned char kSha256DigestInfo[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60,
                                                      0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02,
                                                      0x01, 0x05, 0x00, 0x04, 0x20};

} // namespace corvane::catoken::pkcs11
