/*
 * Moves the editor between sections of the project tree and judges how complete each section is. A
 * selection by the person first writes back the changed form under the session's current ids, then
 * bjwj_mltreeChange clears those ids, builds the new form and records the new ones; the ids
 * therefore name the form on screen. Completeness is read from the raw XML and the work folder,
 * while ticks and posted contents feed the window's progress. BuildFrame wraps a form build in the
 * lock and the wait box.
 */
#include "app/sectiontree.h"

#include "core/workpath.h"
#include "project/projecthelpers.h"
#include "project/xmlselect.h"

#include <algorithm>
#include <exception>

namespace corvane {

namespace {

// The text of the first child element `tag` of `element`, without creating it or its text.
std::string ChildText(pugi::xml_node element, const char* tag)
{
  // pugixml answers a missing child with a null node whose value is "", so an absent tag and an
  // empty one read the same.
  return element.child(tag).child_value();
}

bool IsPostedFileKind(const std::string& kind)
{
  return kind == "6" || kind == "7" || kind == "8" || kind == "10";
}

// Step 3: a posted document or list file whose file is not in the work folder.
bool PostedFileMissing(pugi::xml_node contents, const std::filesystem::path& workDir)
{
  // Missing levels yield null nodes that iterate as empty, so a section without POSTDATA or XXNRS
  // counts as having no missing file.
  for (pugi::xml_node content : contents.children("CONTENT")) {
    const pugi::xml_node postData = content.child("POSTDATA");
    if (!postData)
      continue;
    for (pugi::xml_node post : postData.children("POST")) {
      for (pugi::xml_node item : post.child("XXNRS").children("XXNR")) {
        if (IsPostedFileKind(ChildText(item, "NRLB")) && !FindWorkFile(workDir, ChildText(item, "NRZ")))
          return true;
      }
    }
  }
  return false;
}

} // namespace

// The order of the tests decides: a first CONTENT with LX "0" is complete whatever else is absent;
// otherwise no posted kind, or an empty one, is incomplete; only then are the files looked for.
// For example, NRLB "7" whose NRZ is not found in the work folder gives true. A null directory
// gives false.
bool SectionIncomplete(const model::XMLDIRECTORY& directory, const std::string* packageId,
                       const std::filesystem::path& workDir)
{
  if (!directory)
    return false;
  const pugi::xml_node contents = directory.raw().child("CONTENTS");
  const pugi::xml_node first = contents.child("CONTENT");
  if (first && ChildText(first, "LX") == "0")
    return false;
  const project::SelectedXmlNode kind =
      project::SelectFirstPostedKind(directory.Xml(), packageId ? std::string_view(*packageId) : std::string_view());
  if (!kind || kind.text().empty())
    return true;
  return PostedFileMissing(contents, workDir);
}

NodeState SectionNodeState(const project::TreeNode& node, const std::filesystem::path& workDir)
{
  // A node with children gets the folder images and is never marked incomplete itself; only leaves
  // are examined.
  if (node.hasChildren())
    return {TreeImage::kFolder, TreeImage::kFolderSelected, false};
  NodeState state;
  model::XMLPACKAGE package;
  model::XMLDIRECTORY directory;
  if (!project::GetNodeDirAndPackage(&node, package, directory) || !directory)
    return state;
  std::string packageId;
  if (node.package())
    packageId = package.ID();
  state.incomplete = SectionIncomplete(directory, node.package() ? &packageId : nullptr, workDir);
  if (state.incomplete)
    state.imageIndex = TreeImage::kIncompleteLeaf;
  return state;
}

SectionTree::SectionTree(ProjectSession& session, SectionTreeWindow& window, Prompts& prompts,
                         std::function<void(std::string_view)> log)
    : session_(session), window_(window), prompts_(prompts), log_(std::move(log))
{
}

void SectionTree::logText(std::string_view text) const
{
  if (log_)
    log_(text);
}

bool SectionTree::Select(const project::TreeNode* node, SelectionSender sender)
{
  // The write-back must come before bjwj_mltreeChange, which clears the ids the save needs. Other
  // senders skip both the lock test and the write-back, so a caller with unsaved edits has to save
  // them first.
  if (sender == SelectionSender::Person) {
    // A build, save or generation runs: the shown form stays the one the ids name.
    if (window_.FisLocked())
      return false;
    try {
      bjwj_mltreeChanging();
    } catch (const std::exception& e) {
      // The edits stay on the screen, under the ids that name them.
      logText(std::string("save of the form left failed: ") + e.what());
      prompts_.message(SectionTreeText::kConfirmFailed, "", PromptIcon::None);
      return false;
    }
  }
  bjwj_mltreeChange(node);
  return true;
}

void SectionTree::bjwj_mltreeChanging()
{
  if (window_.FjdnrChange())
    window_.SaveContentForm(session_.CurrentDirId, session_.CurrentPkgId);
}

void SectionTree::bjwj_mltreeChange(const project::TreeNode* node)
{
  // Cleared before any early return, so that a waiting page leaves no section named and a later
  // save cannot write under the previous one. They are set again only after BuildContentForm has
  // returned.
  session_.CurrentDirId.clear();
  session_.CurrentPkgId.clear();
  model::XMLPACKAGE package;
  model::XMLDIRECTORY directory;
  if (node == nullptr || !project::GetNodeDirAndPackage(node, package, directory) || !directory) {
    window_.showWaitingPage();
    prompts_.message(SectionTreeText::kNoData, "", PromptIcon::None);
    return;
  }
  if (node->hasChildren() || directory.CONTENTS().Count() == 0) {
    window_.showWaitingPage();
    return;
  }
  const std::string packageId = node->package() ? package.ID() : std::string();
  window_.BuildContentForm(packageId, directory);
  session_.CurrentDirId = directory.ID();
  session_.CurrentPkgId = packageId;
}

void SectionTree::act_bjwj_qrxgExecute(const BidDataCheck& check)
{
  // Raised even when nothing was typed; unlike bjwj_mltreeChanging, the save below runs without
  // testing it.
  window_.FjdnrChange() = true;
  try {
    window_.SaveContentForm(session_.CurrentDirId, session_.CurrentPkgId);
    if (!check) {
      prompts_.message(SectionTreeText::kSavedWithoutCheck, "", PromptIcon::None);
      return;
    }
    // True from the check means something is still lacking, hence the results page; false confirms
    // the section.
    if (check(session_.CurrentDirId, session_.CurrentPkgId, 2)) {
      prompts_.notice(SectionTreeText::kIncomplete);
      window_.showCheckResults();
    } else {
      prompts_.notice(SectionTreeText::kConfirmed);
    }
  } catch (const std::exception& e) {
    logText(std::string("confirm of section ") + session_.CurrentDirId + " failed: " + e.what());
    prompts_.message(SectionTreeText::kConfirmFailed, "", PromptIcon::None);
  }
}

void SectionTree::xzbd_listbNodeCheckChanged(const std::vector<TickState>& topLevel, const project::TCheckPkg& node,
                                             TickState state)
{
  // A reference into the window, so the assignment below changes its flag directly. One ticked box
  // among the top-level ones is enough; an empty list gives false.
  bool& selected = window_.FIsSelectPackage();
  selected = std::any_of(topLevel.begin(), topLevel.end(), [](TickState s) { return s == TickState::Ticked; });
  const model::XMLPACKAGE& own = node.ixmlpkg();
  if (own && session_.CurProject) {
    const std::string id = own.ID();
    for (model::XMLPACKAGE package : session_.CurProject.PACKAGES()) {
      if (package.ID() == id) {
        // Any state other than Ticked is stored as 0. The value goes to the project's package with
        // the same ID and to the node's own handle, and the search ends at the first match.
        const std::int32_t value = state == TickState::Ticked ? 1 : 0;
        package.setSFXY(value);
        own.setSFXY(value);
        break;
      }
    }
  }
  window_.FnrChanged() = true;
  if (selected)
    UpdateProgress();
  else
    window_.setProgress(0, 100);
}

void SectionTree::UpdateProgress()
{
  try {
    if (!session_.CurProject) {
      window_.setProgress(0, 100);
      return;
    }
    const std::int32_t total = project::CountRequiredContents(session_.CurProject);
    const std::int32_t done = project::CountPostedContents(session_.CurProject);
    required_ = total;
    posted_ = done;
    // With 3 of 12 contents posted the window gets (3, 12). A total of 0 is replaced by 100, so
    // the bar has a usable range and shows empty.
    if (total != 0) {
      window_.setProgress(done, total);
    } else {
      required_ = 100;
      window_.setProgress(0, 100);
    }
  } catch (const std::exception& e) {
    logText(std::string("completion counts failed: ") + e.what());
    window_.setProgress(0, 100);
  }
}

void BuildFrame(const model::XMLDIRECTORY& directory, bool locked, const std::function<void(bool)>& setLocked,
                Prompts& prompts, const std::function<void()>& build)
{
  if (!directory)
    return;
  // Only the call that set the lock clears it; a build nested in a locked operation leaves it to
  // the outer one. The lock is set before events are pumped, since a pumped event could start
  // another command.
  const bool took = !locked;
  if (took)
    setLocked(true);
  prompts.waitBox(SectionTreeText::kPreparing);
  prompts.pumpEvents();
  struct Close {
    bool took;
    const std::function<void(bool)>& setLocked;
    Prompts& prompts;
    // Runs on leaving the function, also when `build` throws, so neither the lock taken here nor
    // the wait box outlasts a failed build.
    ~Close()
    {
      if (took)
        setLocked(false);
      prompts.hideWait();
    }
  } close{took, setLocked, prompts};
  build();
}

} // namespace corvane
