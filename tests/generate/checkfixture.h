#pragma once
// Small project XML for the bid data check, built in the test, and the rows it leaves in
// jyMemTable.

#include "core/maindm.h"
#include "generate/bidcheck.h"

#include <array>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace corvane::generate::testing {

using Row = std::array<std::string, 4>; // dirname, pkgname, nr, SM
using Rows = std::vector<Row>;

inline std::string El(const std::string& tag, const std::string& inner) { return "<" + tag + ">" + inner + "</" + tag + ">"; }

inline std::string Package(const std::string& id, const std::string& bmc, const std::string& sfxy = "1")
{
  return El("PACKAGE", El("ID", id) + El("BMC", bmc) + El("SFXY", sfxy));
}

// A section: its ID, name, the packages it applies to and its contents.
inline std::string Section(const std::string& id, const std::string& zlmc, const std::vector<std::string>& bids,
                           const std::string& contents)
{
  std::string sybds;
  for (const auto& b : bids)
    sybds += El("BID", b);
  return El("DIRECTORY", El("ID", id) + El("ZLMC", zlmc) + El("SYBDS", sybds) + El("CONTENTS", contents));
}

// A content with LX, NRLB, NRMC, its entries and anything else (GRID, BGFS, NR).
inline std::string Content(const std::string& lx, const std::string& nrlb, const std::string& nrmc,
                           const std::string& posts, const std::string& extra = "")
{
  return El("CONTENT", El("LX", lx) + El("NRLB", nrlb) + El("NRMC", nrmc) + extra + El("POSTDATA", posts));
}

inline std::string Post(const std::string& bbh, const std::string& items)
{
  return El("POST", El("BBH", bbh) + El("XXNRS", items));
}

inline std::string Item(const std::string& nrlb, const std::string& nrz, const std::string& nrmc = "",
                        const std::string& extra = "")
{
  return El("XXNR", El("NRLB", nrlb) + El("NRZ", nrz) + El("NRMC", nrmc) + extra);
}

inline std::string Project(const std::string& packages, const std::string& sections, const std::string& xmlb = "1")
{
  return El("PROJECT", El("XMLB", xmlb) + El("PACKAGES", packages) + El("DIRECTORIES", sections));
}

// A grid column: ID, ZDMC, ZDSM, SJLX, SFWK and the spreadsheet's XSSX, CD, XSW.
inline std::string Column(const std::string& id, const std::string& zdmc, const std::string& sjlx,
                          const std::string& sfwk = "false", const std::string& xssx = "1",
                          const std::string& cd = "10", const std::string& xsw = "2")
{
  return El("COLUMN", El("ID", id) + El("ZDMC", zdmc) + El("ZDSM", zdmc + "说明") + El("SJLX", sjlx) +
                          El("SFWK", sfwk) + El("XSSX", xssx) + El("CD", cd) + El("XSW", xsw));
}

// A table entry item: rows of cells given as {column ID, ZDZ}.
inline std::string TableItem(const std::vector<std::vector<std::pair<std::string, std::string>>>& rows)
{
  std::string rowdata;
  for (const auto& r : rows) {
    std::string cells;
    for (const auto& [id, v] : r)
      cells += El("CELL", El("ID", id) + El("ZDZ", v));
    rowdata += El("ROW", cells);
  }
  return El("XXNR", El("NRLB", "2") + El("ROWDATA", rowdata));
}

inline Rows TableRows(const MemTable& t)
{
  Rows out;
  for (int r = 0; r < t.recordCount(); ++r) {
    Row row;
    const char* names[] = {"dirname", "pkgname", "nr", "SM"};
    for (int f = 0; f < 4; ++f)
      row[static_cast<std::size_t>(f)] = FieldValueText(t.valueAt(r, t.fieldIndex(names[f])));
    out.push_back(row);
  }
  return out;
}

// Workbooks held in memory, by resolved path; records what the check asked for.
class FakeWorkbooks : public CheckWorkbooks {
public:
  std::map<std::filesystem::path, office::Workbook> books;
  std::vector<std::vector<std::filesystem::path>> prepared;
  std::vector<std::filesystem::path> opened;

  void prepare(const std::vector<std::filesystem::path>& files) override { prepared.push_back(files); }
  office::Workbook open(const std::filesystem::path& file) override
  {
    opened.push_back(file);
    auto it = books.find(file);
    if (it == books.end())
      throw office::WorkbookError("no such workbook");
    return it->second;
  }
};

// A first worksheet from rows of cell texts (row 1 first); a text beginning with "=" holds a
// formula whose value is the rest.
inline office::Workbook Sheet(const std::vector<std::vector<std::string>>& rows)
{
  office::Workbook book;
  book.worksheetCount = 1;
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      const std::string& v = rows[r][c];
      bool formula = !v.empty() && v[0] == '=';
      book.first.put(static_cast<int>(r + 1), static_cast<int>(c + 1),
                     office::SheetCell{formula ? v.substr(1) : v, formula});
    }
  return book;
}

} // namespace corvane::generate::testing

namespace std {
inline ostream& operator<<(ostream& os, const array<string, 4>& r)
{
  return os << "{" << r[0] << " | " << r[1] << " | " << r[2] << " | " << r[3] << "}";
}
} // namespace std
