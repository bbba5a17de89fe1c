#pragma once
// The main window's bid data check: the check of src/generate over the open project's session
// (CurProject's XML text with the edits not yet saved, ProjectDir), the data module's
// jyMemTable, the window's prompt port and a conversion engine of the window for the workbooks
// that must be converted before they are read.

#include <string>

namespace corvane {

class TForm1;

namespace office {
class LibreOffice;
}

// Plugged in as Form1Services::checkBidData with the window's engine bound (may be null: then
// a workbook that needs converting shows the install message and ends the check silently).
// Throws std::logic_error when the window has no data module or no open project.
bool CheckBidData(TForm1& form, office::LibreOffice* engine, const std::string& dirId, const std::string& pkgId,
                  int mode);

} // namespace corvane
