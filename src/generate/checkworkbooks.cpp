// The workbooks the bid data check reads: .xlsx and .xlsm as they are, the other kinds
// converted to .xlsx with one start of LibreOffice per check.
#include "generate/bidcheck.h"

#include "core/files.h"
#include "core/log4me.h"
#include "platform/office/libreoffice.h"
#include "platform/office/officeconvert.h"

#include <algorithm>
#include <system_error>

namespace corvane::generate {

namespace fs = std::filesystem;

// One record for each source path. ok stays false until LibreOffice reports that file as
// converted.
struct OfficeCheckWorkbooks::Converted {
  fs::path source;
  fs::path target; // empty when no name could be had
  bool ok = false;
};

OfficeCheckWorkbooks::OfficeCheckWorkbooks(office::LibreOffice* engine, Prompts* prompts)
    : engine_(engine), prompts_(prompts)
{
}

// Removes the converted copies and leaves the source files alone. The error_code overload keeps a
// failed removal from throwing out of the destructor.
OfficeCheckWorkbooks::~OfficeCheckWorkbooks()
{
  for (const auto& c : converted_) {
    std::error_code ec;
    if (!c->target.empty())
      fs::remove(c->target, ec);
  }
}

void OfficeCheckWorkbooks::prepare(const std::vector<fs::path>& files)
{
  std::vector<fs::path> todo;
  for (const fs::path& file : files) {
    if (!office::NeedsXlsxConversion(file))
      continue;
    // A path is skipped when an earlier call recorded it or this call already lists it, so
    // repeated paths cost one conversion.
    bool known = std::any_of(converted_.begin(), converted_.end(), [&](const auto& c) { return c->source == file; }) ||
                 std::find(todo.begin(), todo.end(), file) != todo.end();
    if (!known)
      todo.push_back(file);
  }
  if (todo.empty())
    return;
  if (engine_ == nullptr || !engine_->available()) {
    LogInfo("bid check: a workbook needs converting and LibreOffice cannot be started");
    if (prompts_ != nullptr)
      prompts_->message(std::string(kInstallSpreadsheetMessage), "提示", PromptIcon::Warning);
    // Thrown even without a Prompts object, so the check stops here whether or not a message was
    // shown.
    throw office::SilentAbort();
  }
  std::vector<office::ConvertJob> jobs;
  std::vector<Converted*> pending;
  for (const fs::path& file : todo) {
    auto c = std::make_unique<Converted>();
    c->source = file;
    c->target = NewTempFileName(".xlsx");
    if (!c->target.empty()) {
      jobs.push_back({file, c->target});
      pending.push_back(c.get());
    }
    // Stored even when no target name was had. Its ok then stays false, and open() throws for it
    // instead of trying again. The record lives on the heap, so the pointers in pending stay valid
    // while converted_ grows.
    converted_.push_back(std::move(c));
  }
  std::vector<bool> done = engine_->convert(jobs, "xlsx");
  // jobs and pending were filled side by side, so result i belongs to record i.
  for (std::size_t i = 0; i < pending.size() && i < done.size(); ++i)
    pending[i]->ok = done[i];
  if (std::find(done.begin(), done.end(), false) != done.end())
    LogInfo("bid check: LibreOffice did not convert every workbook (" + engine_->lastRun().detail + ")");
}

office::Workbook OfficeCheckWorkbooks::open(const fs::path& file)
{
  if (!office::NeedsXlsxConversion(file))
    return office::ReadXlsxWorkbook(file);
  auto it = std::find_if(converted_.begin(), converted_.end(), [&](const auto& c) { return c->source == file; });
  if (it == converted_.end()) {
    // A file that prepare() was not given is converted now, at the price of a LibreOffice start of
    // its own.
    prepare({file});
    it = std::find_if(converted_.begin(), converted_.end(), [&](const auto& c) { return c->source == file; });
  }
  if (it == converted_.end() || !(*it)->ok)
    throw office::WorkbookError("the workbook could not be converted to .xlsx");
  return office::ReadXlsxWorkbook((*it)->target);
}

} // namespace corvane::generate
