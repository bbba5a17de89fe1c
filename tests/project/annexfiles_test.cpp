// The file list: adding files, and the rebuild before a save over the sample tender.

#include "project/annexfiles.h"

#include <system_error>

#include <gtest/gtest.h>

#include "sample.h"

namespace corvane::project {
namespace {

using model::XMLANNEX;
using model::XMLFILE_;

// Digests of known texts.
constexpr const char* kMd5Empty = "D41D8CD98F00B204E9800998ECF8427E";
constexpr const char* kMd5A = "0CC175B9C0F1B6A831C399E269772661";
constexpr const char* kMd5Abc = "900150983CD24FB0D6963F7D28E17F72";

std::string AttributeNames(const XMLFILE_& f)
{
  std::string names;
  for (pugi::xml_attribute a : f.raw().attributes())
    names += std::string(names.empty() ? "" : " ") + a.name();
  return names;
}

TEST(AddAnnexFile, ADuplicateIsTheSameNameExactlyAndTheSameKind)
{
  struct Case {
    const char* WJM;
    std::int32_t WJLB;
    bool added;
  };
  const Case cases[] = {
      {"resources/tb/a.pdf", 2, false},
      {"resources/tb/a.pdf", 7, true},
      {"Resources/tb/a.pdf", 2, true},
      {"resources\\tb\\a.pdf", 2, true},
      {"resources/tb/a.pdf ", 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.WJM) + " kind " + std::to_string(c.WJLB));
    XMLANNEX annex = model::NewANNEX();
    XMLFILE_ listed = annex.Add();
    listed.setWJM("resources/tb/a.pdf");
    listed.setWJLB(2);
    EXPECT_EQ(AddAnnexFile(annex, c.WJM, "名称", c.WJLB, ""), c.added);
    ASSERT_EQ(annex.Count(), c.added ? 2 : 1);
    if (!c.added)
      continue;
    XMLFILE_ f = annex[1];
    EXPECT_EQ(AttributeNames(f), "WJLB NRMC WJM BXH");
    EXPECT_EQ(f.WJM(), c.WJM);
    EXPECT_EQ(f.NRMC(), "名称");
    EXPECT_EQ(f.WJLB(), c.WJLB);
  }
}

TEST(AddAnnexFileWithMd5, DigestsTheFileInTheWorkFolderAndRefusesMissingOnes)
{
  testing::TempDir work;
  testing::WriteBytes(work / "resources/tb/x.bin", "abc");
  struct Case {
    const char* name;
    const char* WJM;
    int result; // 1 added, 0 duplicate, -1 throws
  };
  const Case cases[] = {
      {"an existing file", "resources/tb/x.bin", 1},
      {"backslashes and other letter case", "Resources\\TB\\x.bin", 1},
      {"already listed", "resources/tb/listed.bin", 0},
      {"a missing file", "resources/tb/none.bin", -1},
      {"a name leaving the work folder", "../x.bin", -1},
      {"an absolute name", "/etc/hostname", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XMLANNEX annex = model::NewANNEX();
    XMLFILE_ listed = annex.Add();
    listed.setWJM("resources/tb/listed.bin"); // listed, though not on disk
    listed.setWJLB(16);
    if (c.result < 0) {
      EXPECT_THROW(AddAnnexFileWithMd5(annex, work.path(), c.WJM, "转换文件", 16), std::system_error);
      EXPECT_EQ(annex.Count(), 1);
      continue;
    }
    EXPECT_EQ(AddAnnexFileWithMd5(annex, work.path(), c.WJM, "转换文件", 16), c.result == 1);
    ASSERT_EQ(annex.Count(), 1 + c.result);
    if (c.result == 1) {
      EXPECT_EQ(AttributeNames(annex[1]), "WJLB NRMC WJM QMSJ");
      EXPECT_EQ(annex[1].WJM(), c.WJM);
      EXPECT_EQ(annex[1].QMSJ(), kMd5Abc);
    }
  }
}

struct Listed {
  std::string WJM;
  std::string NRMC;
  std::int32_t WJLB;
  std::string BXH;
  friend bool operator==(const Listed&, const Listed&) = default;
};

std::ostream& operator<<(std::ostream& out, const Listed& l)
{
  return out << "{" << l.WJM << ", " << l.NRMC << ", " << l.WJLB << ", " << l.BXH << "}";
}

std::vector<Listed> ListOf(const XMLANNEX& annex)
{
  std::vector<Listed> out;
  for (XMLFILE_ f : annex)
    out.push_back({f.WJM(), f.NRMC(), f.WJLB(), f.BXH()});
  return out;
}

std::string QmsjOf(const XMLANNEX& annex, const std::string& WJM, std::int32_t WJLB)
{
  for (XMLFILE_ f : annex)
    if (f.WJM() == WJM && f.WJLB() == WJLB)
      return f.QMSJ();
  return "(not listed)";
}

model::XMLXXNR AddItem(const model::XMLPOST& post, const char* kind, const char* NRZ, const char* NRMC = "",
                       const char* PZWJ = "", const char* ZHWJ = "")
{
  model::XMLXXNR item = post.XXNRS().Add();
  item.setNRLB(kind);
  item.setNRZ(NRZ);
  item.setNRMC(NRMC);
  item.setPZWJ(PZWJ);
  item.setZHWJ(ZHWJ);
  return item;
}

// The sample's posted entries, extended by one of every kind the file list knows.
class AnnexRebuild : public ::testing::Test {
protected:
  void SetUp() override
  {
    const std::string folderName = sample.path().filename().string();
    for (const char* name : {"resources/tb/m0.png", "resources/tb/A.pdf"})
      testing::WriteBytes(sample / name, "a");
    for (const char* name : {"resources/tb/m2.png", "resources/tb/Q.pzwj", "resources/tb/bid.lst"})
      testing::WriteBytes(sample / name, "abc");
    testing::WriteBytes(sample / "gclqd.xml", "");

    annex = sample.LoadAnnex();
    project = sample.LoadProject();
    testing::KeepSectionsThrough(project, "d04");
    // Kinds the rebuild makes afresh, listed before it: a sealed PDF and a source client file.
    ASSERT_TRUE(AddAnnexFile(annex, "pdfout/sealed.pdf", "签章文件", 50, ""));
    ASSERT_TRUE(AddAnnexFile(annex, "resources/tb/old.zip", "源客户端文件", 204, "pkg01"));
    for (XMLFILE_ f : annex) {
      if (f.WJLB() == 0)
        f.setQMSJ("STALE");
      if (f.WJLB() == 20)
        f.setQMSJ("KEEP");
    }
    std::filesystem::remove(sample / "zbwj/附件1-技术参数要求.pdf");

    // A text content whose NRMC is empty and whose NR names a file: listed under the section.
    model::XMLCONTENT text = testing::Directory(project, "d01").CONTENTS()[0];
    text.setNRMC("");
    text.setNR("resources/mb/技术方案模板.doc");
    // Files in the cells of an entry form.
    model::XMLCONTENT form = testing::Directory(project, "d0201").CONTENTS()[0];
    model::TextList cellFiles = form.POSTDATA()[0].XXNRS()[0].ROWDATA()[0][0].MZDZS().MZDZ();
    cellFiles.Add("resources/tb/m0.png");
    cellFiles.Add("resources/tb/missing.png");
    cellFiles.Add("resources/tb/m2.png");
    // Documents, lists and client files of a per-package section.
    model::XMLPOST post = testing::Directory(project, "d03").CONTENTS()[0].POSTDATA().Add();
    post.setID("c0301");
    post.setBBH("pkg01");
    AddItem(post, "6", "resources/tb/A.doc", "技术方案.doc", "", "resources/tb/A.pdf");
    AddItem(post, "7", "resources/tb/Q.xls", "", "resources\\tb\\Q.pzwj");
    AddItem(post, "17", "resources/tb/src.zip");
    AddItem(post, "18", "resources/tb/src18.zip", "", "resources/tb/bid.lst");
    AddItem(post, "1", ("../" + folderName + "/resources/tb/m0.png").c_str(), "越界图片");
    AddItem(post, "3", (sample.path() / "resources/tb/m2.png").c_str(), "绝对路径附件");
  }

  testing::SampleFolder sample;
  XMLANNEX annex;
  model::XMLPROJECT project;
};

TEST_F(AnnexRebuild, ListsTheFilesOfEveryEntryKindOnceAndKeepsOtherKinds)
{
  const std::string xml = BuildAnnexXml(project, annex, sample.path());
  const std::vector<Listed> expected = {
      // Kinds the rebuild does not make stay as they were.
      {"HNZC2026-0158.xml", "项目数据", 1, ""},
      {"zbwj/招标文件.pdf", "江城市人民医院医疗设备采购项目招标文件", 0, ""},
      {"zbwj/附件1-技术参数要求.pdf", "技术参数要求", 20, "pkg01"},
      {"resources/mb/技术方案模板.doc", "技术方案", 4, "pkg01"},
      {"resources/mb/产品彩页模板.doc", "产品彩页", 4, "pkg01"},
      {"resources/mb/其他技术资料模板.doc", "其他技术资料", 4, "pkg01"},
      {"gclqd.xml", "gclqd", 11, ""},
      // The product picture first; the licence picture of the same name and kind is not listed again.
      {"resources/tb/6A3F0C9E1B2D4E7F8A9B0C1D2E3F4A5B.png", "Resona 7 产品图片", 2, ""},
      // d01: the text content's own file under the section's title, the attachment.
      {"resources/mb/技术方案模板.doc", "资格证明文件", 2, ""},
      {"resources/tb/965C163DCB8248808D046FA997E600BD.pdf", "2023-2025年度审计报告.pdf", 2, ""},
      // d0201: cell files that exist, by their index in the cell; the whole entry's converted file.
      {"resources/tb/m0.png", "开标一览表cell0", 2, ""},
      {"resources/tb/m2.png", "开标一览表cell2", 2, ""},
      {"resources/tb/0E1D2C3B4A5968778695A4B3C2D1E0F0.png", "分项报价表cell0", 2, ""},
      {"resources/tb/3C4D5E6F708192A3B4C5D6E7F8091A2B.pdf", "分项报价表", 16, ""},
      // d03: documents whether they exist or not, with their converted files; lists, client files.
      {"resources/tb/B7E2C1D04F3A4E9B8C6D5A4B3C2D1E0F.doc", "技术方案", 7, ""},
      {"resources/tb/B7E2C1D04F3A4E9B8C6D5A4B3C2D1E0F.pdf", "技术方案.doc", 16, ""},
      {"resources/tb/A.doc", "技术方案", 7, ""},
      {"resources/tb/A.pdf", "技术方案.doc", 16, ""},
      {"resources/tb/Q.xls", "技术方案", 7, ""},
      {"resources\\tb\\Q.pzwj", "清单配置文件", 22, ""},
      {"resources/tb/src.zip", "源客户端文件", 204, "pkg01"},
      {"resources/tb/bid.lst", "投标清单文件", 225, ""},
      {"resources/tb/5D6E7F8091A2B3C4D5E6F708192A3B4C.pdf", "产品彩页", 7, ""},
      {"resources/tb/9A8B7C6D5E4F30211F2E3D4C5B6A7988.doc", "其他技术资料", 7, ""},
      // d04: the quantity list with its configuration, the source client file, the bid list.
      {"resources/tb/4E5F60718293A4B5C6D7E8F90A1B2C3D.pdf", "安装工程量清单", 7, ""},
      {"resources/tb/4E5F60718293A4B5C6D7E8F90A1B2C3D.xml", "清单配置文件", 22, ""},
      {"resources/tb/7A6B5C4D3E2F10011223344556677889.dat", "源客户端文件", 204, ""},
      {"resources/tb/8899AABBCCDDEEFF0011223344556677.xml", "投标清单文件", 225, ""},
      {"resources/tb/8899AABBCCDDEEFF0011223344556677.dat", "源客户端文件", 204, ""},
  };
  EXPECT_EQ(ListOf(annex), expected);
  EXPECT_EQ(xml, annex.Xml());

  struct Digest {
    const char* WJM;
    std::int32_t WJLB;
    std::string QMSJ;
  };
  const Digest digests[] = {
      {"gclqd.xml", 11, kMd5Empty},
      {"resources/tb/m0.png", 2, kMd5A},
      {"resources/tb/m2.png", 2, kMd5Abc},
      {"resources\\tb\\Q.pzwj", 22, kMd5Abc},
      {"resources/tb/A.pdf", 16, kMd5A},
      // An existing file's stale digest is replaced; a missing file keeps what it had.
      // (the sample script's own digest of the file, as listed on disk).
      {"zbwj/招标文件.pdf", 0, QmsjOf(sample.LoadAnnex(), "zbwj/招标文件.pdf", 0)},
      {"zbwj/附件1-技术参数要求.pdf", 20, "KEEP"},
      {"resources/tb/A.doc", 7, ""},
  };
  for (const Digest& d : digests) {
    SCOPED_TRACE(d.WJM);
    EXPECT_EQ(QmsjOf(annex, d.WJM, d.WJLB), d.QMSJ);
  }
}

TEST_F(AnnexRebuild, PostedEntriesWithoutTheirFileListNoEmptyName)
{
  // Documents and client files are listed without an existence test; an item whose file was
  // never chosen (NRZ empty) is no file, and a FILE without a name would fail the next pack.
  model::XMLPOSTDATA posts = testing::Directory(project, "d03").CONTENTS()[0].POSTDATA();
  model::XMLPOST post = posts.Add();
  post.setID("c0301");
  post.setBBH("pkg02");
  for (const char* kind : {"6", "7", "8", "10", "17", "18"})
    AddItem(post, kind, "");
  BuildAnnexXml(project, annex, sample.path());
  const std::vector<Listed> withEmpty = ListOf(annex);
  for (const Listed& l : withEmpty)
    EXPECT_NE(l.WJM, "") << l;
  // They list nothing at all: the list is the one without them.
  posts.Remove(post);
  BuildAnnexXml(project, annex, sample.path());
  EXPECT_EQ(ListOf(annex), withEmpty);
}

TEST_F(AnnexRebuild, ASecondRebuildGivesTheSameList)
{
  const std::string first = BuildAnnexXml(project, annex, sample.path());
  EXPECT_EQ(BuildAnnexXml(project, annex, sample.path()), first);
  EXPECT_EQ(BuildAnnexXml(project, model::ParseRoot<XMLANNEX>(first), sample.path()), first);
}

TEST_F(AnnexRebuild, AKindThatIsNotANumberFailsTheRebuild)
{
  annex[2].setWJLB(20);
  annex[2].raw().attribute("WJLB").set_value("二十");
  EXPECT_THROW(BuildAnnexXml(project, annex, sample.path()), model::ConversionError);
}

} // namespace
} // namespace corvane::project
