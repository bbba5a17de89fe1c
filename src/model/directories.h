#pragma once
// The section tree of the bid under PROJECT's DIRECTORIES: a flat list of DIRECTORY elements
// that form a tree through FBH, each holding the CONTENTS the supplier fills (see
// model/xmlbind.h for the rules every binding follows). Relative file names are relative to
// the work folder and reach the disk only through the work-folder resolver.

#include <filesystem>
#include <optional>

#include "model/grid.h"
#include "model/postdata.h"
#include "model/workfile.h"
#include "model/xmlbind.h"

namespace corvane::model {

// Content kinds: a CONTENT's NRLB, and the kind of a posted item (XXNR's NRLB).
namespace ContentKind {
inline constexpr const char* Text = "0";         // a text, with appended texts, pictures, attachments
inline constexpr const char* Picture = "1";
inline constexpr const char* EntryForm = "2";    // laid out by BGFS
inline constexpr const char* Attachment = "3";
inline constexpr const char* Document = "6";     // imported document; single template download
inline constexpr const char* QuantityList = "7"; // document file and list configuration file
inline constexpr const char* Document8 = "8";
inline constexpr const char* Document10 = "10";  // not counted among the items to fill
inline constexpr const char* SourceFile = "17";  // source client file
inline constexpr const char* BidList = "18";     // bid list file and source client file
} // namespace ContentKind

// Layouts of an entry form (CONTENT's BGFS).
namespace FormLayout {
inline constexpr const char* Grid = "0";     // rows under the GRID columns
inline constexpr const char* Template = "1"; // template text NR with "{ZDMC}" placeholders
inline constexpr const char* HtmlPage = "2"; // HTML body NR with inputs named by ZDMC
} // namespace FormLayout

// One entry item of a section.
class XMLCONTENT : public Node {
  CORVANE_ELEMENT(XMLCONTENT, "CONTENT")
  CORVANE_TEXT(ID)      // every POST made for the content carries it
  CORVANE_TEXT(NRLB)    // content kind (ContentKind)
  CORVANE_TEXT(NRMC)    // caption of the group; name under which its files are listed
  CORVANE_TEXT(LX)      // 1 (as an integer) = an item the supplier must fill
  CORVANE_TEXT(NR)      // template text, HTML body (maybe CDATA) or template file, by kind
  CORVANE_TEXT(TBYQ)
  CORVANE_TEXT(GMTJ)
  CORVANE_TEXT(BGFS)    // layout of an entry form (FormLayout)
  CORVANE_TEXT(SXH)     // group number in the section's entry form (as an integer, default 1)
  CORVANE_TEXT(NRXZ)
  CORVANE_TEXT(MCSC)
  CORVANE_TEXT(XHSC)
  CORVANE_TEXT(ZJNRS)   // most items the supplier may append (0 or less: no limit)
  CORVANE_TEXT(ZJWZ)    // "1" offers appending texts
  CORVANE_TEXT(ZJTP)    // "1" offers appending pictures
  CORVANE_TEXT(ZJFJ)    // "1" offers appending attachments
  CORVANE_TEXT(FJLX)    // accepted extensions, "|"-separated
  CORVANE_TEXT(WJDX)    // largest accepted file, megabytes
  CORVANE_TEXT(ZJTPLX)  // accepted picture extensions
  CORVANE_TEXT(ZJTPDX)  // largest appended picture, megabytes
  CORVANE_TEXT(ZJFJLX)  // accepted attachment extensions
  CORVANE_TEXT(ZJFJDX)  // largest appended attachment, megabytes
  CORVANE_TEXT(SFYXZJH) // "1" hides the grid's add and delete row buttons
  CORVANE_TEXT(SFZDJS)  // 1 makes the multi-currency amounts read-only
  CORVANE_TEXT(BGSFYXWK)
  CORVANE_CHILD(XMLCONTENT_DATA, DATA)
  CORVANE_TEXT(SFXZ)    // "1" once the section's template file was saved to disk
  CORVANE_CHILD(XMLGRID, GRID)
  CORVANE_CHILD(XMLPOSTDATA, POSTDATA)
  CORVANE_CHILD(XMLJHTMLS, JHTMLS)

  // The template file NR names, for the document kinds ("6", "8", "10") and the file list's
  // fallback; the caller decides by NRLB.
  CORVANE_WORK_FILE(NR)
};

class XMLCONTENTS : public Collection<XMLCONTENT> {
  CORVANE_COLLECTION(XMLCONTENTS, "CONTENTS", "CONTENT")
};

// The packages a section applies to (BID texts, each a PACKAGE's ID); empty: the whole project.
class XMLSYBDS : public TextList {
  CORVANE_TEXTLIST(XMLSYBDS, "SYBDS", "BID")
};

class XMLPROJECT_DIRECTORIES_DIRECTORY_GLPSXS_GLPSX : public Node {
  CORVANE_ELEMENT(XMLPROJECT_DIRECTORIES_DIRECTORY_GLPSXS_GLPSX, "GLPSX")
  CORVANE_TEXT(LB)
  CORVANE_TEXT(PSXMC)
  CORVANE_TEXT(FZXX)
  CORVANE_TEXT(FZSX)
};

class XMLPROJECT_DIRECTORIES_DIRECTORY_GLPSXS : public Collection<XMLPROJECT_DIRECTORIES_DIRECTORY_GLPSXS_GLPSX> {
  CORVANE_COLLECTION(XMLPROJECT_DIRECTORIES_DIRECTORY_GLPSXS, "GLPSXS", "GLPSX")
};

// Short names of a section's GLPSX list.
using XMLGLPSX = XMLPROJECT_DIRECTORIES_DIRECTORY_GLPSXS_GLPSX;
using XMLGLPSXS = XMLPROJECT_DIRECTORIES_DIRECTORY_GLPSXS;

// One section of the bid.
class XMLDIRECTORY : public Node {
  CORVANE_ELEMENT(XMLDIRECTORY, "DIRECTORY")
  CORVANE_TEXT(ID)   // child sections name it in their FBH
  CORVANE_TEXT(FBH)  // the parent's ID; no earlier section with it: a top-level section
  CORVANE_TEXT(ZLMC) // title of the section
  CORVANE_TEXT(MLLB) // category code ("26" is left out of the per-package bid document)
  CORVANE_TEXT(MBTG) // "1" entries per package, "0" common; rewritten from SYBDS at open
  CORVANE_TEXT(SXH)
  CORVANE_TEXT(DDCY)
  CORVANE_CHILD(XMLSYBDS, SYBDS)
  CORVANE_TEXT(WJLB)
  CORVANE_CHILD(XMLGLPSXS, GLPSXS)
  CORVANE_TEXT(ZDYBJSM)
  CORVANE_TEXT(ZZHWJ)
  CORVANE_CHILD(XMLCONTENTS, CONTENTS)
  CORVANE_WORK_FILE(ZZHWJ)
};

// The sections, in the order of the section tree.
class XMLDIRECTORIES : public Collection<XMLDIRECTORY> {
  CORVANE_COLLECTION(XMLDIRECTORIES, "DIRECTORIES", "DIRECTORY")
};

} // namespace corvane::model
