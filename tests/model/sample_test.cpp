// The sample tender made by scripts/make-sample, loaded through the file list as the open step
// does, and carried through load, edit, save and reload.

#include "model/annex.h"
#include "model/project.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "support/testdirs.h"

extern char** environ;

namespace corvane::model {
namespace {

// Test-side bindings of the section tree, enough to reach the values the round trip checks.
class SXXNR : public Node {
  CORVANE_ELEMENT(SXXNR, "XXNR")
  CORVANE_TEXT(NRLB)
  CORVANE_TEXT(NRZ)
};
class SXXNRS : public Collection<SXXNR> {
  CORVANE_COLLECTION(SXXNRS, "XXNRS", "XXNR")
};
class SPOST : public Node {
  CORVANE_ELEMENT(SPOST, "POST")
  CORVANE_TEXT(BBH)
  CORVANE_CHILD(SXXNRS, XXNRS)
};
class SPOSTDATA : public Collection<SPOST> {
  CORVANE_COLLECTION(SPOSTDATA, "POSTDATA", "POST")
};
class SCONTENT : public Node {
  CORVANE_ELEMENT(SCONTENT, "CONTENT")
  CORVANE_TEXT(ID)
  CORVANE_TEXT(NR)
  CORVANE_CHILD(SPOSTDATA, POSTDATA)
};
class SCONTENTS : public Collection<SCONTENT> {
  CORVANE_COLLECTION(SCONTENTS, "CONTENTS", "CONTENT")
};
class SDIRECTORY : public Node {
  CORVANE_ELEMENT(SDIRECTORY, "DIRECTORY")
  CORVANE_TEXT(ZLMC)
  CORVANE_CHILD(SCONTENTS, CONTENTS)
};

SCONTENT Content(const XMLPROJECT& p, int directory, int content)
{
  return p.DIRECTORIES()[directory].As<SDIRECTORY>().CONTENTS()[content];
}

// Runs the sample script into `folder` with an argument vector and waits for it.
int MakeSample(const std::filesystem::path& folder)
{
  const std::string script = std::string(MODEL_TEST_SOURCE_DIR) + "/scripts/make-sample";
  const std::string target = folder.string();
  char* argv[] = {const_cast<char*>(script.c_str()), const_cast<char*>(target.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, script.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0)
    return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid)
    return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Sample : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_EQ(MakeSample(dir.path()), 0); }

  XMLPROJECT Open(XMLANNEX* annexOut = nullptr)
  {
    XMLANNEX annex = LoadANNEX(dir / "filelist.xml");
    if (annexOut)
      *annexOut = annex;
    auto data = LastFileOfKind(annex, FileKind::ProjectData);
    EXPECT_TRUE(data.has_value());
    auto path = data ? data->ExistingPath(dir.path()) : std::nullopt;
    EXPECT_TRUE(path.has_value());
    return path ? LoadPROJECT(*path) : XMLPROJECT();
  }

  testing::TempDir dir;
};

TEST_F(Sample, OpensThroughItsFileListAndEveryListedFileExists)
{
  XMLANNEX annex;
  XMLPROJECT p = Open(&annex);
  ASSERT_TRUE(p);
  EXPECT_EQ(p.XMMC(), "江城市人民医院医疗设备采购项目");
  EXPECT_EQ(p.PACKAGES().Count(), 2);
  ASSERT_GE(annex.Count(), 6);
  for (int i = 0; i < annex.Count(); ++i) {
    SCOPED_TRACE(annex[i].WJM());
    EXPECT_TRUE(annex[i].ExistingPath(dir.path()).has_value());
    EXPECT_EQ(annex[i].QMSJ().size(), 32u);
  }
  EXPECT_EQ(LoadRoot<XMLPROJECT>(dir / "HNZC2026-0158.xml").ID(), p.ID());
}

TEST_F(Sample, SavingUnchangedDataLosesNothing)
{
  XMLPROJECT p = Open();
  const std::string before = p.Xml();
  ASSERT_EQ(SaveXmlFile(dir / "HNZC2026-0158.xml", p), "");
  EXPECT_EQ(LoadPROJECT(dir / "HNZC2026-0158.xml").Xml(), before);
}

TEST_F(Sample, EditsSurviveSaveAndReload)
{
  XMLANNEX annex;
  XMLPROJECT p = Open(&annex);
  ASSERT_TRUE(p);
  // Edits of every kind: a Chinese value, a value needing escapes, a value created by its
  // first write, a CDATA body, a double-escaped text, a hosted item and a new list entry.
  p.setGYSMC("江城康达医疗器械股份有限公司");
  p.setXMJJ("含安装 & 培训 <三年> 质保 \"整机\"");
  p.setPDFWATER("投标专用");
  EXPECT_EQ(p.HASKEY(), "0");
  SCONTENT html = Content(p, 3, 0);
  html.setNR("<p>响应时间：<input name=\"XYSJ\"/></p>");
  SCONTENT text = Content(p, 0, 0);
  SXXNR typed = text.POSTDATA()[0].XXNRS()[0];
  ASSERT_EQ(typed.NRLB(), "0");
  EXPECT_EQ(typed.NRZ().rfind("本公司成立于2010年，注册资本&lt;5000万元&gt;", 0), 0u);
  typed.setNRZ("注册资本&lt;5000万元&gt;&amp;无违法记录");
  p.PMCSDY().Insert(0);
  XMLFILE_ f = annex.Add();
  f.setWJM("resources/tb/1F2E3D4C5B6A79880716253443526170.pdf");
  f.setNRMC("质量管理体系认证证书");
  f.setWJLB(FileKind::ContentFile);
  const std::string edited = p.Xml();
  const std::string editedAnnex = annex.Xml();

  ASSERT_EQ(SaveXmlFile(dir / "HNZC2026-0158.xml", p), "");
  ASSERT_EQ(SaveXmlFile(dir / "filelist.xml", annex), "");

  XMLANNEX annex2;
  XMLPROJECT back = Open(&annex2);
  ASSERT_TRUE(back);
  EXPECT_EQ(back.Xml(), edited);
  EXPECT_EQ(annex2.Xml(), editedAnnex);
  EXPECT_EQ(back.GYSMC(), "江城康达医疗器械股份有限公司");
  EXPECT_EQ(back.XMJJ(), "含安装 & 培训 <三年> 质保 \"整机\"");
  EXPECT_EQ(back.PDFWATER(), "投标专用");
  EXPECT_EQ(back.PMCSDY().Count(), 2);
  EXPECT_EQ(back.raw().first_child().name(), std::string("PMCSDY"));
  SCONTENT html2 = Content(back, 3, 0);
  EXPECT_EQ(html2.NR(), "<p>响应时间：<input name=\"XYSJ\"/></p>");
  EXPECT_EQ(html2.raw().child("NR").first_child().type(), pugi::node_cdata);
  EXPECT_EQ(Content(back, 0, 0).POSTDATA()[0].XXNRS()[0].NRZ(), "注册资本&lt;5000万元&gt;&amp;无违法记录");
  EXPECT_NE(testing::ReadBytes(dir / "HNZC2026-0158.xml").find("注册资本&amp;lt;5000万元&amp;gt;&amp;amp;"),
            std::string::npos);
  EXPECT_EQ(annex2[annex2.Count() - 1].NRMC(), "质量管理体系认证证书");
  // The untouched per-package entry keeps its package and values.
  SPOST quote = Content(back, 2, 0).POSTDATA()[0];
  EXPECT_EQ(quote.BBH(), "pkg01");
}

} // namespace
} // namespace corvane::model
