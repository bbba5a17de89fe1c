// Certificate-authority kind words to codes, and the mobile endpoint they switch.

#include "project/catype.h"

#include <gtest/gtest.h>

namespace corvane::project {
namespace {

using Endpoint = MobileEndpointChoice::Endpoint;

TEST(GetCaTypeCode, MapsEveryKindWordAndSwitchesTheEndpointOnlyInModeOne)
{
  struct Case {
    const char* word;
    std::int32_t mode;
    Endpoint before;
    std::int32_t code;
    Endpoint after;
  };
  // Letter case does not matter, but the whole word must match: "zzhl " with its trailing blank
  // and "nmzzhlx" both give 0, as any unknown word here does. Both mobile words share code 8 and
  // differ only in the endpoint they select. Rows that expect a switch start from the other
  // endpoint, so a call that left it alone would fail.
  const Case cases[] = {
      {"hcca_sm2", 1, Endpoint::Zzhl, 1, Endpoint::Zzhl},
      {"HCCA_SM2", 0, Endpoint::Zzhl, 1, Endpoint::Zzhl},
      {"szca", 1, Endpoint::Nmzzhl, 4, Endpoint::Nmzzhl},
      {"bjca", 1, Endpoint::Zzhl, 5, Endpoint::Zzhl},
      {"BJCA", 0, Endpoint::Zzhl, 5, Endpoint::Zzhl},
      {"zzhl", 1, Endpoint::Nmzzhl, 8, Endpoint::Zzhl},
      {"ZzHl", 1, Endpoint::Nmzzhl, 8, Endpoint::Zzhl},
      {"nmzzhl", 1, Endpoint::Zzhl, 8, Endpoint::Nmzzhl},
      {"NMZZHL", 1, Endpoint::Zzhl, 8, Endpoint::Nmzzhl},
      {"nmzzhl", 0, Endpoint::Zzhl, 8, Endpoint::Zzhl},
      {"zzhl", 2, Endpoint::Nmzzhl, 8, Endpoint::Nmzzhl},
      {"sxca", 1, Endpoint::Zzhl, 9, Endpoint::Zzhl},
      {"Eqb", 1, Endpoint::Zzhl, 11, Endpoint::Zzhl},
      {"", 1, Endpoint::Nmzzhl, 0, Endpoint::Nmzzhl},
      {"hnca", 1, Endpoint::Zzhl, 0, Endpoint::Zzhl},
      {" bjca", 1, Endpoint::Zzhl, 0, Endpoint::Zzhl},
      {"zzhl ", 1, Endpoint::Nmzzhl, 0, Endpoint::Nmzzhl},
      {"nmzzhlx", 1, Endpoint::Zzhl, 0, Endpoint::Zzhl},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.word + "\" mode " + std::to_string(c.mode));
    MobileEndpointChoice endpoint;
    endpoint.select(c.before);
    // No row expects -7, so a call that returns the right code without writing the out parameter
    // is caught, even where that code is 0.
    std::int32_t code = -7;
    EXPECT_EQ(GetCaTypeCode(code, c.word, c.mode, &endpoint), c.code);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(endpoint.endpoint(), c.after);
  }
}

TEST(GetCaTypeCode, TheLastMobileKindOfServerAgencyAndSupplierDecidesTheEndpoint)
{
  struct Case {
    const char* server;
    const char* agency;
    const char* supplier;
    Endpoint endpoint;
    const char* kindWord;
  };
  // The first row has only empty words and so shows the endpoint a fresh MobileEndpointChoice
  // starts with.
  const Case cases[] = {
      {"", "", "", Endpoint::Zzhl, "zzhl"},
      {"nmzzhl", "bjca", "", Endpoint::Nmzzhl, "nmzzhl"},
      {"zzhl", "", "nmzzhl", Endpoint::Nmzzhl, "nmzzhl"},
      {"nmzzhl", "zzhl", "bjca", Endpoint::Zzhl, "zzhl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.server) + "/" + c.agency + "/" + c.supplier);
    MobileEndpointChoice endpoint;
    std::int32_t code = 0;
    // One endpoint object goes through the three calls in this order. In the last row nmzzhl
    // selects Nmzzhl, zzhl then replaces it, and bjca leaves Zzhl standing.
    for (const char* word : {c.server, c.agency, c.supplier})
      GetCaTypeCode(code, word, 1, &endpoint);
    EXPECT_EQ(endpoint.endpoint(), c.endpoint);
    EXPECT_EQ(endpoint.KindWord(), c.kindWord);
  }
}

} // namespace
} // namespace corvane::project
