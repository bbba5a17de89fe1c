// The entry form's handlers over FormState: the append limit, the file dialog's filter, the size
// limit, the copies into the work folder, the rows' deletes and moves with the arrow rule, the
// selection and the toolbar delete, and which files the opens hand on.

#include "entryform/formhandlers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fakeprompts.h"
#include "support/testdirs.h"

namespace corvane::entryform {
namespace {

namespace fs = std::filesystem;
using model::XMLCONTENT;
using model::XMLDIRECTORY;
using model::XMLPROJECT;

class Handlers : public ::testing::Test {
protected:
  XMLCONTENT Content(const std::string& kind)
  {
    XMLCONTENT c = dir_.CONTENTS().Add();
    c.setID("c" + std::to_string(dir_.CONTENTS().Count()));
    c.setNRLB(kind);
    c.setSXH(std::to_string(dir_.CONTENTS().Count()));
    return c;
  }

  void Show()
  {
    state_ = FormState{};
    state_.CurrentDirId = "d1";
    state_.plan = BuildFormPlan(project_, dir_, "", work_.path());
    state_.Fill(state_.plan);
  }

  // A file of `size` bytes outside the work folder.
  fs::path Source(const std::string& name, std::int64_t size = 4)
  {
    const fs::path file = outside_.path() / name;
    testing::WriteBytes(file, std::string(static_cast<std::size_t>(size), 'x'));
    return file;
  }

  HandlerOutcome Append(std::size_t block, FileAppend kind, const fs::path& chosen)
  {
    prompts_.files.push_back(chosen.string());
    HandlerContext context{prompts_, work_.path(), {}, {}};
    return AppendFile(state_, block, kind, context);
  }

  std::vector<std::string> Messages() const
  {
    std::vector<std::string> out;
    for (const auto& e : prompts_.of("message"))
      out.push_back(e.text);
    return out;
  }

  // The arrows of the block's file rows as "ud" letters ("-" for a hidden one).
  std::string ArrowsOf(std::size_t block) const
  {
    std::string out;
    for (const Entry& e : state_.blocks[block].entries) {
      const Arrows a = state_.arrows(block, e.id);
      out += std::string(a.up ? "u" : "-") + (a.down ? "d" : "-") + " ";
    }
    return out;
  }

  std::vector<std::string> Names(std::size_t block) const
  {
    std::vector<std::string> out;
    for (const Entry& e : state_.blocks[block].entries)
      out.push_back(e.text);
    return out;
  }

  XMLPROJECT project_ = model::ParseRoot<XMLPROJECT>("<PROJECT><DIRECTORIES/></PROJECT>");
  XMLDIRECTORY dir_ = [this] {
    XMLDIRECTORY d = project_.DIRECTORIES().Add();
    d.setID("d1");
    return d;
  }();
  testing::TempDir work_;
  testing::TempDir outside_;
  testing::FakePrompts prompts_;
  FormState state_;
};

TEST_F(Handlers, AppendsStopAtTheLimitUntilARowIsDeleted)
{
  XMLCONTENT text = Content("0");
  text.setZJNRS("2");
  XMLCONTENT files = Content("3");
  files.setZJNRS("1"); // an attachment group's own appends are not limited
  Show();
  EXPECT_EQ(AppendText(state_, 0, false, prompts_), HandlerOutcome::Done);
  EXPECT_EQ(AppendText(state_, 0, false, prompts_), HandlerOutcome::Done);
  EXPECT_FALSE(state_.FjdnrChange); // an empty text is no change yet
  EXPECT_EQ(AppendText(state_, 0, false, prompts_), HandlerOutcome::Refused);
  EXPECT_EQ(Messages(), std::vector<std::string>{"本节点最多允许追加个数为2，不能在追加!"});
  ASSERT_EQ(state_.blocks[0].entries.size(), 3u); // the default text and two appended rows
  EXPECT_EQ(state_.blocks[0].entries[1].caption, "追加文字：");
  EXPECT_EQ(DeleteRow(state_, 0, state_.blocks[0].entries[2].id), HandlerOutcome::Done);
  EXPECT_TRUE(state_.FjdnrChange);
  EXPECT_EQ(AppendText(state_, 0, false, prompts_), HandlerOutcome::Done);
  EXPECT_EQ(state_.blocks[0].ZJNR_GS, 2);
  // The default row has no delete button.
  EXPECT_EQ(DeleteRow(state_, 0, state_.blocks[0].entries[0].id), HandlerOutcome::Nothing);

  for (const char* name : {"a.pdf", "b.pdf", "c.pdf"})
    EXPECT_EQ(Append(1, FileAppend::AddFile, Source(name)), HandlerOutcome::Done) << name;
  EXPECT_EQ(state_.blocks[1].entries.size(), 3u);
}

TEST_F(Handlers, SizeLimitsAreWholeBytesOfTheSetting)
{
  const std::vector<std::pair<std::string, std::optional<std::int64_t>>> limits = {
      {"2", 2097152}, {"1.5", 1572864}, {"0", std::nullopt}, {"-1", std::nullopt}, {"abc", std::nullopt},
      {"", std::nullopt}, {"0.000001", 1}};
  for (const auto& [setting, bytes] : limits)
    EXPECT_EQ(SizeLimit(setting), bytes) << setting;

  XMLCONTENT pictures = Content("1");
  pictures.setZJTPDX("2");
  pictures.setZJTPLX("jpg");
  pictures.setZJTP("1");
  XMLCONTENT files = Content("3");
  files.setWJDX("2");
  files.setFJLX("bin|pdf");
  Show();
  EXPECT_EQ(Append(0, FileAppend::AppendPicture, Source("exact.jpg", 2097152)), HandlerOutcome::Done);
  EXPECT_EQ(Append(0, FileAppend::AppendPicture, Source("over.jpg", 2097153)), HandlerOutcome::Refused);
  EXPECT_EQ(Messages(), std::vector<std::string>{"追加失败，图片文件必须小于2兆！"});
  // A sparse file of 3 GiB: its 64-bit size is refused without reading it.
  const fs::path big = outside_.path() / "big.pdf";
  {
    std::ofstream(big).put('x');
  }
  ASSERT_EQ(::truncate(big.c_str(), 3LL << 30), 0);
  EXPECT_EQ(Append(1, FileAppend::AddFile, big), HandlerOutcome::Refused);
  EXPECT_EQ(Messages().back(), "追加失败，文件必须小于2兆！");
  EXPECT_TRUE(state_.blocks[1].entries.empty());
  EXPECT_EQ(fs::exists(work_.path() / "resources/tb") ? std::distance(fs::directory_iterator(work_.path() / "resources/tb"), {}) : 0, 1);
}

TEST_F(Handlers, FiltersNameTheContentsExtensionsInBothLetterCasesAndTypesAreChecked)
{
  struct Case {
    FileAppend kind;
    std::string list;
    std::string filter;
  };
  const std::vector<Case> cases = {
      {FileAppend::AppendPicture, "jpg|png", "图片文件(*.jpg *.JPG *.png *.PNG)"},
      {FileAppend::ToolAddPicture, "", "图片文件(*.jpg *.JPG)"},
      {FileAppend::ToolAddAttachment, "", "附件文件(*.doc *.DOC *.docx *.DOCX)"},
      {FileAppend::AppendAttachment, "||", "附件文件(*.doc *.DOC *.docx *.DOCX *.pdf *.PDF)"},
      {FileAppend::AddFile, "PDF", "附件文件(*.pdf *.PDF)"},
      {FileAppend::LoadMainPicture, "png", "JPEG Files (*.jpg *.JPG *.jpeg *.JPEG)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AppendFilter(c.kind, c.list), c.filter) << c.list;

  XMLCONTENT pictures = Content("1");
  pictures.setZJTPLX("jpg|png");
  Show();
  EXPECT_EQ(Append(0, FileAppend::AppendPicture, Source("a.PNG")), HandlerOutcome::Done);
  EXPECT_EQ(Append(0, FileAppend::AppendPicture, Source("a.gif")), HandlerOutcome::Refused);
  EXPECT_EQ(Messages(), std::vector<std::string>{"追加失败，文件类型不正确！"});
  EXPECT_EQ(prompts_.of("chooseOpenFile").front().text, "图片文件(*.jpg *.JPG *.png *.PNG)");
  // A picture that does not decode is refused before anything is copied.
  prompts_.files.push_back(Source("bad.jpg").string());
  HandlerContext context{prompts_, work_.path(), [](const fs::path&) { return false; }, {}};
  EXPECT_EQ(AppendFile(state_, 0, FileAppend::AppendPicture, context), HandlerOutcome::Refused);
  EXPECT_EQ(Messages().back(), "追加失败，图片文件无法读取！");
  // A cancelled dialog changes nothing.
  prompts_.files.push_back(std::nullopt);
  EXPECT_EQ(AppendFile(state_, 0, FileAppend::AppendPicture, context), HandlerOutcome::Cancelled);
  EXPECT_EQ(state_.blocks[0].entries.size(), 2u); // the main picture and one appended
}

TEST_F(Handlers, EveryChosenFileGetsACopyOfItsOwnAndAFailedCopyMakesNoRow)
{
  XMLCONTENT files = Content("3");
  XMLCONTENT pictures = Content("1");
  Show();
  const fs::path first = Source("同名.pdf");
  EXPECT_EQ(Append(0, FileAppend::AddFile, first), HandlerOutcome::Done);
  EXPECT_EQ(Append(0, FileAppend::AddFile, first), HandlerOutcome::Done);
  const auto& entries = state_.blocks[0].entries;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_NE(entries[0].file, entries[1].file);
  for (const Entry& e : entries) {
    EXPECT_EQ(e.text, "同名.pdf");
    EXPECT_EQ(e.file->parent_path(), work_.path() / "resources/tb");
    EXPECT_EQ(e.file->extension(), ".pdf");
    EXPECT_EQ(e.file->stem().string().size(), 32u);
    EXPECT_TRUE(fs::is_regular_file(*e.file));
  }
  // The main picture takes the copy; its shown name is the chosen file's.
  EXPECT_EQ(Append(1, FileAppend::LoadMainPicture, Source("照片.JPEG")), HandlerOutcome::Done);
  const Entry& main = state_.blocks[1].entries[0];
  EXPECT_TRUE(main.mainPicture);
  EXPECT_EQ(main.hint, "照片.JPEG");
  EXPECT_EQ(main.fileName, main.file->filename().string());
  EXPECT_EQ(state_.blocks[1].ZJNR_GS, 0);

  // resources/tb cannot be made: the copy fails, no row, the box in Chinese.
  testing::TempDir other;
  testing::WriteBytes(other.path() / "resources", "a file in the way");
  prompts_.files.push_back(first.string());
  HandlerContext context{prompts_, other.path(), {}, {}};
  state_.FjdnrChange = false;
  EXPECT_EQ(AppendFile(state_, 0, FileAppend::AddFile, context), HandlerOutcome::Refused);
  EXPECT_EQ(state_.blocks[0].entries.size(), 2u);
  EXPECT_EQ(state_.blocks[0].ZJNR_GS, 2);
  EXPECT_FALSE(state_.FjdnrChange);
  EXPECT_EQ(Messages().back(), "追加失败，文件无法复制到工作目录！");
}

TEST_F(Handlers, FileRowsKeepTheArrowRuleThroughAddsDeletesAndMoves)
{
  Content("3");
  Show();
  Append(0, FileAppend::AddFile, Source("a.pdf"));
  EXPECT_EQ(ArrowsOf(0), "-- ");
  Append(0, FileAppend::AddFile, Source("b.pdf"));
  Append(0, FileAppend::AddFile, Source("c.pdf"));
  EXPECT_EQ(ArrowsOf(0), "-d ud u- ");
  const auto id = [this](std::size_t i) { return state_.blocks[0].entries[i].id; };
  // The second of three up: it is first now.
  EXPECT_EQ(MoveRow(state_, 0, id(1), true), HandlerOutcome::Done);
  EXPECT_EQ(Names(0), (std::vector<std::string>{"b.pdf", "a.pdf", "c.pdf"}));
  EXPECT_EQ(ArrowsOf(0), "-d ud u- ");
  // The first does not go up, the last not down.
  EXPECT_EQ(MoveRow(state_, 0, id(0), true), HandlerOutcome::Nothing);
  EXPECT_EQ(MoveRow(state_, 0, id(2), false), HandlerOutcome::Nothing);
  EXPECT_EQ(MoveRow(state_, 0, id(2), true), HandlerOutcome::Done);
  EXPECT_EQ(Names(0), (std::vector<std::string>{"b.pdf", "c.pdf", "a.pdf"}));
  // Deleting the first of two hides both arrows of the one left.
  DeleteRow(state_, 0, id(2));
  EXPECT_EQ(ArrowsOf(0), "-d u- ");
  DeleteRow(state_, 0, id(0));
  EXPECT_EQ(ArrowsOf(0), "-- ");
  EXPECT_EQ(state_.blocks[0].ZJNR_GS, 1);
  DeleteRow(state_, 0, id(0));
  EXPECT_TRUE(state_.blocks[0].entries.empty());
}

TEST_F(Handlers, TheToolbarDeleteTakesTheSelectedEntryOfItsOwnContent)
{
  XMLCONTENT form = Content("2");
  form.setBGFS("1");
  form.setZJWZ("1");
  form.setZJNRS("2");
  XMLCONTENT pictures = Content("1");
  Show();
  ASSERT_EQ(AppendText(state_, 0, true, prompts_), HandlerOutcome::Done);
  ASSERT_EQ(AppendText(state_, 0, true, prompts_), HandlerOutcome::Done);
  const int first = state_.blocks[0].entries[0].id;
  EXPECT_EQ(ToolDeleteContent(state_, 0, prompts_), HandlerOutcome::Refused);
  // The main picture of another content is no selection for this toolbar.
  EntryClick(state_, 1, state_.blocks[1].entries[0].id);
  EXPECT_EQ(state_.selnrFlowNo, -1);
  EXPECT_EQ(ToolDeleteContent(state_, 0, prompts_), HandlerOutcome::Refused);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"请先选择需要删除的内容！", "请先选择需要删除的内容！"}));
  EntryClick(state_, 0, first);
  EXPECT_EQ(state_.selnrFlowNo, first);
  EXPECT_EQ(ToolDeleteContent(state_, 0, prompts_), HandlerOutcome::Done);
  EXPECT_EQ(state_.selnrFlowNo, -1);
  EXPECT_EQ(state_.blocks[0].entries.size(), 1u);
  EXPECT_TRUE(state_.FjdnrChange);
  // One off the count: a further append is accepted.
  EXPECT_EQ(AppendText(state_, 0, true, prompts_), HandlerOutcome::Done);
}

TEST_F(Handlers, OpensHandOnOnlyRegularFilesOfTheWorkFolderThatAreNoPrograms)
{
  XMLCONTENT files = Content("3");
  XMLCONTENT pictures = Content("1");
  Show();
  HandlerContext context{prompts_, work_.path(), {}, {}};
  // The empty main picture opens nothing.
  EXPECT_EQ(FileToOpen(state_, 1, state_.blocks[1].entries[0].id, context), std::nullopt);
  Append(0, FileAppend::AddFile, Source("a.pdf"));
  const Entry& row = state_.blocks[0].entries[0];
  EXPECT_EQ(FileToOpen(state_, 0, row.id, context), row.file);
  // A removed copy opens nothing.
  fs::remove(*row.file);
  EXPECT_EQ(FileToOpen(state_, 0, row.id, context), std::nullopt);
  EXPECT_TRUE(prompts_.of("message").empty());
  // A ".desktop" file and an executable file are refused.
  for (const char* name : {"x.desktop", "run.pdf"}) {
    SCOPED_TRACE(name);
    const fs::path file = work_.path() / "resources/tb" / name;
    testing::WriteBytes(file, "[Desktop Entry]");
    if (std::string(name) == "run.pdf")
      fs::permissions(file, fs::perms::owner_exec, fs::perm_options::add);
    state_.blocks[0].entries[0].file = file;
    EXPECT_EQ(FileToOpen(state_, 0, row.id, context), std::nullopt);
    EXPECT_EQ(Messages().back(), "不能打开此类文件！");
  }
  // A file outside the work folder is not opened.
  state_.blocks[0].entries[0].file = Source("elsewhere.pdf");
  EXPECT_EQ(FileToOpen(state_, 0, row.id, context), std::nullopt);
}

} // namespace
} // namespace corvane::entryform
