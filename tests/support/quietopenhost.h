#pragma once
// The open's view of a main window that shows nothing and asks nothing: the open's flags are
// kept, every display step does nothing. For tests and benchmarks that open a tender headless.

#include "app/projectopen.h"

#include <string>

namespace corvane::testing {

class QuietOpenHost : public OpenHost {
public:
  bool& FnrChanged() override { return fnrChanged_; }
  bool& FjdnrChange() override { return fjdnrChange_; }
  bool& FIsSelectPackage() override { return isSelectPackage_; }
  int& FCreatePdfCount() override { return createPdfCount_; }
  std::string& certcode() override { return certcode_; }
  void setFisLocked(bool) override {}
  void saveProject() override {}
  void LeavePage() override {}
  void showInfoPage() override {}
  void pressHomeButton() override {}
  void setBusyCursor(bool) override {}
  void closeMainWindow() override {}
  void clearSectionTree() override {}
  void setPackageHintVisible(bool) override {}
  void ShowProjectInfo(const ProjectInfo&) override {}
  void ShowTenderFileList() override {}
  void UpdateProgress() override {}

private:
  bool fnrChanged_ = false, fjdnrChange_ = false, isSelectPackage_ = false;
  int createPdfCount_ = 0;
  std::string certcode_;
};

} // namespace corvane::testing
