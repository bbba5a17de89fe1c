#pragma once
// The subtrees of PROJECT that describe what is tendered and who bids: the BD list, the
// packages with their catalogue items and required responses, the package-level lists PMCSDY
// and POSTPMXYWJ, the product catalogue (items, trademarks, models, parameters), the supplier
// units, POSTFBXXS and the required client version (see model/xmlbind.h for the rules every
// binding follows). Every value is text unless declared with an INT macro.

#include <filesystem>
#include <optional>

#include "model/workfile.h"
#include "model/xmlbind.h"

namespace corvane::model {

// The hosted text list of an element that carries a repeated text child directly among its
// other children (MZDZ and ZDMC under MZDZS, PMXH, PPXH and YHL under GPPYHL, PMXH and PPXH
// under GHXXS). An item whose element is empty reads as "": the entry forms write such items
// themselves, and a conversion error there would make the next save fail on them.
using XMLString_List = TextList;

// ---- the BD list ---------------------------------------------------------------------------

class XMLPROJECT_BDS_BD : public Node {
  CORVANE_ELEMENT(XMLPROJECT_BDS_BD, "BD")
  CORVANE_TEXT(ID) // the identifier a section's SYBDS may name
  CORVANE_TEXT(MC)
};

class XMLPROJECT_BDS : public Collection<XMLPROJECT_BDS_BD> {
  CORVANE_COLLECTION(XMLPROJECT_BDS, "BDS", "BD")
};

// ---- packages ------------------------------------------------------------------------------

class XMLSUBSECTION : public Node {
  CORVANE_ELEMENT(XMLSUBSECTION, "SUBSECTION")
  CORVANE_TEXT(ID)
  CORVANE_TEXT(MC)
  CORVANE_TEXT(CGSX)
  CORVANE_TEXT(CGXX)
};

class XMLSUBSECTIONS : public Collection<XMLSUBSECTION> {
  CORVANE_COLLECTION(XMLSUBSECTIONS, "SUBSECTIONS", "SUBSECTION")
};

// A catalogue item of a package; the package wrapper lists it as PMMC, GG, SL and BZ joined by
// tabs.
class XMLCATALOG : public Node {
  CORVANE_ELEMENT(XMLCATALOG, "CATALOG")
  CORVANE_TEXT(ID)
  CORVANE_TEXT(PMBH)
  CORVANE_TEXT(PMMC)
  CORVANE_TEXT(GG)
  CORVANE_TEXT(SL)
  CORVANE_TEXT(BZ)
  CORVANE_CHILD(XMLSUBSECTIONS, SUBSECTIONS)
};

class XMLCATALOGS : public Collection<XMLCATALOG> {
  CORVANE_COLLECTION(XMLCATALOGS, "CATALOGS", "CATALOG")
};

// The required responses of a package: RESPONEITEM texts; an empty item reads "".
class XMLMUSTRESPONEITEMS : public TextList {
  CORVANE_TEXTLIST(XMLMUSTRESPONEITEMS, "MUSTRESPONEITEMS", "RESPONEITEM")
};

class XMLPROJECT_PACKAGES_PACKAGE_BGLPM : public Node {
  CORVANE_ELEMENT(XMLPROJECT_PACKAGES_PACKAGE_BGLPM, "BGLPM")
  CORVANE_TEXT(PMBH)
  CORVANE_TEXT(PXYSJMB)
};
using XMLPROJECT_PACKAGES_PACKAGE_BGLPMList = HostedList<XMLPROJECT_PACKAGES_PACKAGE_BGLPM>;

class XMLPACKAGE : public Node {
  CORVANE_ELEMENT(XMLPACKAGE, "PACKAGE")
  CORVANE_TEXT(ID)         // package identifier: posted entries name their package by it
  CORVANE_TEXT(BBH)        // package number, shown as BBH + "[" + BMC + "]"
  CORVANE_TEXT(BMC)        // package name ("{BMC}" of the cover templates)
  CORVANE_TEXT(BMS)        // "{BMS}" of the cover templates
  CORVANE_INT_OR(SFXY, 0)  // 1 = the supplier bids for the package; empty or missing reads 0
  CORVANE_CHILD(XMLCATALOGS, CATALOGS)
  CORVANE_CHILD(XMLMUSTRESPONEITEMS, MUSTRESPONEITEMS)
  CORVANE_TEXT(BDBH)
  CORVANE_TEXT(XMFBBBH)
  CORVANE_HOSTED(XMLPROJECT_PACKAGES_PACKAGE_BGLPM, BGLPM)
  CORVANE_TEXT(ZBKZJ)
};

class XMLPACKAGES : public Collection<XMLPACKAGE> {
  CORVANE_COLLECTION(XMLPACKAGES, "PACKAGES", "PACKAGE")
};

// ---- package-level lists directly under PROJECT --------------------------------------------

class XMLPROJECT_PMCSDY : public Node {
  CORVANE_ELEMENT(XMLPROJECT_PMCSDY, "PMCSDY")
  CORVANE_TEXT(ID)
  CORVANE_TEXT(PMBH)
  CORVANE_TEXT(PMMC)
  CORVANE_TEXT(JSZBYQ)
};
using XMLPROJECT_PMCSDYList = HostedList<XMLPROJECT_PMCSDY>;

class XMLPROJECT_POSTPMXYWJ : public Node {
  CORVANE_ELEMENT(XMLPROJECT_POSTPMXYWJ, "POSTPMXYWJ")
  CORVANE_TEXT(BXH)
  CORVANE_TEXT(PMDYXH)
  CORVANE_TEXT(PMXYWJ)
};
using XMLPROJECT_POSTPMXYWJList = HostedList<XMLPROJECT_POSTPMXYWJ>;

// ---- product catalogue ---------------------------------------------------------------------

// A parameter value of a model (PARAMETER under MODEL).
class XMLMODEL_PARAMETER : public Node {
  CORVANE_ELEMENT(XMLMODEL_PARAMETER, "PARAMETER")
  CORVANE_TEXT(CSBH)
  CORVANE_TEXT(CSZ)
};

class XMLMODEL_PARAMETERS : public Collection<XMLMODEL_PARAMETER> {
  CORVANE_COLLECTION(XMLMODEL_PARAMETERS, "PARAMETERS", "PARAMETER")
};

class XMLMODEL : public Node {
  CORVANE_ELEMENT(XMLMODEL, "MODEL")
  CORVANE_TEXT(ID)
  CORVANE_TEXT(CPMC) // the name under which the model's picture is listed
  CORVANE_TEXT(CPWZ)
  CORVANE_TEXT(CPTP) // the model's picture, relative to the work folder
  CORVANE_TEXT(CPMS)
  CORVANE_INT(BZ)    // no empty-value rule: empty or missing fails with ConversionError
  CORVANE_CHILD(XMLMODEL_PARAMETERS, PARAMETERS)
  CORVANE_WORK_FILE(CPTP)
};

class XMLMODELS : public Collection<XMLMODEL> {
  CORVANE_COLLECTION(XMLMODELS, "MODELS", "MODEL")
};

class XMLTRADEMARK : public Node {
  CORVANE_ELEMENT(XMLTRADEMARK, "TRADEMARK")
  CORVANE_TEXT(ID) // what a GPPYHL's PPXH names
  CORVANE_TEXT(PPBH)
  CORVANE_TEXT(PPMC)
  CORVANE_CHILD(XMLMODELS, MODELS)
};

class XMLTRADEMARKS : public Collection<XMLTRADEMARK> {
  CORVANE_COLLECTION(XMLTRADEMARKS, "TRADEMARKS", "TRADEMARK")
};

// A parameter of a catalogue item (PM_PARAMETER under PTIME). SFBL, CD, XSW and SXH are
// numbers to the data module but text in the binding.
class XMLPARAMETER : public Node {
  CORVANE_ELEMENT(XMLPARAMETER, "PM_PARAMETER")
  CORVANE_TEXT(ID)
  CORVANE_TEXT(CSSM)
  CORVANE_TEXT(SFBL)
  CORVANE_TEXT(SJLX)
  CORVANE_TEXT(CD)
  CORVANE_TEXT(XSW)
  CORVANE_TEXT(SXH)
};

class XMLPARAMETERS : public Collection<XMLPARAMETER> {
  CORVANE_COLLECTION(XMLPARAMETERS, "PM_PARAMETERS", "PM_PARAMETER")
};

class XMLPTIME : public Node {
  CORVANE_ELEMENT(XMLPTIME, "PTIME")
  CORVANE_TEXT(ID)
  CORVANE_TEXT(PMMC)
  CORVANE_CHILD(XMLTRADEMARKS, TRADEMARKS)
  CORVANE_CHILD(XMLPARAMETERS, PM_PARAMETERS)
};

class XMLPRODUCTS : public Collection<XMLPTIME> {
  CORVANE_COLLECTION(XMLPRODUCTS, "PRODUCTS", "PTIME")
};

// ---- supplier units ------------------------------------------------------------------------

class XMLXYZBGH : public Node {
  CORVANE_ELEMENT(XMLXYZBGH, "XYZBGH")
  CORVANE_TEXT(GYSBH)   // key of the unit
  CORVANE_TEXT(GYSMC)   // "单位名称"
  CORVANE_TEXT(DWDZ)    // "单位地址"
  CORVANE_TEXT(FRDBXM)  // "法定代表人姓名"
  CORVANE_TEXT(LXR)     // "联系人姓名"
  CORVANE_TEXT(LXDH)    // "联系人手机"
  CORVANE_TEXT(LXRHDDH) // "联系人固定电话"
  CORVANE_TEXT(GYSWZ)   // "供应商网址"
};

class XMLXYZBGHS : public Collection<XMLXYZBGH> {
  CORVANE_COLLECTION(XMLXYZBGHS, "XYZBGHS", "XYZBGH")
};

// ---- POSTFBXXS and the client version ------------------------------------------------------

// One packed package: the export packers clear the list and add one per package they pack.
class XMLPROJECT_POSTFBXXS_POSTFBXX : public Node {
  CORVANE_ELEMENT(XMLPROJECT_POSTFBXXS_POSTFBXX, "POSTFBXX")
  CORVANE_TEXT(BID)
  CORVANE_TEXT(WJLB) // text here, unlike the file list's Integer WJLB
};

class XMLPROJECT_POSTFBXXS : public Collection<XMLPROJECT_POSTFBXXS_POSTFBXX> {
  CORVANE_COLLECTION(XMLPROJECT_POSTFBXXS, "POSTFBXXS", "POSTFBXX")
};

class XMLPROJECT_VERSION : public Node {
  CORVANE_ELEMENT(XMLPROJECT_VERSION, "VERSION")
  CORVANE_TEXT(EXE_VERSION) // lowest client version that may open the tender (trimmed by the open)
  CORVANE_TEXT(EXE_MSG)
  CORVANE_TEXT(FILE_VERSION)
  CORVANE_TEXT(XSD_VERSION)
};

} // namespace corvane::model
