#pragma once
// The open command on the main window: TForm1's side of ProjectOpener. It fills the pages the
// open shows, keeps the task-bar progress and hands the open everything it needs from the
// program (the private temporary folder, the archive password, the machine identifiers, the
// certificate binding of this build). One object lives for the whole run; corvane/main.cpp
// plugs Run into the window's openProject service.

#include "app/form1services.h"
#include "app/projectopen.h"

#include <memory>

namespace corvane {

class TForm1;

// What the program hands the open besides the window; empty members take the program's
// defaults (the settings file's archive password, the real machine identifiers; without a
// binding every bound tender is refused).
struct Form1OpenServices {
  std::string archivePassword;
  std::function<model::PcIdentifiers()> readIdentifiers;
  CertificateBinding bindCertificate;
  // Selects the run's mobile service endpoint from the kinds the open read (step 22).
  std::function<void(const project::MobileEndpointChoice&)> selectMobileEndpoint;
  model::LocalClock clock;
};

class Form1ProjectOpen {
public:
  explicit Form1ProjectOpen(Form1OpenServices services = {});
  ~Form1ProjectOpen();

  // act_openfiel's work on `form` (the window calls it through its openProject service).
  void Run(TForm1& form, const OpenRequest& request);

  // The archive handlers of the window, for the other archive operations (save, export).
  ArchiveHandlers* handlers();

private:
  struct Attached;
  Form1OpenServices services_;
  std::unique_ptr<Attached> attached_;
};

// The machine identifiers of this PC as the work item records them.
model::PcIdentifiers ReadPcIdentifiers();

} // namespace corvane
