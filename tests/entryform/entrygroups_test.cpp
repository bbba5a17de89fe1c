// The text, picture and attachment groups and an entry form's appends: which rows a content's
// posted items give, their captions, delete buttons and arrows, the button bars, the counts,
// the files through the work-folder resolver and the dangling ZHWJ cleared.

#include "entryform/entrygroups.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "entryform/formplan.h"
#include "support/testdirs.h"

namespace corvane::entryform {
namespace {

using model::XMLCONTENT;
using model::XMLPROJECT;

// One posted item: package, kind, NRZ, NRMC, ZHWJ.
struct Item {
  std::string BBH;
  std::string NRLB;
  std::string NRZ;
  // The defaults let a row leave out the name and the converted copy.
  std::string NRMC = "";
  std::string ZHWJ = "";
};

// Supplies a work folder with a few files and an empty project. Every call of Content adds a new
// section to that project, so a test that indexes DIRECTORIES relies on the order of its calls.
class Groups : public ::testing::Test {
protected:
  void SetUp() override
  {
    // The files hold no real image data, so the rows expected below depend on a file being there
    // and not on its being decodable.
    for (const char* name : {"resources/tb/a.jpg", "resources/tb/b.png", "resources/tb/c.jpg",
                             "resources/tb/f1.pdf", "resources/tb/f2.pdf", "resources/tb/f3.pdf"})
      testing::WriteBytes(work_.path() / name, "not a picture");
    // This file really exists one level above the work folder, so a refusal of "../outside.pdf"
    // cannot be put down to a missing file.
    testing::WriteBytes(work_.path() / ".." / "outside.pdf", "x");
  }

  // A content of `kind` whose items are posted, each in its own POST when `postEach`, else all
  // in one POST per package.
  XMLCONTENT Content(const std::string& kind, const std::vector<Item>& items, bool postEach = false)
  {
    XMLCONTENT content = project_.DIRECTORIES().Add().CONTENTS().Add();
    content.setNRLB(kind);
    content.setNR("默认&amp;文字");
    model::XMLPOST post;
    for (const Item& i : items) {
      // Without postEach a new POST starts whenever the package differs from the item before: p1,
      // p1, p2 gives two POSTs, and p1, p2, p1 gives three.
      if (postEach || !post || post.BBH() != i.BBH) {
        post = content.POSTDATA().Add();
        post.setBBH(i.BBH);
      }
      model::XMLXXNR x = post.XXNRS().Add();
      x.setNRLB(i.NRLB);
      x.setNRZ(i.NRZ);
      x.setNRMC(i.NRMC);
      x.setZHWJ(i.ZHWJ);
    }
    return content;
  }

  const std::filesystem::path& work() const { return work_.path(); }

  XMLPROJECT project_ = model::ParseRoot<XMLPROJECT>("<PROJECT><DIRECTORIES/></PROJECT>");
  testing::TempDir work_;
};

// A row as "caption kind text [x]" (x: a delete button), for one-line comparisons.
std::string Row(const Entry& e)
{
  // Pictures are shown by file name and the other kinds by text, so a wrong kind also shows up in
  // the part after the colon.
  const char* kind = e.kind == EntryKind::Text ? "T" : e.kind == EntryKind::Picture ? "P" : "A";
  std::string out = e.caption + kind + ":" + (e.kind == EntryKind::Picture ? e.fileName : e.text);
  if (e.deletable)
    out += " x";
  return out;
}

std::vector<std::string> Rows(const EntryGroup& g)
{
  std::vector<std::string> rows;
  for (const Entry& e : g.entries)
    rows.push_back(Row(e));
  return rows;
}

TEST_F(Groups, TextGroupRows)
{
  struct Case {
    const char* name;
    std::string LX;
    std::vector<Item> items;
    std::vector<std::string> rows;
  };
  // Posted text is unescaped once, so &amp; is shown as &, while the default from NR is shown as
  // stored. The first text is the main row and has no delete button; later ones are appends. With
  // no posted text for the package, the default row comes after the appended files.
  const std::vector<Case> cases = {
      {"two texts", "1", {{"p1", "0", "甲&amp;乙"}, {"p1", "0", "丙"}}, {"文字内容：T:甲&乙", "追加文字：T:丙 x"}},
      {"no entries: NR unchanged", "1", {}, {"文字内容：T:默认&amp;文字"}},
      {"LX 0 with entries shows them", "0", {{"p1", "0", "已填"}}, {"文字内容：T:已填"}},
      {"LX 0 without entries", "0", {}, {"文字内容：T:默认&amp;文字"}},
      {"picture and attachment, then the default row", "1",
       {{"p1", "1", "resources/tb/a.jpg", "照片"}, {"p1", "3", "resources/tb/f1.pdf", "附件一"}},
       {"追加图片：P:a.jpg x", "追加附件：A:附件一 x", "文字内容：T:默认&amp;文字"}},
      {"other packages and kinds are not shown", "1",
       {{"p2", "0", "别的包"}, {"p1", "6", "resources/tb/f1.pdf"}, {"p1", "0", "本包"}}, {"文字内容：T:本包"}},
      {"missing files give no row", "1",
       {{"p1", "1", "resources/tb/gone.jpg"}, {"p1", "3", ""}, {"p1", "0", "文"}}, {"文字内容：T:文"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XMLCONTENT content = Content("0", c.items);
    content.setLX(c.LX);
    int flow = 0;
    const EntryGroup g = BuildTextGroup(content, "p1", work(), flow);
    EXPECT_EQ(g.header, "追加内容");
    EXPECT_EQ(Rows(g), c.rows);
    // Only rows that are shown take a number. In the "missing files" case three items give one
    // row, so the counter ends at 1.
    EXPECT_EQ(flow, static_cast<int>(c.rows.size()));
    for (std::size_t i = 0; i < g.entries.size(); ++i)
      EXPECT_EQ(g.entries[i].id, static_cast<int>(i) + 1);
  }
}

TEST_F(Groups, EntriesKnowTheirPostedItemsAcrossEveryPost)
{
  // With postEach the three items sit in POSTs 0, 1 and 2, and the p2 item separates the two that
  // belong to p1.
  XMLCONTENT content = Content("0", {{"p1", "0", "一"}, {"p2", "0", "别"}, {"p1", "0", "二"}}, true);
  int flow = 10; // ids go on from the form's running number
  const EntryGroup g = BuildTextGroup(content, "p1", work(), flow);
  ASSERT_EQ(g.entries.size(), 2u);
  // Each entry must point to the posted item it came from, so that an edit reaches the right place
  // in the model.
  EXPECT_EQ(g.entries[0].xxnr, content.POSTDATA()[0].XXNRS()[0]);
  EXPECT_EQ(g.entries[1].xxnr, content.POSTDATA()[2].XXNRS()[0]); // the later POST is walked too
  EXPECT_EQ(g.entries[0].id, 11);
  EXPECT_EQ(g.entries[1].id, 12);
  EXPECT_EQ(flow, 12);
}

TEST_F(Groups, PictureGroupRows)
{
  struct Case {
    const char* name;
    std::vector<Item> items;
    std::vector<std::string> rows;
  };
  // The main picture is always the first row, empty if need be, and takes the first picture whose
  // file is found. Everything after it is an append with a delete button, in posted order across
  // the kinds.
  const std::vector<Case> cases = {
      {"no picture: an empty main picture", {}, {"图片内容：P:"}},
      {"the first picture fills the main one", {{"p1", "1", "resources/tb/a.jpg", "执照"}}, {"图片内容：P:a.jpg"}},
      {"three pictures, a text, an attachment",
       {{"p1", "1", "resources/tb/a.jpg"}, {"p1", "1", "resources/tb/b.png"}, {"p1", "0", "说明"},
        {"p1", "1", "resources/tb/c.jpg"}, {"p1", "3", "resources/tb/f1.pdf", "附件"}},
       {"图片内容：P:a.jpg", "追加图片：P:b.png x", "追加文字：T:说明 x", "追加图片：P:c.jpg x", "追加附件：A:附件 x"}},
      {"a missing first picture leaves the main one to the next",
       {{"p1", "1", "resources/tb/gone.jpg"}, {"p1", "1", "resources/tb/b.png"}}, {"图片内容：P:b.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int flow = 0;
    const EntryGroup g = BuildPictureGroup(Content("1", c.items), "p1", work(), flow);
    EXPECT_EQ(Rows(g), c.rows);
    // This stops the test before entries[0] is read from an empty list.
    ASSERT_FALSE(g.entries.empty());
    EXPECT_TRUE(g.entries[0].mainPicture);
    // The main picture belongs to the content itself, so it does not count as an append.
    EXPECT_FALSE(g.entries[0].counted);
  }
  int flow = 0;
  const EntryGroup one = BuildPictureGroup(Content("1", {{"p1", "1", "resources/tb/a.jpg", "执照&amp;副本"}}), "p1",
                                           work(), flow);
  // The posted name goes to the hint, unescaped, and not to the row's caption.
  EXPECT_EQ(one.entries[0].hint, "执照&副本");
  EXPECT_EQ(one.entries[0].file, work() / "resources/tb/a.jpg"); // a file that does not decode keeps its row
}

TEST_F(Groups, FilesGoThroughTheResolver)
{
  struct Case {
    const char* name;
    std::string NRZ;
    bool row;
  };
  // The absolute name and "../outside.pdf" both point to files that exist, so these rows show that
  // position alone is enough for a refusal. A folder gives no row either, as an attachment has to
  // be a file.
  const std::vector<Case> cases = {
      {"slash separators", "resources/tb/a.jpg", true},
      {"backslashes and other letter case", "resources\\tb\\A.JPG", true},
      {"leaving the work folder", "../../x", false},
      {"beside the work folder", "../outside.pdf", false},
      {"an absolute name", (work() / "resources/tb/a.jpg").string(), false},
      {"empty", "", false},
      {"missing", "resources/tb/none.jpg", false},
      {"a folder", "resources/tb", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int flow = 0;
    const EntryGroup g = BuildAttachmentGroup(Content("3", {{"p1", "3", c.NRZ, "文件"}}), "p1", work(), flow);
    ASSERT_EQ(g.entries.size(), c.row ? 1u : 0u);
    if (c.row) {
      // Both accepted spellings lead to the path as it is on disk, so A.JPG comes back as a.jpg.
      EXPECT_EQ(g.entries[0].file, work() / "resources/tb/a.jpg");
    }
  }
}

TEST_F(Groups, AttachmentRowsArrowsAndCounts)
{
  // Of the five items, the missing file and the text give no row, which leaves f1, f2 and f3.
  XMLCONTENT content = Content("3", {{"p1", "3", "resources/tb/f1.pdf", "一"},
                                     {"p1", "3", "resources/tb/gone.pdf", "缺"},
                                     {"p1", "0", "文字不算"},
                                     {"p1", "3", "resources/tb/f2.pdf", "二"},
                                     {"p1", "3", "resources/tb/f3.pdf", "三"}});
  content.setZJNRS("5");
  XMLPROJECT& project = project_;
  model::XMLDIRECTORY dir = project.DIRECTORIES()[0];
  dir.setID("d1");
  FormState state;
  state.plan = BuildFormPlan(project, dir, "p1", work());
  // Fill comes after the plan is built: it creates the blocks and their entries, which the checks
  // below read.
  state.Fill(state.plan);
  ASSERT_EQ(state.blocks.size(), 1u);
  const BlockState& block = state.blocks[0];
  ASSERT_EQ(block.entries.size(), 3u);
  EXPECT_EQ(state.plan.blocks[0].header, "追加文件");
  // The first flag is set when another file row comes before, the second when one follows.
  // Neighbours are the rows shown, so the missing file and the text between f1 and f2 play no
  // part.
  const std::vector<Arrows> arrows = {{false, true}, {true, true}, {true, false}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // Arrows are asked for by block index and entry id, not by the row's position.
    EXPECT_EQ(state.arrows(0, block.entries[i].id), arrows[i]);
    EXPECT_TRUE(block.entries[i].deletable);
    EXPECT_EQ(block.entries[i].caption, "");
  }
  EXPECT_EQ(block.ZJNRS, 5);
  EXPECT_EQ(block.ZJNR_GS, 3);
  // The form keeps the last id given out, so entries added later can number on from it.
  EXPECT_EQ(state.nrFlowNo, 3);

  int flow = 0;
  const EntryGroup single = BuildAttachmentGroup(Content("3", {{"p1", "3", "resources/tb/f1.pdf"}}), "p1", work(), flow);
  EXPECT_EQ(FileRowArrows(single.entries, 0), (Arrows{false, false}));
}

TEST_F(Groups, DanglingConvertedCopyIsClearedInTheModel)
{
  // The copy is stored in lower-case folders, while the case below names it with capitals and
  // backslashes. It must be found that way, and the stored spelling must not be rewritten.
  testing::WriteBytes(work() / "resources/tb/f1-conv.pdf", "%PDF");
  struct Case {
    const char* name;
    std::string ZHWJ;
    std::string after;
    bool changed;
  };
  // A blank name means that there is no copy, so it is neither cleared nor reported as a change.
  const std::vector<Case> cases = {
      {"missing copy", "resources/tb/gone.pdf", "", true},
      {"copy outside the work folder", "../outside.pdf", "", true},
      {"existing copy, other separators", "Resources\\TB\\f1-conv.pdf", "Resources\\TB\\f1-conv.pdf", false},
      {"blank", "  ", "  ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A dangling copy is cleared even when the attachment itself is missing.
    XMLCONTENT content = Content("3", {{"p1", "3", "resources/tb/f1.pdf", "一", c.ZHWJ},
                                       {"p1", "3", "resources/tb/gone.pdf", "二", c.ZHWJ}});
    int flow = 0;
    const EntryGroup g = BuildAttachmentGroup(content, "p1", work(), flow);
    EXPECT_EQ(g.modelChanged, c.changed);
    // Both items are checked: the second gives no row because its file is missing, yet its copy
    // goes through the same test.
    for (model::XMLXXNR x : content.POSTDATA()[0].XXNRS())
      EXPECT_EQ(x.ZHWJ(), c.after);
  }
  // The form starts changed, so the next save writes the cleared copy.
  Content("3", {{"p1", "3", "resources/tb/f1.pdf", "一", "resources/tb/gone.pdf"}});
  FormState state;
  // The Content call just above added its section at the end, behind those of the loop, so the
  // last index picks it.
  state.plan = BuildFormPlan(project_, project_.DIRECTORIES()[project_.DIRECTORIES().Count() - 1], "p1", work());
  EXPECT_TRUE(state.plan.modelChanged);
  state.Fill(state.plan);
  // Fill carries the plan's modelChanged over into the form's own change flag.
  EXPECT_TRUE(state.FjdnrChange);
}

TEST_F(Groups, ButtonBarsByKindAndFlags)
{
  struct Case {
    const char* name;
    std::string kind;
    std::string flags; // ZJWZ, ZJTP, ZJFJ
    std::vector<std::string> buttons;
  };
  // In a picture's bar the load button comes first whatever the flags say. The attachment bar
  // ignores them: 111 still gives a single upload button. The template bar is empty without flags,
  // so its delete button appears only together with an add button.
  const std::vector<Case> cases = {
      {"text without flags: no bar", "0", "000", {}},
      {"text with all flags", "0", "111", {"detailed_text", "detailed_image", "detailed_upload"}},
      {"text, pictures only", "0", "010", {"detailed_image"}},
      {"picture always replaces", "1", "000", {"detailed_load"}},
      {"picture with texts and attachments", "1", "101", {"detailed_load", "detailed_text", "detailed_upload"}},
      {"attachment: add file only", "3", "111", {"detailed_upload"}},
      {"template toolbar", "2", "011", {"删除内容", "追加图片", "追加附件"}},
      {"template without flags", "2", "000", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XMLCONTENT content = Content(c.kind, {});
    // Each character becomes one flag: "101" sets ZJWZ to 1, ZJTP to 0 and ZJFJ to 1.
    content.setZJWZ(c.flags.substr(0, 1));
    content.setZJTP(c.flags.substr(1, 1));
    content.setZJFJ(c.flags.substr(2, 1));
    int flow = 0;
    // A kind other than 0, 1 or 3 falls through to the form appends, which is how the "2" rows get
    // there.
    const EntryGroup g = c.kind == "0"   ? BuildTextGroup(content, "p1", work(), flow)
                         : c.kind == "1" ? BuildPictureGroup(content, "p1", work(), flow)
                         : c.kind == "3" ? BuildAttachmentGroup(content, "p1", work(), flow)
                                         : BuildFormAppends(content, "p1", work(), flow);
    std::vector<std::string> buttons;
    // Template buttons have no stem, so the caption identifies them in the comparison.
    for (const BarButton& b : g.buttons)
      buttons.push_back(b.stem.empty() ? b.caption : b.stem);
    EXPECT_EQ(buttons, c.buttons);
  }
}

TEST_F(Groups, EntryFormAppendsEveryKind)
{
  XMLCONTENT content = Content("2", {{"p1", "2", ""},
                                     {"p1", "1", "resources/tb/a.jpg", "图&amp;一"},
                                     {"p1", "0", "追加的&lt;文字&gt;"},
                                     {"p1", "3", "resources/tb/f1.pdf", "附件一"},
                                     {"p1", "3", "resources/tb/gone.pdf", "缺"},
                                     {"p2", "0", "别的包"}});
  int flow = 0;
  const EntryGroup g = BuildFormAppends(content, "p1", work(), flow);
  // Six items give three rows: the kind 2 item is the form itself, one file is missing and one
  // item belongs to p2. No row has a caption here, so each string begins with its kind.
  EXPECT_EQ(Rows(g), (std::vector<std::string>{"P:a.jpg", "T:追加的<文字>", "A:附件一"}));
  EXPECT_EQ(g.entries[0].hint, "图&一");
  // The picture row has no open button, while the attachment row has one.
  EXPECT_FALSE(g.entries[0].openButton);
  EXPECT_TRUE(g.entries[2].openButton);
  EXPECT_EQ(g.entries[2].file, work() / "resources/tb/f1.pdf");
  // An entry form has no main row among its entries, so each of the three counts as an append.
  EXPECT_EQ(CountedEntries(g.entries), 3);
}

TEST_F(Groups, AppendedEntriesCountInEveryGroup)
{
  // The first text is the main row, so the second text and the picture make the count 2.
  XMLCONTENT text = Content("0", {{"p1", "0", "一"}, {"p1", "0", "二"}, {"p1", "1", "resources/tb/a.jpg"}});
  text.setZJNRS("2");
  XMLCONTENT picture = Content("1", {{"p1", "1", "resources/tb/a.jpg"}, {"p1", "1", "resources/tb/b.png"}});
  // A limit that is not a number is read as 0, which the second row below expects.
  picture.setZJNRS("x");
  // Each content sits in a section of its own: build the two sections into one state each.
  for (const auto& [index, counted, limit] : std::vector<std::tuple<int, int, int>>{{0, 2, 2}, {1, 1, 0}}) {
    SCOPED_TRACE(index);
    FormState state;
    // Section 0 is the text content and section 1 the picture content, in the order of the two
    // Content calls. For the picture, a.jpg fills the main row and b.png alone is counted, which
    // gives 1.
    state.plan = BuildFormPlan(project_, project_.DIRECTORIES()[index], "p1", work());
    state.Fill(state.plan);
    EXPECT_EQ(state.blocks[0].ZJNR_GS, counted); // entries with a delete button, not the first text
    EXPECT_EQ(state.blocks[0].ZJNRS, limit);
    // No converted copy was cleared here, so building and filling a form must not mark it as
    // changed by themselves.
    EXPECT_FALSE(state.FjdnrChange);
  }
}

} // namespace
} // namespace corvane::entryform
