#pragma once
// The sheets of a workbook that print, each as a workbook of its own ready to be exported:
// taken from the workbook's flat ODF text (.fods), which LibreOffice writes for any workbook.

#include <string>
#include <string_view>
#include <vector>

namespace corvane::office {

struct PrintableSheet {
  std::string name;
  // The whole workbook as flat ODF text with every other sheet hidden, and this sheet's page
  // style set to one page wide (as many pages tall as needed) in the orientation it prints in.
  std::string document;
  bool madePortrait = false; // the orientation rule turned the page upright
};

// Every sheet in order that is visible, printable and has something to print (a cell with a
// value or text, or a drawing). Orientation: a sheet that at its own page setup would be cut
// by more than one vertical page break (three or more pages across, counting its own column
// breaks) prints upright; any other keeps its page's orientation. Raises std::runtime_error
// when the text is no flat ODF workbook.
std::vector<PrintableSheet> PrintableSheets(std::string_view flatWorkbook);

} // namespace corvane::office
