#pragma once
// The data module's tables of what the tender offers, filled when a project is opened: the
// supplier units ZBGHSTable (XYZBGHS), the products PTIME_MemTable, their trademarks
// TRADEMARK_MemTable and the trademarks' models MODEL_MemTable (PRODUCTS). The section
// document's agent list and the entry forms look names up in them.

#include "core/maindm.h"

#include <string_view>

namespace corvane::project {

// Empties the four tables and fills them from `projectXml` (a PROJECT element's XML text),
// in document order. Element names are matched without regard to letter case; a missing
// value reads empty; a model's BZ that is no integer reads 0. Throws model::XmlLoadError when
// the text is no XML.
void FillProjectTables(MainDM& dm, std::string_view projectXml);

} // namespace corvane::project
