#pragma once
// The editing page's section tree, the package ticks and the completion bars, without widgets:
// what a node shows (its images and whether its section is incomplete), what a selection does
// (the save of the form being left, the page, the build of the new form), the confirm of the
// shown form with the bid data check, a package ticked or unticked, and the recount of both
// progress bars. The window (form1_tree.cpp) draws and forwards; tests drive this through a
// recording SectionTreeWindow.

#include "app/projectsession.h"
#include "core/prompts.h"
#include "project/projecttree.h"
#include "project/zdyclass.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Texts of the section tree and the confirm.
namespace SectionTreeText {
inline constexpr const char* kNoData = "未找到数据";
inline constexpr const char* kIncomplete = "录入的内容不完整！";
inline constexpr const char* kConfirmed = "修改成功！";
inline constexpr const char* kConfirmFailed = "修改失败，请检查录入内容！";
// The confirm when this program has no bid data check: the form was saved, nothing was checked.
inline constexpr const char* kSavedWithoutCheck = "录入内容已保存，本程序暂未提供投标内容校验。";
inline constexpr const char* kPreparing = "正在准备打开，请稍候...";
} // namespace SectionTreeText

// The images of the tree's image list ImgTbnr2 that the section tree uses.
namespace TreeImage {
inline constexpr int kFolder = 1;
inline constexpr int kFolderSelected = 2;
inline constexpr int kIncompleteLeaf = 3;
inline constexpr int kLeaf = 4;
inline constexpr int kLeafSelected = 5;
inline constexpr int kCount = 6; // indexes 0..5
} // namespace TreeImage

// The completeness test of a leaf showing `directory` for the package `packageId` (nullptr for
// a section node, which is tested against any POST). Incomplete when the first CONTENT's LX is
// not "0" and either the first posted NRLB (SelectFirstPostedKind over the section's XML text)
// is missing or empty, or a posted entry of kind "6", "7", "8" or "10" (in any POST of any
// CONTENT) names by its NRZ no file of `workDir` (through the work-folder resolver: an empty or
// refused name counts as missing). A section without contents is incomplete. Reads the XML only:
// nothing is added to the model. A null directory counts as complete.
bool SectionIncomplete(const model::XMLDIRECTORY& directory, const std::string* packageId,
                       const std::filesystem::path& workDir);

// What a node of the section tree shows.
struct NodeState {
  int imageIndex = TreeImage::kLeaf;
  int selectedIndex = TreeImage::kLeafSelected;
  bool incomplete = false; // drawn grey, bold italic
  friend bool operator==(const NodeState&, const NodeState&) = default;
};

// A node with children: 1/2, never marked. A leaf: 4/5, or 3/5 when the completeness test marks
// its section (and package) incomplete. A node that does not resolve to a section counts as
// complete.
NodeState SectionNodeState(const project::TreeNode& node, const std::filesystem::path& workDir);

// The state of a top-level node of the package list xzbd_listb.
enum class TickState { Unticked, Ticked, Grayed };

// What the section tree asks of the main window.
class SectionTreeWindow {
public:
  virtual ~SectionTreeWindow() = default;
  virtual bool FisLocked() const = 0;
  virtual bool& FjdnrChange() = 0;
  virtual bool& FnrChanged() = 0;
  virtual bool& FIsSelectPackage() = 0;
  // pcContent shows tsWaiting.
  virtual void showWaitingPage() = 0;
  // BuildContentForm: builds the entry form of `directory` for `packageId` (empty in a common
  // section) and shows its page.
  virtual void BuildContentForm(const std::string& packageId, const model::XMLDIRECTORY& directory) = 0;
  // SaveContentForm: writes the shown form into the model; may throw.
  virtual void SaveContentForm(const std::string& dirId, const std::string& pkgId) = 0;
  // Shows the check-result dialog frmJyjg modally over the data module's jyMemTable.
  virtual void showCheckResults() = 0;
  // Both progress bars: `done` parts of `total`.
  virtual void setProgress(int done, int total) = 0;
};

// The bid data check: empties and fills jyMemTable; true when it wrote a finding; may throw.
using BidDataCheck = std::function<bool(const std::string& dirId, const std::string& pkgId, int mode)>;

// Who moves the tree's selection: the person (click, keys) or the program (a refill's or a
// save's reselect, which run the change without the leave).
enum class SelectionSender { Person, Program };

class SectionTree {
public:
  SectionTree(ProjectSession& session, SectionTreeWindow& window, Prompts& prompts,
              std::function<void(std::string_view)> log = {});

  // A selection of `node` (nullptr: a node that shows nothing). Refused, with false and nothing
  // done, when the person selects while FisLocked is set: the window puts the tree back on the
  // shown node and CurrentDirId/CurrentPkgId keep their values. Otherwise, for the person, the
  // leave (bjwj_mltreeChanging) runs first, then the change (bjwj_mltreeChange); true. A leave
  // whose save fails is refused too, after "修改失败，请检查录入内容！": the edits stay shown.
  bool Select(const project::TreeNode* node, SelectionSender sender);

  // The leave: a changed form (FjdnrChange) is saved with the ids of the section it shows.
  void bjwj_mltreeChanging();
  // The change: ids emptied; "未找到数据" and tsWaiting for a node that resolves to no section;
  // tsWaiting for a node with children or a section without contents; otherwise the section's
  // form is built for the node's package (empty for a section node) and the ids are set.
  void bjwj_mltreeChange(const project::TreeNode* node);

  // The confirm (act_bjwj_qrxg): marks the form changed, saves it and checks the shown section
  // and package in mode 2: "录入的内容不完整！" and the check results when something is
  // missing, else "修改成功！"; a failure of the save or the check shows
  // "修改失败，请检查录入内容！". Without a check (an empty `check`) the form is saved and the
  // plain message kSavedWithoutCheck says that nothing was checked.
  void act_bjwj_qrxgExecute(const BidDataCheck& check);

  // A package ticked or unticked in xzbd_listb: `topLevel` holds the states of all top-level
  // nodes (the changed one included), `node` is the changed node's package and `state` its new
  // state. FIsSelectPackage follows the ticked nodes (grayed ones do not count); the project's
  // first PACKAGE with the node's package ID gets SFXY 1 when ticked, else 0 (the node's own
  // package too); FnrChanged is set; then UpdateProgress, or with nothing ticked both bars show
  // 0 of 100 and the counts stay as they were.
  void xzbd_listbNodeCheckChanged(const std::vector<TickState>& topLevel, const project::TCheckPkg& node,
                                  TickState state);

  // Recounts (CountRequiredContents, CountPostedContents) into the counts and sets both bars;
  // a total of 0 is stored as 100 and shows 0 of 100. A count that fails (an LX or SFXY that is
  // no integer) is logged and both bars show 0 of 100; nothing is raised.
  void UpdateProgress();

  // The completion counts only UpdateProgress writes.
  std::int32_t requiredCount() const { return required_; }
  std::int32_t postedCount() const { return posted_; }

private:
  void logText(std::string_view text) const;

  ProjectSession& session_;
  SectionTreeWindow& window_;
  Prompts& prompts_;
  std::function<void(std::string_view)> log_;
  std::int32_t required_ = 0;
  std::int32_t posted_ = 0;
};

// The frame of BuildContentForm around the window's own work: nothing for a null directory;
// otherwise the wait box "正在准备打开，请稍候..." while `build` runs, and FisLocked taken for
// that time unless the caller holds it (`setLocked` is told only of a lock taken here, which is
// cleared on every way out, a throwing `build` included). Exceptions of `build` go on to the
// caller after the frame has been closed.
void BuildFrame(const model::XMLDIRECTORY& directory, bool locked, const std::function<void(bool)>& setLocked,
                Prompts& prompts, const std::function<void()>& build);

} // namespace corvane
