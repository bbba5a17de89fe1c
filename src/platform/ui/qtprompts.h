#pragma once
// The prompt port on Qt Widgets: modal boxes with Chinese buttons (是/否/取消/确定), the
// shared wait box, a notice that goes away by itself, the file dialogs and the event pump.
// Every call comes from the UI thread.

#include "core/prompts.h"

#include <QPointer>
#include <QString>
#include <QWidget>

namespace corvane {

inline constexpr const char* kOpenDialogTitle = "打开";
inline constexpr const char* kSaveDialogTitle = "另存为";

class QtPrompts : public Prompts {
public:
  // `window` is the window the boxes belong to (the main window; null until it exists);
  // `title` is the caption of boxes that name none.
  explicit QtPrompts(QWidget* window = nullptr,
                     QString title = QStringLiteral("投标文件制作工具"));

  void setWindow(QWidget* window) { window_ = window; }
  void setTitle(const QString& title) { title_ = title; }
  // How long a notice stays on the screen; 1500 ms unless set.
  void setNoticeMilliseconds(int ms) { noticeMs_ = ms; }

  // "确定"; the icon as given.
  void message(const std::string& text, const std::string& caption, PromptIcon icon) override;
  // "是" and "否", question icon; Escape and the close button answer "否".
  bool ask(const std::string& text, const std::string& caption) override;
  // "是", "否" and "取消"; Escape and the close button answer Cancel.
  PromptAnswer askYesNoCancel(const std::string& text, const std::string& caption) override;
  // A small label over the window that closes itself; does not block.
  void notice(const std::string& text) override;
  // The shared wait box (TKestrumfmsg), shown without blocking.
  void waitBox(const std::string& text) override;
  void hideWait() override;
  // The open dialog, titled kOpenDialogTitle, the filters shown by name; nullopt when cancelled.
  std::optional<std::string> chooseOpenFile(const std::string& filter) override;
  // Qt's save dialog, titled kSaveDialogTitle, `name` proposed, the filters shown by name; it
  // asks no overwrite question (the caller asks its own). nullopt when cancelled.
  std::optional<std::string> chooseSaveFile(const std::string& name, const std::string& filter) override;
  // Qt's folder dialog titled `title` (folders only, with its new-folder button).
  std::optional<std::string> chooseFolder(const std::string& title) override;
  // QCoreApplication::processEvents.
  void pumpEvents() override;

private:
  QString captionOr(const std::string& caption) const;

  QPointer<QWidget> window_;
  QString title_;
  int noticeMs_ = 1500;
};

} // namespace corvane
