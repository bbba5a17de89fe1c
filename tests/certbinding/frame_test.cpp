// The frame of the binding: when it runs, which kind's check it runs, and the acceptance rule
// the BJCA, SXCA, mobile and EQB kinds share.

#include "bindrig.h"

namespace corvane {
namespace {

using testing::BindRig;
using testing::ProjectValues;

// Checks the HASKEY rule twice for each row: directly through BindingRequired, and through a whole
// run, where a bound project must end in CloseWindow with one message and an unbound one must pass
// in silence.
TEST(CertBindingFrame, HaskeyDecidesWhetherTheCheckRuns)
{
  struct Row {
    const char* haskey;
    bool bound;
  };
  // Only a whole decimal number other than zero binds. A sign and blanks around it are allowed;
  // text such as 12abc, 1e3 or 0x10 counts as unbound instead of being read up to its first odd
  // character. Size must not matter: 2147483648 is one past the largest 32-bit signed value and
  // still binds.
  const Row rows[] = {
      {"", false},          {"0", false},           {"abc", false},         {" 0 ", false},
      {"-0", false},        {"000000000000", false}, {"1e3", false},         {"0x10", false},
      {"+", false},         {"12abc", false},       {"1", true},            {"-1", true},
      {" 7 ", true},        {"99999999999", true},  {"-99999999999", true}, {"2147483648", true},
      {"+00000000001", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("HASKEY \"") + row.haskey + "\"");
    EXPECT_EQ(BindingRequired(row.haskey), row.bound);
    // The EQB check without its tool shows its message at once, so a run is seen.
    ProjectValues values;
    values.haskey = row.haskey;
    BindRig rig(values);
    // The path names a file that the test never creates, which gives the bound rows a failure they
    // can see.
    rig.services.wistoralFile = rig.dir / "missing-wistoral";
    const BindingOutcome outcome = rig.run(11);
    if (row.bound) {
      EXPECT_EQ(outcome, BindingOutcome::CloseWindow);
      EXPECT_EQ(rig.boxes().size(), 1u);
    } else {
      EXPECT_EQ(outcome, BindingOutcome::Passed);
      EXPECT_TRUE(rig.prompts.events.empty());
    }
  }
}

// Besides the outcome, the certificate code and the log must stay empty, so such a kind may not
// even begin a check. 99 and -1 stand for numbers outside the known range.
TEST(CertBindingFrame, KindsWithoutABindingPassUntouched)
{
  for (const std::int32_t kind : {0, 2, 3, 6, 7, 10, 12, 99, -1}) {
    SCOPED_TRACE(kind);
    BindRig rig;
    EXPECT_EQ(rig.run(kind), BindingOutcome::Passed);
    EXPECT_TRUE(rig.prompts.events.empty());
    EXPECT_TRUE(rig.certcode.empty());
    EXPECT_TRUE(rig.log.lines().empty());
  }
}

// Three ways lead to acceptance: an equal, non-empty name, an equal id after trimming, or an empty
// GysKeyid.
TEST(CertBindingFrame, AcceptanceRule)
{
  struct Row {
    const char* name;
    const char* holder;
    const char* id;
    const char* gysmc;
    const char* gysKeyid;
    bool accepted;
  };
  // Trimming applies to the ids alone: " CERT-1\t" and "CERT-1 " both become CERT-1 and match,
  // while a name with one trailing blank does not.
  const Row rows[] = {
      {"the name alone", "康达医疗", "OTHER", "康达医疗", "CERT-1", true},
      {"the id alone, blanks trimmed on both sides", "别家", " CERT-1\t", "康达医疗", "CERT-1 ", true},
      {"GysKeyid empty accepts any certificate", "别家", "OTHER", "康达医疗", "", true},
      {"neither", "别家", "OTHER", "康达医疗", "CERT-1", false},
      {"the name compares exactly", "康达医疗 ", "OTHER", "康达医疗", "CERT-1", false},
      {"the id compares letter case", "别家", "cert-1", "康达医疗", "CERT-1", false},
      {"an empty name never matches an empty GYSMC", "", "OTHER", "", "CERT-1", false},
      {"an empty name and an empty id against a bound id", "", "", "", "CERT-1", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(AcceptCertificate(row.holder, row.id, row.gysmc, row.gysKeyid), row.accepted);
  }
}

} // namespace
} // namespace corvane
