#pragma once
// The root of the project data file, PROJECT (see model/xmlbind.h for the rules every binding
// follows). All 53 values are text; the getters of the nine children create them when missing.

#include <filesystem>

#include "model/directories.h"
#include "model/packages.h"
#include "model/xmlbind.h"

namespace corvane::model {

// What the open step uses when PDFWATER is empty.
inline constexpr const char* kDefaultWatermark = "投标文件制作工具专用";

class XMLPROJECT : public Node {
  CORVANE_ELEMENT(XMLPROJECT, "PROJECT")
  CORVANE_TEXT(ID)              // project identifier (the work log's XMBH)
  CORVANE_TEXT(ZBBH)            // tender project number
  CORVANE_TEXT(XMMC)            // tender project name
  CORVANE_TEXT(LXSJ)
  CORVANE_TEXT(CGFS)            // procurement method
  CORVANE_TEXT(GGRQ)
  CORVANE_TEXT(KBSJ)            // bid-opening time, "yyyymmdd..." at its start
  CORVANE_TEXT(KBDD)            // bid-opening place
  CORVANE_TEXT(XMJJ)
  CORVANE_TEXT(DLJGMC)          // tendering agency's name
  CORVANE_TEXT(LXDH)
  CORVANE_TEXT(CZ)
  CORVANE_TEXT(XMLB)
  CORVANE_TEXT(XMFZR)
  CORVANE_TEXT(BMGYSXH)
  CORVANE_TEXT(GYSBH)           // supplier identifier (the work log's GYSBH)
  CORVANE_TEXT(GYSMC)           // supplier name
  CORVANE_TEXT(DLJGLXR)
  CORVANE_TEXT(DLJG_CERT)       // agency's encryption certificate, Base64
  CORVANE_TEXT(JD_GYSXX_ZZDM)
  CORVANE_TEXT(ZB_BMGYS_GYSLXR)
  CORVANE_TEXT(ZB_BMGYS_GYSLXDH)
  CORVANE_TEXT(HASKEY)          // certificate flag
  CORVANE_TEXT(UPLOADWJMC)
  CORVANE_TEXT(FWCN)
  CORVANE_TEXT(CXBZ)
  CORVANE_TEXT(RandomNum)
  CORVANE_TEXT(PSLB)
  CORVANE_TEXT(ZBJGBZ)
  CORVANE_TEXT(TbwjPdfScfs)     // bid PDF generation mode
  CORVANE_TEXT(GysKeyid)        // certificate the tender is bound to
  CORVANE_TEXT(SfdcXdoc)
  CORVANE_TEXT(YWLB)
  CORVANE_TEXT(FBKB)            // "1" = stepwise bid opening
  CORVANE_TEXT(JMLX)            // encryption recipients: 1 supplier, 2 agency, 4 server
  CORVANE_TEXT(DBDCLX)          // packing and export type
  CORVANE_TEXT(SFQZ)            // "1" = the bid PDF is sealed
  CORVANE_TEXT(SFQM)            // "1" = the bid is signed
  CORVANE_TEXT(SERVER_CERT)     // platform server's encryption certificate, Base64
  CORVANE_TEXT(GysKeybz)        // supplier's certificate-authority kind word
  CORVANE_TEXT(DljgKeybz)       // agency's kind word
  CORVANE_TEXT(ServerKeybz)     // server's kind word
  CORVANE_TEXT(AppId)           // signing-service application identity
  CORVANE_TEXT(AppSecret)       // signing-service secret: never log or show it
  CORVANE_TEXT(InitInfo)
  CORVANE_TEXT(TBWJZDZ)
  CORVANE_TEXT(SCXM)
  CORVANE_TEXT(PBMS)
  CORVANE_TEXT(XMXZ)
  CORVANE_TEXT(YDZSBZ)
  CORVANE_TEXT(GYS_CERT)
  CORVANE_TEXT(machine_code)    // handed on unchanged to the encryption server
  CORVANE_TEXT(PDFWATER)        // watermark text; empty: kDefaultWatermark
  CORVANE_CHILD(XMLPROJECT_BDS, BDS)
  CORVANE_CHILD(XMLPACKAGES, PACKAGES)
  CORVANE_HOSTED(XMLPROJECT_PMCSDY, PMCSDY)
  CORVANE_HOSTED(XMLPROJECT_POSTPMXYWJ, POSTPMXYWJ)
  CORVANE_CHILD(XMLPRODUCTS, PRODUCTS)
  CORVANE_CHILD(XMLXYZBGHS, XYZBGHS)
  CORVANE_CHILD(XMLDIRECTORIES, DIRECTORIES)
  CORVANE_CHILD(XMLPROJECT_POSTFBXXS, POSTFBXXS)
  CORVANE_CHILD(XMLPROJECT_VERSION, VERSION)
};

// Parses the project data file and binds its root PROJECT (XmlLoadError, RootMismatchError).
// The caller finds the file through the file list and the work-folder resolver.
XMLPROJECT LoadPROJECT(const std::filesystem::path& file);

} // namespace corvane::model
