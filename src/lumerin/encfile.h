#pragma once
// The package pipeline behind TSeltane::EncFile: the bid file cut into encrypted parts in one
// read pass, the manifest and digest encrypted from memory, the publication information
// encrypted, the signature and certificate files, all stored in one ZIP written under
// "~<name>.tmp" beside the package, read back and renamed over it.
//
// Result codes as ErrCode carries them (0 written; 99 a variant outside 10 to 14, no file
// touched). Order: the certificate record is cleared and what the pipeline writes into the
// project temp folder T is removed (never Brindlefbxx.xml); checks that need no part run
// before anything is written (a missing or empty bid file, or one needing more than 1000
// parts: 20). Parts, the manifest file and the signature file live only in a private folder
// inside T that is removed in every outcome; T keeps the certificate files,
// Brindlefbxx.xml.enc and BinMDigest.xml.enc. A failure of the archive step removes the
// temporary archive and the package; an earlier failure leaves the package as it was. An
// exception is 14 in variants 10, 12 and 13, 90 in 11 and 14.

#include <string>

namespace corvane {
class Prompts;
namespace catoken {
class CertDialog;
}
} // namespace corvane

namespace corvane::lumerin {

class TSeltane;

int RunEncFile(TSeltane& object, Prompts& prompts, catoken::CertDialog& dialog, const std::string& fname,
               const std::string& encfname, int bz);

} // namespace corvane::lumerin
