#pragma once
// The Debian wkhtmltopdf run on a page as the bid document generation runs it, and the poppler
// readers the tests judge its PDF with.

#include <filesystem>
#include <string>
#include <vector>

namespace corvane::testing {

// Converts `html` into `pdf` with wkhtmltopdf: "--quiet --disable-local-file-access --allow
// <allowed>", then `pageOptions`, started by argument vector with a time limit. The converter
// exits 1 when it refused a resource and still writes a good PDF, so the run is judged by the
// PDF: true when the file exists and starts with "%PDF".
bool ConvertWithWkhtmltopdf(const std::filesystem::path& html, const std::filesystem::path& pdf,
                            const std::filesystem::path& allowed, const std::vector<std::string>& pageOptions = {});

// The page options the generation passes for a table of `shownColumns` columns: none up to 6,
// A4 landscape up to 50, above that A4 height and 210 + 10 × (n − 25) mm width.
std::vector<std::string> TablePageOptions(int shownColumns);

// Standard output of a reader run by argument vector (our own test paths as arguments); ""
// when it cannot be started.
std::string ReaderOutput(const std::string& program, const std::vector<std::string>& arguments);

} // namespace corvane::testing
