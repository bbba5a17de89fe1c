#pragma once
// What the main window calls on that lives elsewhere: the prompt port, the logger, the
// temporary folder, the Office self-test, and the commands other parts of Corvane carry out
// on its behalf (open, save, the section editor, the tender documents). Each is plugged in
// once, where the program is put together (corvane/main.cpp); tests plug in fakes.

#include "core/prompts.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace corvane {

class TForm1;

// Where an open request comes from: the open button (the file dialog is shown) or the
// command line at start-up (the named file is taken without a dialog).
enum class OpenSource { Dialog, CommandLine };

struct OpenRequest {
  OpenSource source = OpenSource::Dialog;
  std::string file; // the command-line file; empty for Dialog
};

// Who asks for a save: the save command (which shows its result notice) or another command
// that saves first without a notice.
enum class SaveSender { Command, None };

struct Form1Services {
  Prompts* prompts = nullptr; // required; outlives the window
  std::function<void(std::string_view)> logInfo;

  // The private temporary folder, made if needed; empty when it cannot be used.
  std::function<std::filesystem::path()> makeTempDir;
  // The Office automation self-test: 0 when the test document converted to a usable PDF.
  // Runs on a worker thread; `message` is for the log only.
  std::function<int(std::string& message, const std::filesystem::path& testDocument)> testOfficeVba;
  // The program's own version text; empty when unknown.
  std::function<std::string()> exeVersion;

  // Commands of the main window carried out by the open, save, editor and tender-document
  // code.
  std::function<void(TForm1&, const OpenRequest&)> openProject;      // act_openfiel
  std::function<void(TForm1&, SaveSender)> saveProject;              // act_savefile
  std::function<void(TForm1&, const std::string& dirId, const std::string& pkgId)>
      saveContentForm;                                               // LeavePage's write-back
  std::function<void(TForm1&)> refillSectionTree; // act_tbnr: refill bjwj_mltree, reselect
  std::function<void(TForm1&)> showTenderDocuments; // act_ckzbwj
  // The four buttons of the document page (tsWord): preview, download, import, view PDF.
  std::function<void(TForm1&)> previewTemplate;   // bjwj_word_btn_yl
  std::function<void(TForm1&)> downloadTemplate;  // bjwj_word_btn_xz
  std::function<void(TForm1&)> importBidDoc;      // bjwj_word_btn_sc
  std::function<void(TForm1&)> viewBidDocPdf;     // bjwj_word_btn_pdf
};

} // namespace corvane
