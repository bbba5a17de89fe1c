#pragma once
// Certificate-authority kind words of a project (GysKeybz, DljgKeybz, ServerKeybz) and the
// numeric codes the rest of the suite switches on.

#include <cstdint>
#include <string_view>

namespace corvane::project {

// The certificate-authority codes.
namespace CaType {
inline constexpr std::int32_t None = 0;
inline constexpr std::int32_t Hnca = 1;   // "hcca_sm2"
inline constexpr std::int32_t Szca = 4;   // "szca"
inline constexpr std::int32_t Bjca = 5;   // "bjca"
inline constexpr std::int32_t Zzhl = 8;   // "zzhl" and "nmzzhl": the mobile QR-code service
inline constexpr std::int32_t Sxca = 9;   // "sxca"
inline constexpr std::int32_t Eqb = 11;   // "eqb"
} // namespace CaType

// Which of the two endpoints of the mobile QR-code service the mobile client uses. The main
// window owns one for the run; GetCaTypeCode switches it while a project is opened, and the
// mobile client reads it when it starts a request (its kind word is what the client's endpoint
// selection takes).
class MobileEndpointChoice {
public:
  enum class Endpoint { Zzhl, Nmzzhl };

  Endpoint endpoint() const { return endpoint_; }
  void select(Endpoint endpoint) { endpoint_ = endpoint; }
  // "zzhl" or "nmzzhl".
  std::string_view KindWord() const { return endpoint_ == Endpoint::Nmzzhl ? "nmzzhl" : "zzhl"; }

private:
  Endpoint endpoint_ = Endpoint::Zzhl; // the first endpoint until a project names the second
};

// The code of a kind word, compared without regard to ASCII case: "hcca_sm2" 1, "szca" 4,
// "bjca" 5, "zzhl" 8, "nmzzhl" 8, "sxca" 9, "eqb" 11; 0 for any other word, the empty word and
// words with surrounding blanks included. `code` is set to 0 first and then to the result,
// which is also returned. When `mode` is 1 and the word is "zzhl" or "nmzzhl", `endpoint` (if
// given) is switched to that endpoint; other modes and words leave it as it was.
std::int32_t GetCaTypeCode(std::int32_t& code, std::string_view kindWord, std::int32_t mode,
                           MobileEndpointChoice* endpoint = nullptr);

} // namespace corvane::project
