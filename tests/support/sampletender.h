#pragma once
// The sample tender of scripts/make-sample, for tests that need a realistic project.

#include <filesystem>

namespace corvane::testing {

// Runs scripts/make-sample into `folder` (argument vector, output discarded) and waits for it.
// The script packs with the epspack of this test program's build ($CORVANE_EPSPACK when set)
// and makes the bound copy's token with its catoken-make ($CORVANE_CATOKEN_MAKE when set).
// True when it ended with status 0: the folder then holds the sample's work-folder files and
// the packed tender "HNZC2026-0158.eps".
bool MakeSampleTender(const std::filesystem::path& folder);

} // namespace corvane::testing
