#pragma once
// Workbooks for tests, written at test time: the parts of a small .xlsx are written as files
// and zipped by python3's zipfile, an archive writer independent of ours.

#include "support/testdirs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace corvane::testing {

// Zips every file under `folder` into `archive`, names relative to the folder, deflated.
inline void ZipFolderWithPython(const std::filesystem::path& folder, const std::filesystem::path& archive)
{
  const std::string script =
      "import os,sys,zipfile\n"
      "src,out=sys.argv[1],sys.argv[2]\n"
      "with zipfile.ZipFile(out,'w',zipfile.ZIP_DEFLATED) as z:\n"
      "  for root,_,files in os.walk(src):\n"
      "    for f in sorted(files):\n"
      "      p=os.path.join(root,f); z.write(p,os.path.relpath(p,src))\n";
  const std::filesystem::path scriptFile = folder.parent_path() / (folder.filename().string() + ".py");
  WriteBytes(scriptFile, script);
  const std::string command = "python3 '" + scriptFile.string() + "' '" + folder.string() + "' '" + archive.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// One worksheet part of the workbook: its name in the tab list, its relationship type
// ("worksheet" or "chartsheet") and its XML.
struct XlsxSheet {
  std::string name;
  std::string xml;
  std::string kind = "worksheet";
};

// A worksheet's XML from the inside of its sheetData.
inline std::string SheetXml(const std::string& sheetData, const std::string& before = "")
{
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
         "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" +
         before + "<sheetData>" + sheetData + "</sheetData></worksheet>";
}

// Writes an .xlsx whose tab list holds `sheets` in order, with the shared strings given.
inline void WriteXlsx(const std::filesystem::path& file, const std::vector<XlsxSheet>& sheets,
                      const std::vector<std::string>& sharedStrings = {})
{
  const std::filesystem::path parts = file.parent_path() / (file.filename().string() + ".parts");
  std::filesystem::remove_all(parts);
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  WriteBytes(parts / "[Content_Types].xml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
             "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"xml\" "
             "ContentType=\"application/xml\"/></Types>");
  WriteBytes(parts / "_rels/.rels",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
             "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"" +
                 rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
  std::string list, rels;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    const std::string folder = sheets[i].kind == "worksheet" ? "worksheets/sheet" : "chartsheets/sheet";
    list += "<sheet name=\"" + sheets[i].name + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + rel + "/" + sheets[i].kind + "\" Target=\"" + folder + n +
            ".xml\"/>";
    WriteBytes(parts / ("xl/" + folder + n + ".xml"), sheets[i].xml);
  }
  if (!sharedStrings.empty()) {
    rels += "<Relationship Id=\"rIdS\" Type=\"" + rel + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
    std::string sst;
    for (const auto& s : sharedStrings)
      sst += "<si><t xml:space=\"preserve\">" + s + "</t></si>";
    WriteBytes(parts / "xl/sharedStrings.xml",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst "
               "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" + sst + "</sst>");
  }
  WriteBytes(parts / "xl/workbook.xml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook "
             "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"" + rel + "\"><sheets>" +
                 list + "</sheets></workbook>");
  WriteBytes(parts / "xl/_rels/workbook.xml.rels",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
             "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + rels + "</Relationships>");
  ZipFolderWithPython(parts, file);
  std::filesystem::remove_all(parts);
}

} // namespace corvane::testing
