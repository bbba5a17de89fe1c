// Every property of the catalogue, section, grid, bill-of-quantities and posted-entry bindings
// set on a fresh tree, in declaration order, and the XML compared with reviewed golden texts.
// The posted-entry shapes are a file format that generation code reads by name: this is where
// their element and attribute names and their nesting are pinned.

#include "model/directories.h"
#include "model/packages.h"
#include "model/project.h"

#include <gtest/gtest.h>

#include "golden_support.h"

namespace corvane::model {
namespace {

// Shorthand for one text property of a class; undefined at the end of the tests.
#define P(Class, Name) MODEL_TEXT_PROP(Class, Name)

// Fills one package with its nested lists. The text properties come in several batches because
// nested elements are declared between them, and the calls keep to that order.
void FillPackage(const XMLPACKAGE& pkg)
{
  using S = XMLPACKAGE;
  SetTexts(pkg, {P(S, ID), P(S, BBH), P(S, BMC), P(S, BMS)});
  // SetInt is given the setter and the getter of the same property, along with the value to use.
  SetInt(pkg, &S::setSFXY, &S::SFXY, 1);
  XMLCATALOG cat = pkg.CATALOGS().Add();
  SetTexts(cat, {P(XMLCATALOG, ID), P(XMLCATALOG, PMBH), P(XMLCATALOG, PMMC), P(XMLCATALOG, GG),
                 P(XMLCATALOG, SL), P(XMLCATALOG, BZ)});
  SetTexts(cat.SUBSECTIONS().Add(), {P(XMLSUBSECTION, ID), P(XMLSUBSECTION, MC), P(XMLSUBSECTION, CGSX),
                                     P(XMLSUBSECTION, CGXX)});
  XMLMUSTRESPONEITEMS must = pkg.MUSTRESPONEITEMS();
  // The second entry is added first and the other inserted before it, so the golden text shows the
  // result of both Add and Insert. The check that follows confirms the order before the text
  // comparison does.
  must.Add("RESPONEITEM 2");
  must.Insert(0, "RESPONEITEM 1");
  EXPECT_EQ(must[0], "RESPONEITEM 1");
  SetTexts(pkg, {P(S, BDBH), P(S, XMFBBBH)});
  SetTexts(pkg.BGLPM().Add(), {P(XMLPROJECT_PACKAGES_PACKAGE_BGLPM, PMBH),
                               P(XMLPROJECT_PACKAGES_PACKAGE_BGLPM, PXYSJMB)});
  SetTexts(pkg, {P(S, ZBKZJ)});
}

// Goes down one branch, from product to trademark to model to parameter, and then sets
// PM_PARAMETERS, which belong to the product itself and not to a model.
void FillProduct(const XMLPTIME& pt)
{
  SetTexts(pt, {P(XMLPTIME, ID), P(XMLPTIME, PMMC)});
  XMLTRADEMARK tm = pt.TRADEMARKS().Add();
  SetTexts(tm, {P(XMLTRADEMARK, ID), P(XMLTRADEMARK, PPBH), P(XMLTRADEMARK, PPMC)});
  XMLMODEL m = tm.MODELS().Add();
  SetTexts(m, {P(XMLMODEL, ID), P(XMLMODEL, CPMC), P(XMLMODEL, CPWZ), P(XMLMODEL, CPTP), P(XMLMODEL, CPMS)});
  SetInt(m, &XMLMODEL::setBZ, &XMLMODEL::BZ, 2);
  SetTexts(m.PARAMETERS().Add(), {P(XMLMODEL_PARAMETER, CSBH), P(XMLMODEL_PARAMETER, CSZ)});
  SetTexts(pt.PM_PARAMETERS().Add(), {P(XMLPARAMETER, ID), P(XMLPARAMETER, CSSM), P(XMLPARAMETER, SFBL),
                                      P(XMLPARAMETER, SJLX), P(XMLPARAMETER, CD), P(XMLPARAMETER, XSW),
                                      P(XMLPARAMETER, SXH)});
}

// One entry in each list is enough to show its element names and its place under the root. VERSION
// is a single element, so it is reached without Add.
TEST(TreeGolden, CatalogueElementsAndNesting)
{
  XMLPROJECT p = NewDocument<XMLPROJECT>();
  SetTexts(p.BDS().Add(), {P(XMLPROJECT_BDS_BD, ID), P(XMLPROJECT_BDS_BD, MC)});
  FillPackage(p.PACKAGES().Add());
  SetTexts(p.PMCSDY().Add(), {P(XMLPROJECT_PMCSDY, ID), P(XMLPROJECT_PMCSDY, PMBH), P(XMLPROJECT_PMCSDY, PMMC),
                              P(XMLPROJECT_PMCSDY, JSZBYQ)});
  SetTexts(p.POSTPMXYWJ().Add(), {P(XMLPROJECT_POSTPMXYWJ, BXH), P(XMLPROJECT_POSTPMXYWJ, PMDYXH),
                                  P(XMLPROJECT_POSTPMXYWJ, PMXYWJ)});
  FillProduct(p.PRODUCTS().Add());
  SetTexts(p.XYZBGHS().Add(), {P(XMLXYZBGH, GYSBH), P(XMLXYZBGH, GYSMC), P(XMLXYZBGH, DWDZ), P(XMLXYZBGH, FRDBXM),
                               P(XMLXYZBGH, LXR), P(XMLXYZBGH, LXDH), P(XMLXYZBGH, LXRHDDH), P(XMLXYZBGH, GYSWZ)});
  SetTexts(p.POSTFBXXS().Add(), {P(XMLPROJECT_POSTFBXXS_POSTFBXX, BID), P(XMLPROJECT_POSTFBXXS_POSTFBXX, WJLB)});
  SetTexts(p.VERSION(), {P(XMLPROJECT_VERSION, EXE_VERSION), P(XMLPROJECT_VERSION, EXE_MSG),
                         P(XMLPROJECT_VERSION, FILE_VERSION), P(XMLPROJECT_VERSION, XSD_VERSION)});
  ExpectGoldenText(IndentedXml(p), "catalogue-properties.xml");
}

// ---- the section tree --------------------------------------------------------------------

void FillColumn(const XMLCOLUMN& c)
{
  using S = XMLCOLUMN;
  SetTexts(c, {P(S, SFWK), P(S, CD), P(S, ID), P(S, ZDMC), P(S, ZDSM), P(S, SJLX)});
  SetInt(c, &S::setXSW, &S::XSW, 2);
  SetTexts(c, {P(S, SJXX), P(S, XSSX), P(S, JYGZ), P(S, SFYT)});
  // Two values show how repeated entries sit inside YTSJ, which a single one would leave open.
  c.YTSJ().Add("YTZ 1");
  c.YTSJ().Add("YTZ 2");
  SetTexts(c, {P(S, KTBZ)});
  SetTexts(c.BZS().Add(), {P(XMLCOLUMN_BZ, BZMC), P(XMLCOLUMN_BZ, BZDM)});
  SetTexts(c, {P(S, SFXS), P(S, BJBJ), P(S, LBJ)});
}

// Sets a sheet field's two attributes; LIE takes `lie`.
template <class Field> void FillField(const Field& f, std::int32_t lie)
{
  // The field classes of the three sheets differ but share these two members, so one template
  // serves them all through the deduced type.
  SetInt(f, &Field::setLIE, &Field::LIE, lie);
  SetTexts(f, {MODEL_TEXT_PROP(Field, JYGZ)});
}

// Fills the three sheets of the bill. Within a sheet the fields get running numbers, so two fields
// whose names were swapped would show up in the golden text as numbers in the wrong place.
void FillData(const XMLCONTENT_DATA& data)
{
  XMLGCLQD q = data.GCLQD();
  SetTexts(q, {P(XMLGCLQD, GFLX)});
  SetInt(q, &XMLGCLQD::setYZQK, &XMLGCLQD::YZQK, 1);

  XMLGCLQD_FBFX fbfx = q.FBFX();
  SetTexts(fbfx, {P(XMLGCLQD_FBFX, SHEET), P(XMLGCLQD_FBFX, HJH)});
  // The same number that the HJ field gets below, so the sheet's own attribute and the field
  // agree. In the next sheet HJLIE is 5 like JE, and in the last one it is 8 like HJ again.
  SetInt(fbfx, &XMLGCLQD_FBFX::setHJLIE, &XMLGCLQD_FBFX::HJLIE, 8);
  SetTexts(fbfx, {P(XMLGCLQD_FBFX, BTHANG)});
  FillField(fbfx.XH(), 1);
  FillField(fbfx.XMBH(), 2);
  FillField(fbfx.XMMC(), 3);
  FillField(fbfx.XMTZ(), 4);
  FillField(fbfx.JLDW(), 5);
  FillField(fbfx.GCSL(), 6);
  FillField(fbfx.ZHDJ(), 7);
  FillField(fbfx.HJ(), 8);
  FillField(fbfx.ZGJ(), 9);

  XMLGCLQD_CSXM csxm = q.CSXM();
  SetTexts(csxm, {P(XMLGCLQD_CSXM, SHEET), P(XMLGCLQD_CSXM, HJH)});
  SetInt(csxm, &XMLGCLQD_CSXM::setHJLIE, &XMLGCLQD_CSXM::HJLIE, 5);
  SetTexts(csxm, {P(XMLGCLQD_CSXM, BTHANG)});
  FillField(csxm.XH(), 1);
  FillField(csxm.XMMC(), 2);
  FillField(csxm.XMSM(), 3);
  FillField(csxm.FL(), 4);
  FillField(csxm.JE(), 5);

  // Unlike the two sheets before it, this one has no BTHANG among the properties set.
  XMLGCLQD_ZYCL zycl = q.ZYCL();
  SetTexts(zycl, {P(XMLGCLQD_ZYCL, SHEET), P(XMLGCLQD_ZYCL, HJH)});
  SetInt(zycl, &XMLGCLQD_ZYCL::setHJLIE, &XMLGCLQD_ZYCL::HJLIE, 8);
  FillField(zycl.XH(), 1);
  FillField(zycl.CLBM(), 2);
  FillField(zycl.CLMC(), 3);
  FillField(zycl.GE(), 4);
  FillField(zycl.DW(), 5);
  FillField(zycl.SL(), 6);
  FillField(zycl.DJ(), 7);
  FillField(zycl.HJ(), 8);
}

void FillCell(const XMLCELL& cell)
{
  using S = XMLCELL;
  SetTexts(cell, {P(S, LJBM), P(S, LJZJ), P(S, ID), P(S, ZDMC), P(S, SJLX), P(S, ZDZ)});
  XMLMZDZS mz = cell.MZDZS();
  // The two MZDZ entries are added with a ZDMC between them on purpose: the golden text then pins
  // where a later MZDZ goes when another kind of entry already follows the first.
  mz.MZDZ().Add("MZDZ 1");
  mz.ZDMC().Add("ZDMC 1");
  mz.MZDZ().Add("MZDZ 2");
  XMLGPPYHL yhl = cell.GPPYHL();
  // Three separate lists share the one GPPYHL element, each with a single entry.
  yhl.PMXH().Add("PMXH 1");
  yhl.PPXH().Add("PPXH 1");
  yhl.YHL().Add("YHL 1");
  SetTexts(cell.DBZBJS().Add(), {P(XMLCELL_DBZBJ, BZMC), P(XMLCELL_DBZBJ, BZDM), P(XMLCELL_DBZBJ, BJ)});
}

// The table tree shared by both forms of JHTML.
template <class Tables> void FillTables(const Tables& tables)
{
  // The content's tables and the posted item's tables are of different types, so the table and
  // column types are taken from what Add returns and then handed to MODEL_TEXT_PROP.
  auto table = tables.Add();
  using Table = decltype(table);
  SetTexts(table, {MODEL_TEXT_PROP(Table, TNAME), MODEL_TEXT_PROP(Table, PK)});
  // The first Add makes a row and the second a column in that row.
  auto column = table.JROWS().Add().Add();
  using Column = decltype(column);
  SetTexts(column, {MODEL_TEXT_PROP(Column, JNAME), MODEL_TEXT_PROP(Column, JTYPE), MODEL_TEXT_PROP(Column, JVALUE)});
}

// Fills one posted item with every kind of nested data at once: a grid cell, an agent entry, a
// discount and a table page. The aim is to cover the names, so the mixture need not make sense as
// an entry.
void FillItem(const XMLXXNR& x)
{
  using S = XMLXXNR;
  SetTexts(x, {P(S, NRLB), P(S, NRZ)});
  // As with the table rows, the first Add makes the ROW and the second the CELL that FillCell then
  // completes.
  FillCell(x.ROWDATA().Add().Add());
  XMLDLSXX agent = x.DLSMD().Add();
  SetTexts(agent, {P(XMLDLSXX, ID)});
  agent.GHXXS().PMXH().Add("PMXH 1");
  agent.GHXXS().PPXH().Add("PPXH 1");
  SetTexts(x.DISCOUNTS().Add(), {P(XMLDISCOUNT, ID), P(XMLDISCOUNT, YHL), P(XMLDISCOUNT, SPXH)});
  SetTexts(x, {P(S, NRMC), P(S, PZWJ), P(S, ZHWJ)});
  XMLPOSTJHTML html = x.JHTMLS().Add();
  SetTexts(html, {P(XMLPOSTJHTML, NRMC), P(XMLPOSTJHTML, SXH), P(XMLPOSTJHTML, ZHWJ)});
  FillTables(html.JTABLES());
  SetTexts(x, {P(S, SFQZ)});
}

// Brings the helpers above together in one content: the bill under DATA, a grid column, a posted
// entry with its item, and a page of the content's own.
void FillContent(const XMLCONTENT& c)
{
  using S = XMLCONTENT;
  SetTexts(c, {P(S, ID),     P(S, NRLB),   P(S, NRMC),   P(S, LX),     P(S, NR),      P(S, TBYQ),    P(S, GMTJ),
               P(S, BGFS),   P(S, SXH),    P(S, NRXZ),   P(S, MCSC),   P(S, XHSC),    P(S, ZJNRS),   P(S, ZJWZ),
               P(S, ZJTP),   P(S, ZJFJ),   P(S, FJLX),   P(S, WJDX),   P(S, ZJTPLX),  P(S, ZJTPDX),  P(S, ZJFJLX),
               P(S, ZJFJDX), P(S, SFYXZJH), P(S, SFZDJS), P(S, BGSFYXWK)});
  FillData(c.DATA());
  SetTexts(c, {P(S, SFXZ)});
  FillColumn(c.GRID().Add());
  XMLPOST post = c.POSTDATA().Add();
  SetTexts(post, {P(XMLPOST, ID), P(XMLPOST, BBH), P(XMLPOST, NRYM), P(XMLPOST, ZZHWJ)});
  FillItem(post.XXNRS().Add());
  // This page has ZHBZ and HTITLE where the posted form, filled in FillItem, has ZHWJ; the tables
  // below them are built by the same template.
  XMLJHTML html = c.JHTMLS().Add();
  SetTexts(html, {P(XMLJHTML, NRMC), P(XMLJHTML, SXH), P(XMLJHTML, ZHBZ), P(XMLJHTML, HTITLE)});
  FillTables(html.JTABLES());
}

// One directory with one content reaches the whole section tree, down to the cells and table
// columns. A renamed or moved element therefore changes the single text compared at the end.
TEST(TreeGolden, SectionContentGridAndPostedElementsAndNesting)
{
  XMLPROJECT p = NewDocument<XMLPROJECT>();
  XMLDIRECTORY d = p.DIRECTORIES().Add();
  using S = XMLDIRECTORY;
  SetTexts(d, {P(S, ID), P(S, FBH), P(S, ZLMC), P(S, MLLB), P(S, MBTG), P(S, SXH), P(S, DDCY)});
  // Two entries, so that the golden text shows how repeated values are laid out within SYBDS.
  d.SYBDS().Add("BID 1");
  d.SYBDS().Add("BID 2");
  SetTexts(d, {P(S, WJLB)});
  SetTexts(d.GLPSXS().Add(), {P(XMLGLPSX, LB), P(XMLGLPSX, PSXMC), P(XMLGLPSX, FZXX), P(XMLGLPSX, FZSX)});
  SetTexts(d, {P(S, ZDYBJSM), P(S, ZZHWJ)});
  FillContent(d.CONTENTS().Add());
  ExpectGoldenText(IndentedXml(p), "sections-properties.xml");
}

#undef P

} // namespace
} // namespace corvane::model
