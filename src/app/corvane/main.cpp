// Corvane: puts the program together and runs it. Each service the start-up and the main
// window call on is plugged in here, once; what has no real implementation yet is a named
// stand-in from app/seams.h.
#include "app/certbinding/certbinding.h"
#include "app/entryformview/entryformview.h"
#include "app/form1.h"
#ifdef CORVANE_HAVE_WEBENGINE
#include "platform/web/webengine.h"
#endif
#include "app/form1check.h"
#include "app/form1docs.h"
#include "app/form1formsave.h"
#include "app/form1save.h"
#include "app/form1open.h"
#include "app/seams.h"
#include "app/startup.h"
#include "core/constfiles.h"
#include "core/files.h"
#include "core/log4me.h"
#include "core/maindm.h"
#include "mobilesign/httprequestmanager.h"
#include "mobilesign/mobileservicestate.h"
#include "forms/bjca_logunit.h"
#include "forms/contentjy.h"
#include "forms/frmmsg.h"
#include "forms/maindmsources.h"
#include "forms/showewmnr.h"
#include "forms/uniteqb.h"
#include "platform/office/officeconvert.h"
#include "platform/ui/qtprompts.h"
#include "platform/ui/uithreadprompts.h"

#include <QDesktopServices>
#include <QUrl>

#include <memory>

int main(int argc, char** argv)
{
  using namespace corvane;
  StartupServices services;
  services.startLogger = [] { log4me::Start(); };
  services.stopLogger = [] { log4me::Stop(); };
  services.window.logInfo = [](std::string_view text) { LogInfo(text); };
  QtPrompts* prompts = nullptr; // owned by the start-up, alive while the window is
  // The port the start-up owns carries out every call on the UI thread, so the Office
  // self-test's worker can show its export-error box through it.
  Prompts* anyThreadPrompts = nullptr;
  services.makePrompts = [&prompts, &anyThreadPrompts] {
    auto port = std::make_unique<QtPrompts>();
    prompts = port.get();
    auto shared = std::make_unique<UiThreadPrompts>(std::move(port));
    anyThreadPrompts = shared.get();
    return shared;
  };
  TForm1* mainWindow = nullptr; // the window lives until the start-up returns
  std::weak_ptr<Form1Docs> attachDocs; // set below, once the documents' plug is made
  services.mainWindowCreated = [&prompts, &mainWindow, &attachDocs](TForm1& main) {
    prompts->setWindow(&main);
    mainWindow = &main;
    if (auto docs = attachDocs.lock())
      docs->Attach(main);
  };
  services.window.makeTempDir = [] { return std::filesystem::path(GetLongTempPath()); };
  services.window.exeVersion = [] { return GetFileVersionText("/proc/self/exe"); };

  // The Office self-test runs on its own worker thread with an engine of its own (its own
  // LibreOffice profile), so it never waits for or pumps the user interface.
  office::ChildProcessRunner selfTestRunner;
  office::LibreOfficeSettings selfTestSettings;
  selfTestSettings.workDir = GetLongTempPath();
  office::LibreOffice selfTestEngine(selfTestSettings, selfTestRunner);
  // The window joins the self-test's thread before the start-up lets the prompt port go.
  services.window.testOfficeVba = [&selfTestEngine, &anyThreadPrompts](std::string& message,
                                                                       const std::filesystem::path& document) {
    office::OfficeContext selfTestContext{selfTestEngine, anyThreadPrompts, {}};
    return office::TestOfficeVba(selfTestContext, message, document);
  };

  services.forms["TConstFiles"] = [](TForm1&) {
    // The head of the HTML entry pages, made once for the run.
    return std::make_shared<std::string>(JSFiles());
  };
  // The shared forms own themselves and go when the application quits; the owners handed
  // back here only make sure of it.
  services.forms["TfrmJyjg"] = [](TForm1&) {
    frmJyjg();
    return std::shared_ptr<void>(nullptr, [](void*) { SharedForm<TfrmJyjg>::destroy(); });
  };
  services.forms["Tfrm_EQB"] = [](TForm1&) {
    frm_EQB();
    return std::shared_ptr<void>(nullptr, [](void*) { SharedForm<Tfrm_EQB>::destroy(); });
  };
  services.forms["TKestrumfmsg"] = [](TForm1&) {
    Kestrumfmsg();
    return std::shared_ptr<void>(nullptr, [](void*) { SharedForm<TKestrumfmsg>::destroy(); });
  };
  services.forms["TMainDM"] = [](TForm1& main) {
    // The tables and the item models over them; the check-result dialog shows jyMemTable.
    struct DataModule {
      MainDM dm;
      MainDMSources sources{dm};
    };
    auto module = std::make_shared<DataModule>();
    module->dm.onContentChanged = [&main] { main.FnrChanged = true; };
    frmJyjg().setDataSource(&module->sources.jyDataSource);
    // The window reaches the data module while it lives.
    main.mainDM = &module->dm;
    return std::shared_ptr<void>(module.get(), [module, &main](void*) mutable {
      main.mainDM = nullptr;
      module.reset();
    });
  };
  services.forms["TBJCA_LogFrom"] = [](TForm1&) {
    BJCA_LogFrom();
    return std::shared_ptr<void>(nullptr, [](void*) { SharedForm<TBJCA_LogFrom>::destroy(); });
  };
  // The mobile QR-code service of the run: one state and one endpoint, shared by the QR-code
  // form and the certificate binding at open; the open selects the endpoint from the project's
  // certificate kinds.
  struct MobileRun {
    mobilesign::MobileServiceSettings settings;
    std::shared_ptr<mobilesign::MobileService> service;
    std::shared_ptr<mobilesign::MobileEndpoint> endpoint;
    std::weak_ptr<TfrmShowEwmnr> form;
  };
  auto mobile = std::make_shared<MobileRun>();
  services.forms["TfrmShowEwmnr"] = [&prompts, mobile](TForm1&) {
    // The settings file is read once the program's folder is known.
    mobile->settings = mobilesign::ReadMobileServiceSettings();
    auto state = std::make_shared<mobilesign::MobileServiceState>();
    mobile->service = std::make_shared<mobilesign::MobileService>(state, mobilesign::ProgramLog(),
                                                                  mobile->settings.platformCode,
                                                                  mobile->settings.timeouts);
    mobile->endpoint = std::make_shared<mobilesign::MobileEndpoint>(mobile->settings.zzhlBaseAddress,
                                                                    mobile->settings.nmzzhlBaseAddress);
    auto form = std::make_shared<TfrmShowEwmnr>(mobile->service, mobile->endpoint, prompts, mobilesign::ProgramLog());
    mobile->form = form;
    return form;
  };
  // The certificate binding at open, over the certificate tokens of corvane.ini's [catoken] with
  // the certificate dialog, the run's mobile service with the QR-code form, and Wistoral.
  Form1OpenServices openServices;
  openServices.selectMobileEndpoint = [mobile](const project::MobileEndpointChoice& choice) {
    if (mobile->endpoint)
      mobile->endpoint->Select(choice.KindWord());
  };
  openServices.bindCertificate = [mobile, &mainWindow](BindingRequest& request) {
    CertBindingServices binding;
    binding.mobileService = mobile->service;
    binding.mobileEndpoint = mobile->endpoint;
    binding.platformCode = mobile->settings.platformCode;
    binding.showQRCodeForm = [mobile](int kind, const std::string& content, const std::string& prompt) {
      if (std::shared_ptr<TfrmShowEwmnr> form = mobile->form.lock())
        ShowQRCodeForm(*form, kind, content, prompt);
    };
    binding.certDialog = std::make_shared<BjcaLogFromDialog>();
    if (mainWindow != nullptr)
      binding.wistoralFile = mainWindow->paths().WistoralFile;
    return BindCertificate(request, binding);
  };
  // The open command: the project archive, the work folder, the checks, the new work item.
  auto projectOpen = std::make_shared<Form1ProjectOpen>(std::move(openServices));
  services.window.openProject = [projectOpen](TForm1& form, const OpenRequest& request) {
    projectOpen->Run(form, request);
  };
  services.window.saveProject = SaveProject;
  // The bid data check of the section confirm and the generate command. Workbooks that must be
  // converted first go through an engine of the window's own (its own LibreOffice profile).
  office::ChildProcessRunner checkRunner;
  office::LibreOfficeSettings checkSettings;
  checkSettings.workDir = GetLongTempPath();
  office::LibreOffice checkEngine(checkSettings, checkRunner);
  services.window.checkBidData = [&checkEngine](TForm1& form, const std::string& dirId, const std::string& pkgId,
                                                int mode) { return CheckBidData(form, &checkEngine, dirId, pkgId, mode); };
  // The entry form: its widgets for one content's group in lcMain, editable, the buttons running
  // the form's handlers; and its save into the model.
  services.window.makeBlockBody = [](TForm1& form, QWidget* parent, const entryform::FormPlan& plan,
                                     std::size_t block, entryform::FormState& state) {
    entryformview::ViewOptions options;
    options.imagesDir = form.paths().ImagesDir;
    options.formWidth = form.tp_form->width();
    options.readOnly = false;
    Prompts* windowPrompts = form.services().prompts;
    options.refused = [windowPrompts](const QString& text) {
      windowPrompts->message(text.toStdString(), TForm1::kTitle, PromptIcon::Warning);
    };
    options.prompts = windowPrompts;
    options.workDir = form.session().ProjectDir;
    options.openFile = [](const std::filesystem::path& file) {
      QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.string())));
    };
    auto log = form.services().logInfo;
    options.log = [log](std::string_view text) {
      if (log)
        log(text);
    };
    options.changed = [&form] { form.FjdnrChange = true; };
    return entryformview::MakeBlockBody(parent, plan, block, state, options);
  };
  // The document sections (tsWord's four calls, the bulk download on Panel7); the documents
  // convert on the window's own LibreOffice engine. (The tender document page comes with
  // ConnectPendingSeams.)
  auto docs = std::make_shared<Form1Docs>();
  docs->Plug(services.window);
  attachDocs = docs;
#ifdef CORVANE_HAVE_WEBENGINE
  // The HTML entry pages' scheme, known to the browser before the application object is made.
  web::RegisterPageScheme();
#endif
  services.window.saveContentForm = SaveShownContentForm;
  ConnectPendingSeams(services.window);
  return RunCorvane(argc, argv, std::move(services));
}
