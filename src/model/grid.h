#pragma once
// The fields of an entry form (GRID, one COLUMN per field) and the bill of quantities that a
// content carries under DATA (see model/xmlbind.h for the rules every binding follows).

#include "model/xmlbind.h"

namespace corvane::model {

// Data kind codes of a column's SJLX (the editors of each are the entry forms' business).
namespace FieldKind {
inline constexpr const char* Capital = "Q";       // amount also shown in Chinese capitals
inline constexpr const char* MultiCurrency = "B"; // quotes in several currencies (DBZBJS)
inline constexpr const char* Discount = "Y";      // discount rate (GPPYHL with ZBJGBZ 2 or 3)
inline constexpr const char* Choice = "L";        // one of the SJXX options
inline constexpr const char* ProductNumber = "P"; // a grid row without it is not stored
inline constexpr const char* RowDiscounts = "R";  // stored in the posted item's DISCOUNTS
inline constexpr const char* ShortText = "C";     // at most CD / 2 characters
} // namespace FieldKind

// The preset values of a column (YTZ texts), one per preset grid row; a multi-currency value
// holds amount, currency code and currency name separated by ";".
class XMLYTSJ : public TextList {
  CORVANE_TEXTLIST(XMLYTSJ, "YTSJ", "YTZ")
};

// A currency offered by a multi-currency field.
class XMLPROJECT_DIRECTORIES_DIRECTORY_CONTENTS_CONTENT_GRID_COLUMN_BZS_BZ : public Node {
  CORVANE_ELEMENT(XMLPROJECT_DIRECTORIES_DIRECTORY_CONTENTS_CONTENT_GRID_COLUMN_BZS_BZ, "BZ")
  CORVANE_TEXT(BZMC) // currency name
  CORVANE_TEXT(BZDM) // currency code
};

class XMLPROJECT_DIRECTORIES_DIRECTORY_CONTENTS_CONTENT_GRID_COLUMN_BZS
    : public Collection<XMLPROJECT_DIRECTORIES_DIRECTORY_CONTENTS_CONTENT_GRID_COLUMN_BZS_BZ> {
  CORVANE_COLLECTION(XMLPROJECT_DIRECTORIES_DIRECTORY_CONTENTS_CONTENT_GRID_COLUMN_BZS, "BZS", "BZ")
};

// Short names of the column's currency list.
using XMLCOLUMN_BZ = XMLPROJECT_DIRECTORIES_DIRECTORY_CONTENTS_CONTENT_GRID_COLUMN_BZS_BZ;
using XMLCOLUMN_BZS = XMLPROJECT_DIRECTORIES_DIRECTORY_CONTENTS_CONTENT_GRID_COLUMN_BZS;

// One field of an entry form. Its value in a posted row is the CELL whose ID equals the
// column's ID; in a template text the placeholder "{" + ZDMC + "}" marks it.
class XMLCOLUMN : public Node {
  CORVANE_ELEMENT(XMLCOLUMN, "COLUMN")
  CORVANE_TEXT(SFWK)     // "false" = the field must be filled
  CORVANE_TEXT(CD)       // length: digits of a number, twice the characters of a "C" text
  CORVANE_TEXT(ID)       // identifier of the field (CELL's ID)
  CORVANE_TEXT(ZDMC)     // name of the field
  CORVANE_TEXT(ZDSM)     // caption: table header, label and hint of the editor
  CORVANE_TEXT(SJLX)     // data kind code (FieldKind)
  CORVANE_INT_OR(XSW, 0) // decimal places; empty or missing reads 0
  CORVANE_TEXT(SJXX)     // options of a choice field, "|"-separated
  CORVANE_TEXT(XSSX)     // display order, read as an integer (0 when not a number)
  CORVANE_TEXT(JYGZ)
  CORVANE_TEXT(SFYT)     // 1 = the YTSJ values preset the grid's rows
  CORVANE_CHILD(XMLYTSJ, YTSJ)
  CORVANE_TEXT(KTBZ)
  CORVANE_CHILD(XMLCOLUMN_BZS, BZS)
  CORVANE_TEXT(SFXS)     // "0" = left out of the rendered table
  CORVANE_TEXT(BJBJ)
  CORVANE_TEXT(LBJ)
};

// The fields of a content's entry form, in form order.
class XMLGRID : public Collection<XMLCOLUMN> {
  CORVANE_COLLECTION(XMLGRID, "GRID", "COLUMN")
};

// ---- the bill of quantities ----------------------------------------------------------------
// Carried only: nothing in the suite reads or writes its values. Its Integer values (YZQK,
// HJLIE, LIE) read an empty or missing text as 0, so that walking a partly filled bill never
// fails.

// A field element of a sheet: where its column lies (LIE) and its check rule (JYGZ), both
// attributes.
#define CORVANE_GCLQD_FIELD(Class, Tag)                                                        \
  class Class : public Node {                                                                  \
    CORVANE_ELEMENT(Class, Tag)                                                                \
    CORVANE_ATTR_INT_OR(LIE, 0)                                                                \
    CORVANE_ATTR(JYGZ)                                                                         \
  };

CORVANE_GCLQD_FIELD(XMLGCLQD_FBFX_XH, "XH")
CORVANE_GCLQD_FIELD(XMLGCLQD_FBFX_XMBH, "XMBH")
CORVANE_GCLQD_FIELD(XMLGCLQD_FBFX_XMMC, "XMMC")
CORVANE_GCLQD_FIELD(XMLGCLQD_FBFX_XMTZ, "XMTZ")
CORVANE_GCLQD_FIELD(XMLGCLQD_FBFX_JLDW, "JLDW")
CORVANE_GCLQD_FIELD(XMLGCLQD_FBFX_GCSL, "GCSL")
CORVANE_GCLQD_FIELD(XMLGCLQD_FBFX_ZHDJ, "ZHDJ")
CORVANE_GCLQD_FIELD(XMLGCLQD_FBFX_HJ, "HJ")
CORVANE_GCLQD_FIELD(XMLGCLQD_FBFX_ZGJ, "ZGJ")

CORVANE_GCLQD_FIELD(XMLGCLQD_CSXM_XH, "XH")
CORVANE_GCLQD_FIELD(XMLGCLQD_CSXM_XMMC, "XMMC")
CORVANE_GCLQD_FIELD(XMLGCLQD_CSXM_XMSM, "XMSM")
CORVANE_GCLQD_FIELD(XMLGCLQD_CSXM_FL, "FL")
CORVANE_GCLQD_FIELD(XMLGCLQD_CSXM_JE, "JE")

CORVANE_GCLQD_FIELD(XMLGCLQD_ZYCL_XH, "XH")
CORVANE_GCLQD_FIELD(XMLGCLQD_ZYCL_CLBM, "CLBM")
CORVANE_GCLQD_FIELD(XMLGCLQD_ZYCL_CLMC, "CLMC")
CORVANE_GCLQD_FIELD(XMLGCLQD_ZYCL_GE, "GE")
CORVANE_GCLQD_FIELD(XMLGCLQD_ZYCL_DW, "DW")
CORVANE_GCLQD_FIELD(XMLGCLQD_ZYCL_SL, "SL")
CORVANE_GCLQD_FIELD(XMLGCLQD_ZYCL_DJ, "DJ")
CORVANE_GCLQD_FIELD(XMLGCLQD_ZYCL_HJ, "HJ")

#undef CORVANE_GCLQD_FIELD

// The sheet of itemised works: sheet data as attributes, fields as child elements.
class XMLGCLQD_FBFX : public Node {
  CORVANE_ELEMENT(XMLGCLQD_FBFX, "FBFX")
  CORVANE_ATTR(SHEET)
  CORVANE_ATTR(HJH)
  CORVANE_ATTR_INT_OR(HJLIE, 0)
  CORVANE_ATTR(BTHANG)
  CORVANE_CHILD(XMLGCLQD_FBFX_XH, XH)
  CORVANE_CHILD(XMLGCLQD_FBFX_XMBH, XMBH)
  CORVANE_CHILD(XMLGCLQD_FBFX_XMMC, XMMC)
  CORVANE_CHILD(XMLGCLQD_FBFX_XMTZ, XMTZ)
  CORVANE_CHILD(XMLGCLQD_FBFX_JLDW, JLDW)
  CORVANE_CHILD(XMLGCLQD_FBFX_GCSL, GCSL)
  CORVANE_CHILD(XMLGCLQD_FBFX_ZHDJ, ZHDJ)
  CORVANE_CHILD(XMLGCLQD_FBFX_HJ, HJ)
  CORVANE_CHILD(XMLGCLQD_FBFX_ZGJ, ZGJ)
};

// The sheet of measures.
class XMLGCLQD_CSXM : public Node {
  CORVANE_ELEMENT(XMLGCLQD_CSXM, "CSXM")
  CORVANE_ATTR(SHEET)
  CORVANE_ATTR(HJH)
  CORVANE_ATTR_INT_OR(HJLIE, 0)
  CORVANE_ATTR(BTHANG)
  CORVANE_CHILD(XMLGCLQD_CSXM_XH, XH)
  CORVANE_CHILD(XMLGCLQD_CSXM_XMMC, XMMC)
  CORVANE_CHILD(XMLGCLQD_CSXM_XMSM, XMSM)
  CORVANE_CHILD(XMLGCLQD_CSXM_FL, FL)
  CORVANE_CHILD(XMLGCLQD_CSXM_JE, JE)
};

// The sheet of main materials.
class XMLGCLQD_ZYCL : public Node {
  CORVANE_ELEMENT(XMLGCLQD_ZYCL, "ZYCL")
  CORVANE_ATTR(SHEET)
  CORVANE_ATTR(HJH)
  CORVANE_ATTR_INT_OR(HJLIE, 0)
  CORVANE_CHILD(XMLGCLQD_ZYCL_XH, XH)
  CORVANE_CHILD(XMLGCLQD_ZYCL_CLBM, CLBM)
  CORVANE_CHILD(XMLGCLQD_ZYCL_CLMC, CLMC)
  CORVANE_CHILD(XMLGCLQD_ZYCL_GE, GE)
  CORVANE_CHILD(XMLGCLQD_ZYCL_DW, DW)
  CORVANE_CHILD(XMLGCLQD_ZYCL_SL, SL)
  CORVANE_CHILD(XMLGCLQD_ZYCL_DJ, DJ)
  CORVANE_CHILD(XMLGCLQD_ZYCL_HJ, HJ)
};

class XMLGCLQD : public Node {
  CORVANE_ELEMENT(XMLGCLQD, "GCLQD")
  CORVANE_TEXT(GFLX)
  CORVANE_INT_OR(YZQK, 0)
  CORVANE_CHILD(XMLGCLQD_FBFX, FBFX)
  CORVANE_CHILD(XMLGCLQD_CSXM, CSXM)
  CORVANE_CHILD(XMLGCLQD_ZYCL, ZYCL)
};

class XMLCONTENT_DATA : public Node {
  CORVANE_ELEMENT(XMLCONTENT_DATA, "DATA")
  CORVANE_CHILD(XMLGCLQD, GCLQD)
};

} // namespace corvane::model
