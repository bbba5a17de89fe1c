#pragma once
// Preparing the project data when a project is opened, and counting what the supplier still
// has to fill in. A package is selected when its SFXY is 1; a content is an entry the supplier
// fills when its LX, read as an integer, is 1, except that NRLB "10" is never required.

#include <cstdint>
#include <filesystem>

#include "model/project.h"

namespace corvane::project {

// Sets MBTG of every DIRECTORY to "1" when its SYBDS names at least one package, else to "0".
void UpdateDirectoryMBTG(const model::XMLPROJECT& project);

// Puts the COLUMN elements of every CONTENT's GRID in the data file into ascending order of
// XSSX (read as an integer; 0 when it is not one) and rewrites the file, indented, as UTF-8,
// even when nothing moved. The sort is stable: columns of equal XSSX keep their order, so
// running it at every open never reshuffles them. The columns themselves are moved whole,
// every child kept (SFXS, KTBZ, BJBJ, LBJ ...), and only two things are rewritten: a column
// whose SJXX is not empty gets SJLX "L", and an XSW that is not empty and not an integer is
// removed (it would read as 0). Elements between the columns stay where they are; grids without
// columns and contents without a grid are left alone. Any number of columns.
// Throws model::XmlLoadError / model::RootMismatchError when the file cannot be loaded and
// model::NotSingleTextNodeError for a value element that holds elements; returns false when the
// file could not be written (the old file stays whole), true otherwise.
bool SortGridColumns(const std::filesystem::path& dataFile);

// The number of entries expected from the supplier: over every DIRECTORY, the contents that are
// entries (LX 1, NRLB not "10") once when its SYBDS is empty, otherwise once for every SYBDS
// entry whose first PACKAGE of that ID is selected (a section listed for two selected packages
// counts its entries twice; an entry naming no package counts nothing). Throws
// model::ConversionError for an LX or SFXY that is not an integer (an empty LX included).
std::int32_t CountRequiredContents(const model::XMLPROJECT& project);

// The number of those expected entries that have been made: an entry of a common section (empty
// SYBDS) is made when its content has a POST; an entry for a package when its content has a
// POST whose BBH is that package's ID (compared exactly). Each expected entry counts once at
// most, so the result never exceeds CountRequiredContents, and entries kept for packages that
// are no longer selected do not count. Throws as CountRequiredContents.
std::int32_t CountPostedContents(const model::XMLPROJECT& project);

} // namespace corvane::project
