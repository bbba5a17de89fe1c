#pragma once
// What the supplier enters for a content: POSTDATA, one POST per package the entry is made for
// (one with an empty BBH in a section common to the project), each holding the posted items
// XXNR; and the HTML-table trees JHTMLS that a content and a posted item carry. The bid check
// and the bid document generation read the saved XML text by element name, so the names and
// the nesting below are a file format. See model/xmlbind.h for the rules every binding follows.
//
// Typed values (a text item's NRZ, a cell's ZDZ) are stored after XmlEscape, so the saved file
// holds them escaped twice; the binding stores and returns them as given, and readers apply
// XmlUnescape once.

#include <filesystem>
#include <optional>

#include "model/workfile.h"
#include "model/xmlbind.h"

namespace corvane::model {

// ---- cells ---------------------------------------------------------------------------------

// Files of a cell (MZDZ, relative to the work folder) and the carried ZDMC texts, two hosted
// text lists lying directly in MZDZS.
class XMLMZDZS : public Node {
  CORVANE_ELEMENT(XMLMZDZS, "MZDZS")
  CORVANE_STRINGS(MZDZ)
  CORVANE_STRINGS(ZDMC)

  // The file that MZDZ item `index` names inside `workDir` (ListIndexError outside the list;
  // nullopt when the resolver refuses the name), and the same when it is an existing file.
  std::optional<std::filesystem::path> MZDZFullPath(int index, const std::filesystem::path& workDir) const
  {
    return WorkFileFullPath(workDir, MZDZ()[index]);
  }
  std::optional<std::filesystem::path> MZDZExistingPath(int index, const std::filesystem::path& workDir) const
  {
    return WorkFileExistingPath(workDir, MZDZ()[index]);
  }
};

// Brand discount rates of a discount field: entry i of the three lists belongs together (a
// product, the ID of a TRADEMARK of the catalogue, its rate).
class XMLGPPYHL : public Node {
  CORVANE_ELEMENT(XMLGPPYHL, "GPPYHL")
  CORVANE_STRINGS(PMXH)
  CORVANE_STRINGS(PPXH)
  CORVANE_STRINGS(YHL)
};

// One currency quoted by a multi-currency field.
class XMLPROJECT_DIRECTORIES_DIRECTORY_CONTENTS_CONTENT_POSTDATA_POST_XXNRS_XXNR_ROWDATA_ROW_CELL_DBZBJS_DBZBJ
    : public Node {
  CORVANE_ELEMENT(XMLPROJECT_DIRECTORIES_DIRECTORY_CONTENTS_CONTENT_POSTDATA_POST_XXNRS_XXNR_ROWDATA_ROW_CELL_DBZBJS_DBZBJ,
                  "DBZBJ")
  CORVANE_TEXT(BZMC) // currency name
  CORVANE_TEXT(BZDM) // currency code
  CORVANE_TEXT(BJ)   // quoted amount
};

class XMLPROJECT_DIRECTORIES_DIRECTORY_CONTENTS_CONTENT_POSTDATA_POST_XXNRS_XXNR_ROWDATA_ROW_CELL_DBZBJS
    : public Collection<XMLPROJECT_DIRECTORIES_DIRECTORY_CONTENTS_CONTENT_POSTDATA_POST_XXNRS_XXNR_ROWDATA_ROW_CELL_DBZBJS_DBZBJ> {
  CORVANE_COLLECTION(XMLPROJECT_DIRECTORIES_DIRECTORY_CONTENTS_CONTENT_POSTDATA_POST_XXNRS_XXNR_ROWDATA_ROW_CELL_DBZBJS,
                     "DBZBJS", "DBZBJ")
};

// Short names of a cell's quote list.
using XMLCELL_DBZBJ = XMLPROJECT_DIRECTORIES_DIRECTORY_CONTENTS_CONTENT_POSTDATA_POST_XXNRS_XXNR_ROWDATA_ROW_CELL_DBZBJS_DBZBJ;
using XMLCELL_DBZBJS = XMLPROJECT_DIRECTORIES_DIRECTORY_CONTENTS_CONTENT_POSTDATA_POST_XXNRS_XXNR_ROWDATA_ROW_CELL_DBZBJS;

// The value of one field: a field's value is the ZDZ of the first CELL whose ID is the
// column's ID.
class XMLCELL : public Node {
  CORVANE_ELEMENT(XMLCELL, "CELL")
  CORVANE_TEXT(LJBM)
  CORVANE_TEXT(LJZJ)
  CORVANE_TEXT(ID)   // the COLUMN's ID
  CORVANE_TEXT(ZDMC)
  CORVANE_TEXT(SJLX) // the column's data kind, copied when the entry is saved
  CORVANE_TEXT(ZDZ)  // the value after XmlEscape (a discount column's cell: the product number)
  CORVANE_CHILD(XMLMZDZS, MZDZS)
  CORVANE_CHILD(XMLGPPYHL, GPPYHL)
  CORVANE_CHILD(XMLCELL_DBZBJS, DBZBJS)
};

// One row of an entry form: one CELL per field that has a value.
class XMLROW : public Collection<XMLCELL> {
  CORVANE_COLLECTION(XMLROW, "ROW", "CELL")
};

// The rows of an entry form: one ROW in template mode and for an HTML page, one per stored
// grid row in grid mode.
class XMLROWDATA : public Collection<XMLROW> {
  CORVANE_COLLECTION(XMLROWDATA, "ROWDATA", "ROW")
};

// ---- agents and discounts ------------------------------------------------------------------

// The brands an agent supplies: entry i of PMXH and PPXH belongs together.
class XMLGHXXS : public Node {
  CORVANE_ELEMENT(XMLGHXXS, "GHXXS")
  CORVANE_STRINGS(PMXH)
  CORVANE_STRINGS(PPXH)
};

// An agent entry; ID is matched against a supplier unit's GYSBH.
class XMLDLSXX : public Node {
  CORVANE_ELEMENT(XMLDLSXX, "DLSXX")
  CORVANE_TEXT(ID)
  CORVANE_CHILD(XMLGHXXS, GHXXS)
};

class XMLDLSMD : public Collection<XMLDLSXX> {
  CORVANE_COLLECTION(XMLDLSMD, "DLSMD", "DLSXX")
};

// One value of a discount column for one grid row.
class XMLDISCOUNT : public Node {
  CORVANE_ELEMENT(XMLDISCOUNT, "DISCOUNT")
  CORVANE_TEXT(ID)   // the discount entry
  CORVANE_TEXT(YHL)  // the value
  CORVANE_TEXT(SPXH) // the row's product number
};

class XMLDISCOUNTS : public Collection<XMLDISCOUNT> {
  CORVANE_COLLECTION(XMLDISCOUNTS, "DISCOUNTS", "DISCOUNT")
};

// ---- HTML tables of a posted item ----------------------------------------------------------

class XMLPOSTJHTML_JCOLUMN : public Node {
  CORVANE_ELEMENT(XMLPOSTJHTML_JCOLUMN, "JCOLUMN")
  CORVANE_ATTR(JNAME)
  CORVANE_ATTR(JTYPE)
  CORVANE_ATTR(JVALUE)
};

class XMLPOSTJHTML_JROW : public Collection<XMLPOSTJHTML_JCOLUMN> {
  CORVANE_COLLECTION(XMLPOSTJHTML_JROW, "JROW", "JCOLUMN")
};

class XMLPOSTJHTML_JROWS : public Collection<XMLPOSTJHTML_JROW> {
  CORVANE_COLLECTION(XMLPOSTJHTML_JROWS, "JROWS", "JROW")
};

class XMLPOSTJHTML_JTABLE : public Node {
  CORVANE_ELEMENT(XMLPOSTJHTML_JTABLE, "JTABLE")
  CORVANE_ATTR(TNAME)
  CORVANE_ATTR(PK)
  CORVANE_CHILD(XMLPOSTJHTML_JROWS, JROWS)
};

class XMLPOSTJHTML_JTABLES : public Collection<XMLPOSTJHTML_JTABLE> {
  CORVANE_COLLECTION(XMLPOSTJHTML_JTABLES, "JTABLES", "JTABLE")
};

class XMLPOSTJHTML : public Node {
  CORVANE_ELEMENT(XMLPOSTJHTML, "JHTML")
  CORVANE_TEXT(NRMC)
  CORVANE_TEXT(SXH)
  CORVANE_TEXT(ZHWJ)
  CORVANE_CHILD(XMLPOSTJHTML_JTABLES, JTABLES)
};

class XMLPOSTJHTMLS : public Collection<XMLPOSTJHTML> {
  CORVANE_COLLECTION(XMLPOSTJHTMLS, "JHTMLS", "JHTML")
};

// ---- HTML tables of a content --------------------------------------------------------------

class XMLJHTML_JCOLUMN : public Node {
  CORVANE_ELEMENT(XMLJHTML_JCOLUMN, "JCOLUMN")
  CORVANE_ATTR(JNAME)
  CORVANE_ATTR(JTYPE)
  CORVANE_ATTR(JVALUE)
};

class XMLJHTML_JROW : public Collection<XMLJHTML_JCOLUMN> {
  CORVANE_COLLECTION(XMLJHTML_JROW, "JROW", "JCOLUMN")
};

class XMLJHTML_JROWS : public Collection<XMLJHTML_JROW> {
  CORVANE_COLLECTION(XMLJHTML_JROWS, "JROWS", "JROW")
};

class XMLJHTML_JTABLE : public Node {
  CORVANE_ELEMENT(XMLJHTML_JTABLE, "JTABLE")
  CORVANE_ATTR(TNAME)
  CORVANE_ATTR(PK)
  CORVANE_CHILD(XMLJHTML_JROWS, JROWS)
};

class XMLJHTML_JTABLES : public Collection<XMLJHTML_JTABLE> {
  CORVANE_COLLECTION(XMLJHTML_JTABLES, "JTABLES", "JTABLE")
};

class XMLJHTML : public Node {
  CORVANE_ELEMENT(XMLJHTML, "JHTML")
  CORVANE_TEXT(NRMC)
  CORVANE_TEXT(SXH)
  CORVANE_TEXT(ZHBZ)
  CORVANE_TEXT(HTITLE)
  CORVANE_CHILD(XMLJHTML_JTABLES, JTABLES)
};

class XMLJHTMLS : public Collection<XMLJHTML> {
  CORVANE_COLLECTION(XMLJHTMLS, "JHTMLS", "JHTML")
};

// ---- posted items and entries --------------------------------------------------------------

// One posted item. NRLB takes the content kind codes (ContentKind); by kind NRZ holds the
// escaped text ("0"), the picture or attachment file ("1", "3": "resources/tb/" + name), the
// imported document ("6", "8", "10"), the section's document ("7", "17") or the source client
// file ("18"); it is unused for an entry form ("2", whose rows are in ROWDATA).
class XMLXXNR : public Node {
  CORVANE_ELEMENT(XMLXXNR, "XXNR")
  CORVANE_TEXT(NRLB)
  CORVANE_TEXT(NRZ)
  CORVANE_CHILD(XMLROWDATA, ROWDATA)
  CORVANE_CHILD(XMLDLSMD, DLSMD)
  CORVANE_CHILD(XMLDISCOUNTS, DISCOUNTS)
  CORVANE_TEXT(NRMC) // caption of a picture, shown name of an attachment
  CORVANE_TEXT(PZWJ) // kind "7": the list configuration file; kind "18": the bid list file
  CORVANE_TEXT(ZHWJ) // the converted file (a PDF made from an imported document)
  CORVANE_CHILD(XMLPOSTJHTMLS, JHTMLS)
  CORVANE_TEXT(SFQZ)

  // The files the item names, through the work-folder resolver. NRZ names a file only for the
  // kinds other than "0" and "2"; the caller decides by NRLB.
  CORVANE_WORK_FILE(NRZ)
  CORVANE_WORK_FILE(PZWJ)
  CORVANE_WORK_FILE(ZHWJ)
};

class XMLXXNRS : public Collection<XMLXXNR> {
  CORVANE_COLLECTION(XMLXXNRS, "XXNRS", "XXNR")
};

// The entry of one content for one package (BBH the PACKAGE's ID; empty in a common section).
class XMLPOST : public Node {
  CORVANE_ELEMENT(XMLPOST, "POST")
  CORVANE_TEXT(ID)  // the content's ID
  CORVANE_TEXT(BBH) // the package's ID, or empty
  CORVANE_TEXT(NRYM)
  CORVANE_TEXT(ZZHWJ) // a file of the whole entry, relative to the work folder
  CORVANE_CHILD(XMLXXNRS, XXNRS)
  CORVANE_WORK_FILE(ZZHWJ)
};

class XMLPOSTDATA : public Collection<XMLPOST> {
  CORVANE_COLLECTION(XMLPOSTDATA, "POSTDATA", "POST")
};

} // namespace corvane::model
