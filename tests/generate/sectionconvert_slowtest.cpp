// Section contents to PDF with the real converters (wkhtmltopdf, LibreOffice), read back by
// poppler: page sizes, the text of each listed PDF in list order, the pictures; and the sample
// tender's sections in both modes.
#include "generate/sectionconvert.h"

#include "core/files.h"
#include "core/process.h"
#include "platform/office/officesession.h"

#include "support/fakeprompts.h"
#include "support/sampletender.h"
#include "support/testdirs.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <pugixml.hpp>

#include <atomic>
#include <regex>
#include <thread>
#include <sstream>

namespace fs = std::filesystem;

namespace corvane::generate {
namespace {

using corvane::testing::FakePrompts;
using corvane::testing::ReadBytes;
using corvane::testing::TempDir;
using corvane::testing::WriteBytes;

std::string Poppler(const std::string& tool, const std::vector<std::string>& args)
{
  TempDir dir;
  std::vector<std::string> all = args;
  RunOptions options;
  options.timeLimit = std::chrono::seconds(60);
  const fs::path out = dir / "out.txt";
  std::vector<std::string> argv = {"-c", "\"$0\" \"$@\" > '" + out.string() + "' 2>/dev/null", tool};
  argv.insert(argv.end(), all.begin(), all.end());
  RunProgram("/bin/sh", argv, options);
  return ReadBytes(out);
}

std::string PdfText(const std::string& pdf) { return Poppler("pdftotext", {"-layout", pdf, "-"}); }
std::string Squeezed(std::string s) { return std::regex_replace(s, std::regex("\\s+"), ""); }

std::vector<std::string> Split(const std::string& list)
{
  std::vector<std::string> out;
  std::istringstream in(list);
  for (std::string f; std::getline(in, f, ';');)
    out.push_back(f);
  return out;
}

// A 2 × 2 PNG (red and white pixels).
std::string SmallPng()
{
  static const unsigned char png[] = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
      0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xFD, 0xD4, 0x9A, 0x73, 0x00, 0x00, 0x00,
      0x12, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0xFF, 0xFF, 0x7F, 0x10, 0x06, 0xB2,
      0x00, 0x39, 0xD4, 0x07, 0xF9, 0x61, 0x36, 0xF9, 0x78, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE,
      0x42, 0x60, 0x82};
  return std::string(reinterpret_cast<const char*>(png), sizeof png);
}

struct RealRig {
  explicit RealRig(bool office) : office(office)
  {
    fs::create_directories(work);
    office::LibreOfficeSettings s;
    s.workDir = dir / "lo";
    fs::create_directories(s.workDir);
    session.emplace(s);
    paths.workDir = work;
    paths.wkhtmltopdfFile = dir / "none";
    paths.kwdDocFile = corvane::testing::SourceDir() / "resources/plugs/kwd.doc"; // kwd.fodt beside it
  }
  TempDir dir;
  fs::path work = dir / "work";
  bool office;
  std::optional<office::OfficeSession> session;
  SectionConversionPaths paths;
  FakePrompts prompts;
  MainDM dm;
  std::string outputPdf = "/out/bid.pdf";
};

const char* const kContents =
    "<CONTENTS>"
    "<CONTENT><NRLB>0</NRLB><NRMC>说明</NRMC><POSTDATA><POST><XXNRS>"
    "<XXNR><NRLB>0</NRLB><NRZ>投标人：甲乙丙 价格 €5 &amp;lt; a&lt;b</NRZ></XXNR>"
    "<XXNR><NRLB>1</NRLB><NRZ>pic/p.png</NRZ></XXNR>"
    "<XXNR><NRLB>10</NRLB></XXNR>"
    "<XXNR><NRLB>0</NRLB><NRZ>第二段</NRZ></XXNR>"
    "</XXNRS></POST></POSTDATA></CONTENT>"
    "<CONTENT><NRLB>2</NRLB><NRMC>报价</NRMC><BGFS>0</BGFS><GRID>"
    "<COLUMN><ID>a</ID><ZDMC>MC</ZDMC><ZDSM>名称</ZDSM></COLUMN><COLUMN><ID>b</ID><ZDMC>JG</ZDMC><ZDSM>价格</ZDSM></COLUMN>"
    "</GRID><POSTDATA><POST><BBH></BBH><XXNRS><XXNR><NRLB>2</NRLB><ROWDATA><ROW><CELL><ID>a</ID><ZDZ>螺丝</ZDZ></CELL>"
    "<CELL><ID>b</ID><ZDZ>12.5</ZDZ></CELL></ROW></ROWDATA></XXNR></XXNRS></POST></POSTDATA></CONTENT>"
    "</CONTENTS>";

TEST(RealSectionConversion, PagesAndDocumentsReadBackInListOrder)
{
  for (const bool office : {false, true}) {
    SCOPED_TRACE(office ? "section documents" : "HTML pages");
    RealRig rig(office);
    WriteBytes(rig.work / "pic/p.png", SmallPng());
    pugi::xml_document project;
    project.load_string((std::string("<PROJECT><XMLB>1</XMLB>") + kContents + "</PROJECT>").c_str());
    fs::path folder;
    std::string list;
    {
      SectionConversionRun run(project.child("PROJECT"), rig.paths, office, rig.prompts, &*rig.session, rig.dm,
                               rig.outputPdf);
      ASSERT_EQ(run.ContentToPdf(project.child("PROJECT").child("CONTENTS"), "第一章 资格", list), 0)
          << (rig.prompts.shownTexts().empty() ? "" : rig.prompts.shownTexts()[0]);
      folder = run.runFolder();
      const auto pdfs = Split(list);
      std::vector<std::string> texts;
      for (const auto& pdf : pdfs) {
        EXPECT_NE(Poppler("qpdf", {"--check", pdf}).find("No syntax or stream encoding errors"), std::string::npos) << pdf;
        EXPECT_NE(Poppler("pdfinfo", {pdf}).find("Page size:       595"), std::string::npos) << pdf;
        texts.push_back(Squeezed(PdfText(pdf)));
      }
      const std::string text = "投标人：甲乙丙价格€5<a<b";
      if (!office) {
        // Page with text and picture, the second text's page, then the table page.
        ASSERT_EQ(texts.size(), 3u);
        EXPECT_EQ(texts[0], "1.说明" + text);
        EXPECT_EQ(texts[1], "1.说明第二段");
        EXPECT_EQ(texts[2], "2.报价名称价格螺丝12.5");
      } else {
        // The section document up to the kind-10 item, then the rest in a second one; the
        // title block stands before each item of the first content, the picture's too.
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[0], "第一章资格1.说明" + text + "第一章资格");
        EXPECT_EQ(texts[1], "第一章资格1.说明第二段2.报价名称价格螺丝12.5");
      }
      const std::string images = Poppler("pdfimages", {"-list", pdfs[0]});
      EXPECT_EQ(std::count(images.begin(), images.end(), '\n'), 3) << images; // two heading lines, one image
    }
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(fs::exists(Split(list).front()));
  }
}

// A page that names a picture on a server: the page converts and the server hears nothing.
TEST(RealSectionConversion, APageReachesNoServer)
{
  httplib::Server server;
  std::atomic<int> hits{0};
  server.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.set_content(SmallPng(), "image/png");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread serving([&] { server.listen_after_bind(); });
  {
    RealRig rig(false);
    pugi::xml_document project;
    project.load_string("<PROJECT><CONTENTS/></PROJECT>");
    SectionConversionRun run(project.child("PROJECT"), rig.paths, false, rig.prompts, &*rig.session, rig.dm,
                             rig.outputPdf);
    const int section = run.planContentToPdf(project.child("PROJECT").child("CONTENTS"), "节");
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/x.png";
    run.planPage(section, "<html><head><meta charset=\"utf-8\"></head><body><p>远程</p><img src=\"" + url +
                              "\"><link rel=\"stylesheet\" href=\"" + url + "\"><iframe src=\"" + url +
                              "\"></iframe></body></html>");
    run.convertPlanned();
    std::string list;
    ASSERT_EQ(run.result(section, list), 0);
    EXPECT_EQ(Squeezed(PdfText(list)), "远程");
  }
  server.stop();
  serving.join();
  EXPECT_EQ(hits.load(), 0);
}

// The sample tender's sections: each converted with its ZLMC as title, in both modes.
TEST(RealSectionConversion, TheSampleTender)
{
  TempDir dir;
  ASSERT_TRUE(corvane::testing::MakeSampleTender(dir / "sample"));
  pugi::xml_document project;
  ASSERT_TRUE(project.load_file((dir / "sample/HNZC2026-0158.xml").c_str()));
  for (const bool office : {false, true}) {
    SCOPED_TRACE(office ? "office" : "html");
    std::map<std::string, std::string> outcome; // section ID → "n PDFs" or the message
    std::string d01Text;
    for (const auto& d : project.select_nodes("//DIRECTORY")) {
      const pugi::xml_node directory = d.node();
      RealRig rig(office);
      rig.paths.workDir = dir / "sample";
      SectionConversionRun run(project.document_element(), rig.paths, office, rig.prompts, &*rig.session, rig.dm,
                               rig.outputPdf);
      std::string list;
      const std::string id = directory.child_value("ID");
      try {
        if (run.ContentToPdf(directory.child("CONTENTS"), directory.child_value("ZLMC"), list) == 1) {
          outcome[id] = "nothing";
        } else {
          outcome[id] = std::to_string(Split(list).size()) + " PDFs";
          if (id == "d01")
            d01Text = Squeezed(PdfText(Split(list).front()));
          for (const auto& pdf : Split(list))
            EXPECT_NE(Poppler("qpdf", {"--check", pdf}).find("No syntax or stream encoding errors"), std::string::npos) << pdf;
        }
      } catch (const office::SilentAbort&) {
        outcome[id] = rig.prompts.shownTexts().empty() ? "?" : rig.prompts.shownTexts().back();
      }
    }
    const std::map<std::string, std::string> expected = {
        {"d01", "2 PDFs"}, // the text with its picture, then the attachment
        {"d02", "nothing"},
        {"d0201", "2 PDFs"}, // the template, the grid
        {"d0202", "不支持的表格方式，不能转换PDF文件！\r\n售后服务承诺"}, // the entry page: the next step's
        {"d03", office ? "3 PDFs" : "不能使用office转换PDF文件，请导入PDF格式的文件！\r\n技术文件"},
        {"d04", office ? "不支持的类型：ruvOVE！\r\n清单及客户端文件"
                       : "因本机office环境问题不能生成投标PDF文件，请导入PDF格式的文件！\r\n清单及客户端文件"},
        {"d05", "nothing"}, // no contents
        {"d06", "nothing"}, // an optional text not written
        {"d07", office ? "2 PDFs" : "3 PDFs"}, // template and picture (one section document in Word), attachment
        {"d08", "1 PDFs"},
        {"d09", "1 PDFs"},
        {"d10", "3 PDFs"}, // the three attachments
        {"d11", "nothing"}, // document sections with nothing imported yet
        {"d12", "nothing"},
        {"d13", "1 PDFs"}, // the grids
        {"d14", "1 PDFs"},
        {"d15", "nothing"},
        {"d16", "不支持的表格方式，不能转换PDF文件！\r\n技术偏离表（网页）"}, // an entry page
    };
    EXPECT_EQ(outcome, expected);
    // The title of a section document is its ZLMC.
    if (office) {
      EXPECT_NE(d01Text.find("资格证明文件"), std::string::npos) << d01Text;
    }
  }
}

} // namespace
} // namespace corvane::generate
