// The EQB check with the fake Wistoral of the test tree: the input it gets, how it is started,
// every answer it can give, and that no file of the exchange stays behind.

#include "bindrig.h"

#include "core/files.h"

#include <cstdlib>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::BindRig;
using testing::ProjectValues;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// The exact bytes expected for the default ProjectValues, including key order. The quote in the
// secret is escaped, and InitInfo stays a string whose inner quotes are escaped, not a nested
// object.
const char* kInput = R"({"encryptDatas":{},"signDatas":{},"Logout":"1","AppId":"app-7",)"
                     R"("AppSecret":"s3cr\"et-秘密","InitInfo":"{\"k\":1}"})";

// TMPDIR pointed at a folder of this test while it lives, so the private temporary folder the
// exchange uses is this test's alone (tests run in parallel).
struct OwnTmpDir {
  TempDir folder;
  // Empty means TMPDIR was not set, so the destructor unsets it again; a variable set to an empty
  // string is restored as such.
  std::optional<std::string> saved;
  OwnTmpDir()
  {
    // The value is copied before setenv, which may invalidate the pointer getenv returned.
    if (const char* old = std::getenv("TMPDIR"))
      saved = old;
    ::setenv("TMPDIR", folder.path().c_str(), 1);
  }
  // This body runs before the folder member is destroyed, so TMPDIR no longer names the folder
  // when it goes away.
  ~OwnTmpDir()
  {
    if (saved)
      ::setenv("TMPDIR", saved->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
};

// The fake's control folder for one run: FAKE_WISTORAL_DIR points at it while it lives.
struct FakeWistoral {
  // The variable belongs to the whole process, so only one of these should be alive at a time.
  TempDir control;
  FakeWistoral() { ::setenv("FAKE_WISTORAL_DIR", control.path().c_str(), 1); }
  ~FakeWistoral() { ::unsetenv("FAKE_WISTORAL_DIR"); }
  // A test that never calls this leaves no reply file, which is how the "no output" case is made.
  void reply(const std::string& bytes) { WriteBytes(control / "reply", bytes); }
  // Splits what the fake recorded into lines. "2\na\nb\n" gives three entries, since the final
  // newline adds no empty one.
  std::vector<std::string> args() const
  {
    std::vector<std::string> lines;
    std::string text = ReadBytes(control / "args");
    for (std::size_t start = 0; start < text.size();) {
      const std::size_t end = text.find('\n', start);
      // On a last line without a newline end is npos; the length is then huge and substr stops at
      // the end of the text.
      lines.push_back(text.substr(start, end - start));
      start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
  }
};

// The fake's folder is a member, so the variable is set before a test can call run and cleared
// when the rig goes.
struct EqbRig : BindRig {
  explicit EqbRig(const ProjectValues& values = {}) : BindRig(values)
  {
    services.wistoralFile = CORVANE_FAKE_WISTORAL;
  }
  FakeWistoral wistoral;
};

// With the error_code a folder that cannot be opened gives an empty list instead of an exception.
std::vector<std::string> JsonFilesIn(const fs::path& folder)
{
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.path().extension() == ".json")
      names.push_back(entry.path().filename().string());
  return names;
}

TEST(EqbBinding, EveryAnswerOfWistoral)
{
  // Must come before GetLongTempPath, so that the path it returns lies in this test's folder.
  OwnTmpDir tmp;
  const std::string privateTemp = GetLongTempPath();
  ASSERT_FALSE(privateTemp.empty());
  struct Row {
    const char* name;
    std::optional<std::string> reply; // nullopt: Wistoral writes no output
    bool passed;
    std::string box;      // expected text ("" when passed); "<out>" stands for the output's name
    const char* caption;  // of the box
    std::string logLine;  // expected in the log ("" for none); "<OUT>" the output's full path
  };
  const std::string mismatch = "您所使用的数字证书名称为：别家与下载本招标文件的供应商名称不一致,不能打开此文件！";
  // The rows follow the stages of the check: output present, JSON object, bz, nr an array, one
  // element, a name, then the match. A row failing late shows its earlier values were accepted, so
  // " 1 " and the number 1 both count as a good bz. The two matches are separate: one passes with
  // a foreign id, the other with a foreign name.
  const Row rows[] = {
      {"no output", std::nullopt, false, "E签宝加密工具获取证书信息失败！(Wistoral.exe)", "错误", ""},
      {"not JSON", "{bz:1", false, "获取的证书信息有误！：<out>", "错误", "获取的证书信息有误！：<OUT>"},
      {"an empty file", "", false, "获取的证书信息有误！：<out>", "错误", "获取的证书信息有误！：<OUT>"},
      {"an array", "[1]", false, "获取的证书信息有误！：<out>", "错误", "获取的证书信息有误！：<OUT>"},
      {"invalid UTF-8", "{\"bz\":\"\xff\"}", false, "获取的证书信息有误！：<out>", "错误", "获取的证书信息有误！：<OUT>"},
      {"bz 0", R"({"bz":"0","nr":[{"caInfo":{"qmname":"康达医疗"}}]})", false, "获取的证书信息有误！！", "错误",
       "获取的证书信息有误！！(EQB)：<OUT>"},
      {"bz an object", R"({"bz":{},"nr":[{"caInfo":{"qmname":"康达医疗"}}]})", false, "获取的证书信息有误！！", "错误",
       "获取的证书信息有误！！(EQB)：<OUT>"},
      {"nr an object", R"({"bz":" 1 ","nr":{}})", false, "获取的证书信息有误！！！", "错误",
       "获取的证书信息有误！！！nr 值为空(EQB)："},
      {"nr missing", R"({"bz":"1"})", false, "获取的证书信息有误！！！", "错误", "获取的证书信息有误！！！nr 值为空(EQB)："},
      {"two elements", R"({"bz":1,"nr":[{"caInfo":{"qmname":"康达医疗"}},{}]})", false, "获取的证书信息有误！！！！",
       "错误", "获取的证书信息有误！！！个数不为1(EQB)："},
      {"no element", R"({"bz":"1","nr":[]})", false, "获取的证书信息有误！！！！", "错误",
       "获取的证书信息有误！！！个数不为1(EQB)："},
      {"a blank name", R"({"bz":"1","nr":[{"caInfo":{"qmname":"  ","qmsn":"CERT-001"}}]})", false,
       "获取的证书信息的名称有误！", "错误", "获取的证书信息有误！签名证书名称为空(EQB)："},
      {"no caInfo: empty names", R"({"nr":[{"encryptDatas":{}}]})", false, "获取的证书信息的名称有误！", "错误",
       "获取的证书信息有误！签名证书名称为空(EQB)："},
      {"an element that is no object", R"({"bz":"1","nr":["x"]})", false, "获取的证书信息的名称有误！", "错误",
       "获取的证书信息有误！签名证书名称为空(EQB)："},
      {"accepted by name", R"({"bz":"1","sm":"ok","nr":[{"caInfo":{"qmname":" 康达医疗 ","qmsn":"OTHER"}}]})", true, "",
       "", ""},
      {"accepted by id, trimmed", R"({"bz":"1","nr":[{"caInfo":{"qmname":"别家","qmsn":" CERT-001 "}}]})", true, "", "",
       ""},
      {"an id given as a number that differs", R"({"bz":"1","nr":[{"caInfo":{"qmname":"别家","qmsn":1}}]})", false,
       mismatch, "", ""},
      {"neither name nor id", R"({"bz":"1","nr":[{"caInfo":{"qmname":"别家","qmsn":"CERT-002"}}]})", false, mismatch, "",
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh rig per row, so prompts, log and recorded arguments hold this run alone.
    EqbRig rig;
    if (row.reply)
      rig.wistoral.reply(*row.reply);
    const BindingOutcome outcome = rig.run(11);
    EXPECT_EQ(outcome, row.passed ? BindingOutcome::Passed : BindingOutcome::CloseWindow);

    // How Wistoral was started: two arguments, input then output, hidden.
    const std::vector<std::string> args = rig.wistoral.args();
    // The fake's record begins with the argument count, then one line per argument; the size is
    // asserted before indexing.
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[0], "2");
    const fs::path input = args[1];
    const fs::path output = args[2];
    // parent_path drops the trailing slash that privateTemp carries, so it is put back for the
    // comparison.
    EXPECT_EQ(input.parent_path().string() + "/", privateTemp);
    EXPECT_EQ(output.parent_path().string() + "/", privateTemp);
    EXPECT_EQ(input.extension(), ".json");
    EXPECT_EQ(output.extension(), ".json");
    EXPECT_NE(input, output);
    EXPECT_EQ(ReadBytes(rig.wistoral.control / "showmode"), "0");
    // Read from the copy the fake kept, because the real input file is already gone.
    EXPECT_EQ(ReadBytes(rig.wistoral.control / "input"), kInput);
    // The input carries AppSecret, so its mode must let the owner alone read it.
    EXPECT_EQ(ReadBytes(rig.wistoral.control / "inputmode"), "600");
    // Nothing of the exchange stays.
    EXPECT_FALSE(fs::exists(input));
    EXPECT_FALSE(fs::exists(output));
    EXPECT_TRUE(JsonFilesIn(privateTemp).empty());

    // The output's name is known only after the run, so the expected texts carry marks. "<out>"
    // becomes the bare file name for the box, "<OUT>" the full path for the log; the search is
    // case-sensitive and keeps them apart.
    auto expand = [&](std::string text) {
      for (const auto& [mark, value] :
           {std::pair<std::string, std::string>{"<out>", output.filename().string()}, {"<OUT>", output.string()}})
        if (const std::size_t at = text.find(mark); at != std::string::npos)
          text.replace(at, mark.size(), value);
      return text;
    };
    if (row.box.empty()) {
      EXPECT_TRUE(rig.prompts.of("message").empty());
    } else {
      EXPECT_EQ(rig.boxes(), (std::vector<BindRig::Box>{{expand(row.box), row.caption, PromptIcon::None}}));
    }
    EXPECT_TRUE(rig.log.has("eqb_injsonfile：" + input.string()));
    EXPECT_TRUE(rig.log.has("eqb_outjsonfile：" + output.string()));
    if (!row.logLine.empty()) {
      EXPECT_TRUE(rig.log.has(expand(row.logLine))) << expand(row.logLine);
    }
    // Searches the part before the quote, so the secret is found whether it was logged raw or
    // JSON-escaped.
    EXPECT_FALSE(rig.log.mentions("s3cr")) << "AppSecret never reaches the log";
    // Full paths belong in the log; the boxes may show the bare file name at most.
    for (const auto& box : rig.boxes())
      EXPECT_EQ(box.text.find(privateTemp), std::string::npos) << "no private path on the screen";
    // Stays empty after a pass as well as after a refusal.
    EXPECT_TRUE(rig.certcode.empty());
  }
}

TEST(EqbBinding, ANumberIdIsReadAsItsDigits)
{
  ProjectValues values;
  values.gysKeyid = "12345";
  EqbRig rig(values);
  // The name does not match, so only the id can pass: the JSON number 12345 has to equal the
  // project's text "12345".
  rig.wistoral.reply(R"({"bz":"1","nr":[{"caInfo":{"qmname":"别家","qmsn":12345}}]})");
  EXPECT_EQ(rig.run(11), BindingOutcome::Passed);
  EXPECT_TRUE(rig.prompts.of("message").empty());
}

TEST(EqbBinding, WithoutBzTheEmptyNamesTakePart)
{
  // Without bz the output still needs one element of nr with a holder name.
  struct Row {
    const char* gysKeyid;
    bool passed;
  };
  // The reply has no qmsn, which reads as empty. It equals an empty GysKeyid and passes, while
  // CERT-001 differs and is refused; the foreign name helps neither.
  for (const Row row : {Row{"", true}, Row{"CERT-001", false}}) {
    SCOPED_TRACE(row.gysKeyid);
    ProjectValues values;
    values.gysKeyid = row.gysKeyid;
    EqbRig rig(values);
    rig.wistoral.reply(R"({"nr":[{"caInfo":{"qmname":"别家"}}]})");
    EXPECT_EQ(rig.run(11), row.passed ? BindingOutcome::Passed : BindingOutcome::CloseWindow);
  }
}

TEST(EqbBinding, AMissingToolAndAFailedStart)
{
  struct Row {
    const char* name;
    // A function, because the path depends on the rig's folder, which is new for each row.
    std::function<fs::path(const fs::path&)> tool;
    const char* box;
  };
  const Row rows[] = {
      {"no such file", [](const fs::path& dir) { return dir / "Wistoral"; }, "E签宝加密工具不存在！(Wistoral.exe)"},
      {"a folder", [](const fs::path& dir) { return dir; }, "E签宝加密工具不存在！(Wistoral.exe)"},
      {"not a program", [](const fs::path& dir) {
         // The file exists, so it gets past the missing-tool check and fails at the start, hence
         // the other message.
         WriteBytes(dir / "Wistoral", "not a program");
         return dir / "Wistoral";
       },
       "E签宝加密工具获取证书信息失败！(Wistoral.exe)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EqbRig rig;
    // Replaces the fake program that the EqbRig constructor set.
    rig.services.wistoralFile = row.tool(rig.dir.path());
    EXPECT_EQ(rig.run(11), BindingOutcome::CloseWindow);
    EXPECT_EQ(rig.boxes(), (std::vector<BindRig::Box>{{row.box, "错误", PromptIcon::None}}));
  }
}

TEST(EqbBinding, NoPrivateTemporaryFolderShowsTheRaisedError)
{
  const char* old = std::getenv("TMPDIR");
  // Keeps a copy of the text; old is later used only to tell whether the variable was set.
  const std::string saved = old != nullptr ? old : "";
  EqbRig rig;
  // TMPDIR is pointed at a regular file, and no folder can be created beneath a file.
  WriteBytes(rig.dir / "a-file", "x");
  ::setenv("TMPDIR", (rig.dir / "a-file").c_str(), 1);
  // The outcome is stored and TMPDIR restored before the expectations, so the bad value lasts no
  // longer than the run.
  const BindingOutcome outcome = rig.run(11);
  if (old != nullptr)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  EXPECT_EQ(outcome, BindingOutcome::CloseWindow);
  EXPECT_EQ(rig.boxes(), (std::vector<BindRig::Box>{{"获取证书信息异常！", "错误", PromptIcon::None}}));
}

} // namespace
} // namespace corvane
