#pragma once
// The poll behind the QR-code scan form, without the form: its schedule, its registry of request
// threads and its close rules. The form owns one ScanPoll per showing and hands it ports for
// sleeping, starting threads and reaching the UI thread, so the rules run in tests on a tick
// that the test drives.
//
// Schedule of one stage: clear the stage's done flag and begin a new series; in cycle i = 0, 1,
// 2, ... start a request thread when i is 0, a multiple of 10, or when no request thread of
// this showing was alive at the end of the previous cycle; then sleep five steps of 200 ms; end
// the stage when the done flag is set or the showing is closing. A grace wait of at most 16
// cycles follows while request threads are still registered; those still running after it are
// abandoned (never stopped) and their late results are discarded by ending the series.

#include "mobilesign/mobileservicestate.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::mobilesign {

// What the poll hands to the UI thread.
enum class ScanUiAction {
  ScanError,     // show `text` (caption "错误", error icon), then close the form
  Close,         // set the closing flag and close the form
  ReenableTimer, // the poll failed unexpectedly: start the form's timer again
};

class ScanPollPorts {
public:
  virtual ~ScanPollPorts() = default;
  // One 200 ms step of a poll cycle; the poll thread waits here.
  virtual void Sleep(std::chrono::milliseconds step) = 0;
  // Runs `work` on a new thread that ends by itself. Throws when no thread can be started.
  virtual void StartThread(std::function<void()> work) = 0;
  // Hands `action` to the UI thread. Called only while the showing lasts.
  virtual void Post(ScanUiAction action, const std::string& text) = 0;
  virtual void Log(std::string_view line) = 0;
};

// The body of one request thread: the request `request` for `tId`, committing within `series`.
using StageRequest =
    std::function<void(MobileRequest request, const std::string& tId, const Series& series)>;

class ScanPoll : public std::enable_shared_from_this<ScanPoll> {
public:
  static constexpr std::chrono::milliseconds kStep{200};
  static constexpr int kStepsPerCycle = 5;
  static constexpr int kGraceCycles = 16;
  static constexpr std::uint64_t kRestartEvery = 10;

  // `kind` is the form's business kind (FYWBZ): 11 login, 13 encryption, 12 signature value.
  ScanPoll(int kind, std::shared_ptr<MobileServiceState> state, StageRequest request,
           std::shared_ptr<ScanPollPorts> ports);

  // Whether the kind has a poll at all (11, 12, 13).
  static bool PollsKind(int kind);

  // The poll thread's body (ywcl_jiance for 11 and 13, ywcl_cxqz for 12): the scan stage, then
  // the stage of the kind, then a Close; a scan state other than "01" ends in ScanError with
  // "读取数据有误！(isScaned：<state>)". Anything failing unexpectedly ends the poll with
  // ReenableTimer. May run again after that, within the same showing. Nothing happens for a kind
  // without a poll.
  void Run();

  // The form's close request (UI thread): accepted (true) only when the closing flag was
  // already set; otherwise it sets the flag, which ends the poll at the end of its cycle.
  bool CloseQuery();
  // Sets the closing flag (the poll's own close does this before closing the form).
  void SetClosing();
  bool Closing() const;

  // The form has closed: the registry is emptied, no further UI action is posted, no stage
  // begins, and the series of the stages begun are ended so that late replies change nothing.
  void End();

  // Request threads registered now, each with the cycle number it was started at.
  std::map<std::uint64_t, std::string> Registry() const;

private:
  bool RunStage(MobileRequest request, const std::string& tId,
                const std::function<void(MobileServiceState::Values&)>& clear);
  void StartRequest(MobileRequest request, const std::string& tId, const Series& series,
                    std::uint64_t cycle);
  void Unregister(std::uint64_t id);
  bool AnyRegistered() const;
  void WaitCycle();
  void PostUi(ScanUiAction action, const std::string& text = {});

  const int kind_;
  const std::shared_ptr<MobileServiceState> state_;
  const StageRequest request_;
  const std::shared_ptr<ScanPollPorts> ports_;

  mutable std::mutex mutex_; // guards everything below
  bool closing_ = false;
  bool ended_ = false;
  std::uint64_t nextId_ = 1;
  std::map<std::uint64_t, std::string> registry_; // FThreadList
  std::vector<MobileRequest> begun_;
};

} // namespace corvane::mobilesign
