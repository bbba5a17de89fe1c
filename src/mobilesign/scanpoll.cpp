/*
 * Drives one showing of the scan form through two stages, the scan check and then the request of
 * the form's kind. Each stage starts request threads that answer only through the shared state,
 * while the poll thread watches the done flag, the closing flag and the registry. Where both locks
 * are needed, the poll's mutex is taken before the state's, so code holding the state's lock must
 * not call into the poll.
 */
#include "mobilesign/scanpoll.h"

#include <algorithm>

namespace corvane::mobilesign {

ScanPoll::ScanPoll(int kind, std::shared_ptr<MobileServiceState> state, StageRequest request,
                   std::shared_ptr<ScanPollPorts> ports)
    : kind_(kind), state_(std::move(state)), request_(std::move(request)), ports_(std::move(ports)) {}

bool ScanPoll::PollsKind(int kind) { return kind == 11 || kind == 12 || kind == 13; }

bool ScanPoll::CloseQuery() {
  std::lock_guard lock(mutex_);
  if (closing_)
    return true;
  closing_ = true;
  return false;
}

void ScanPoll::SetClosing() {
  std::lock_guard lock(mutex_);
  closing_ = true;
}

bool ScanPoll::Closing() const {
  std::lock_guard lock(mutex_);
  return closing_;
}

void ScanPoll::End() {
  std::lock_guard lock(mutex_);
  closing_ = true;
  ended_ = true;
  // An empty registry also ends a running grace wait after its current cycle.
  registry_.clear();
  for (MobileRequest r : begun_)
    state_->EndSeries(r);
}

std::map<std::uint64_t, std::string> ScanPoll::Registry() const {
  std::lock_guard lock(mutex_);
  return registry_;
}

bool ScanPoll::AnyRegistered() const {
  std::lock_guard lock(mutex_);
  return !registry_.empty();
}

void ScanPoll::Unregister(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  registry_.erase(id);
}

void ScanPoll::PostUi(ScanUiAction action, const std::string& text) {
  {
    // The lock covers only the test and is released before Post, so a port that calls back into
    // the poll does not deadlock.
    std::lock_guard lock(mutex_);
    if (ended_)
      return;
  }
  ports_->Post(action, text);
}

void ScanPoll::WaitCycle() {
  for (int step = 0; step < kStepsPerCycle; ++step)
    ports_->Sleep(kStep);
}

void ScanPoll::StartRequest(MobileRequest request, const std::string& tId, const Series& series,
                            std::uint64_t cycle) {
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    // Ids are not reused within a poll, so a late thread of an earlier stage can erase only its
    // own entry.
    id = nextId_++;
    registry_.emplace(id, std::to_string(cycle));
  }
  // The thread holds the poll and the request by shared ownership only, so it may outlive the
  // form and the poll thread; whatever it brings back after its series ended is dropped.
  auto self = shared_from_this();
  try {
    ports_->StartThread([self, id, request, tId, series] {
      try {
        self->request_(request, tId, series);
      } catch (...) {
        // A request reports nothing; its thread just ends.
      }
      // Reached even when the request threw, since a dead thread left registered would hold back
      // the restart in the next cycle. After End the erase finds nothing.
      self->Unregister(id);
    });
  } catch (...) {
    // No thread will run to remove this entry, so it is taken out here before the failure goes on
    // to RunStage.
    Unregister(id);
    throw;
  }
}

bool ScanPoll::RunStage(MobileRequest request, const std::string& tId,
                        const std::function<void(MobileServiceState::Values&)>& clear) {
  Series series;
  {
    // Testing ended_ and recording the request under one lock leaves End no gap: either it finds
    // the request in begun_ and ends its series, or this stage sees ended_ and does not begin.
    std::lock_guard lock(mutex_);
    if (ended_)
      return false;
    series = state_->BeginSeries(request);
    // Clearing comes after BeginSeries, when threads of earlier series can no longer commit and
    // refill the cleared values.
    state_->Update(clear);
    if (std::find(begun_.begin(), begun_.end(), request) == begun_.end())
      begun_.push_back(request);
  }
  try {
    bool aliveAtEnd = false;
    for (std::uint64_t cycle = 0;; ++cycle) {
      // With a thread that stays alive, starts fall in cycles 0, 10 and 20, about ten seconds
      // apart. If the only thread ends during cycle 3, cycle 4 starts another.
      if (cycle % kRestartEvery == 0 || !aliveAtEnd)
        StartRequest(request, tId, series, cycle);
      WaitCycle();
      aliveAtEnd = AnyRegistered();
      if (state_->Done(request) || Closing())
        break;
    }
    for (int grace = 0; grace < kGraceCycles && AnyRegistered(); ++grace)
      WaitCycle();
  } catch (...) {
    state_->EndSeries(request);
    throw;
  }
  // Threads still registered are abandoned: nothing they bring back counts any more.
  state_->EndSeries(request);
  return true;
}

void ScanPoll::Run() {
  if (!PollsKind(kind_))
    return;
  try {
    const MobileServiceState::Values start = state_->Snapshot();
    const std::string tId =
        kind_ == 11 ? start.LoginTid : kind_ == 13 ? start.EncTid : start.SignTid;

    RunStage(MobileRequest::QRCodeIsScanned, tId, [](MobileServiceState::Values& v) {
      v.ScanState.clear();
    });
    // Tested before the scan state, because a stage cut short by closing may have left that state
    // empty, which would be reported as a read error. A stage refused after End leaves here too,
    // as End also sets the closing flag.
    if (Closing()) {
      PostUi(ScanUiAction::Close);
      return;
    }
    const std::string scanState = state_->Snapshot().ScanState;
    ports_->Log("gj_isScaned:" + scanState);
    if (scanState != "01") {
      PostUi(ScanUiAction::ScanError, "读取数据有误！(isScaned：" + scanState + ")");
      return;
    }
    if (kind_ == 11) {
      RunStage(MobileRequest::LoginInfo, tId, [](MobileServiceState::Values&) {});
    } else if (kind_ == 13) {
      RunStage(MobileRequest::EncInfo, tId, [](MobileServiceState::Values& v) {
        v.EncInfoData.reset();
        v.EncPubCert.clear();
        v.EncCertSn.clear();
        v.EncCaOrgType.clear();
      });
    } else {
      RunStage(MobileRequest::SignValue, tId, [](MobileServiceState::Values& v) {
        v.SignPubCert.clear();
      });
    }
    PostUi(ScanUiAction::Close);
  } catch (...) {
    PostUi(ScanUiAction::ReenableTimer);
  }
}

} // namespace corvane::mobilesign
