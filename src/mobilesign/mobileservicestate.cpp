/*
 * Keeps a done flag and a series counter for each request beside the shared values, under one
 * mutex. Beginning or ending a series raises its counter, so a result that carries an older number
 * is dropped in Commit. The edit and commit callbacks run with this non-recursive lock held, so
 * they must work on the Values passed in and not call a locking member.
 */
#include "mobilesign/mobileservicestate.h"

namespace corvane::mobilesign {

namespace {
std::size_t Index(MobileRequest request) { return static_cast<std::size_t>(request); }
} // namespace

namespace {
// The deduced return type gives Done a const reference and DoneFlag a writable one from the same
// switch. SignValue leaves the switch for the final return.
template <class V> auto& Flag(V& values, MobileRequest request) {
  switch (request) {
  case MobileRequest::LoginQRCode:
    return values.LoginQRDone;
  case MobileRequest::QRCodeIsScanned:
    return values.ScanDone;
  case MobileRequest::LoginInfo:
    return values.LoginInfoDone;
  case MobileRequest::EncQRCodeInfo:
    return values.EncQRDone;
  case MobileRequest::EncInfo:
    return values.EncInfoDone;
  case MobileRequest::SignValue:
    break;
  }
  return values.SignValueDone;
}
} // namespace

bool& MobileServiceState::DoneFlag(Values& values, MobileRequest request) {
  return Flag(values, request);
}

MobileServiceState::Values MobileServiceState::Snapshot() const {
  std::lock_guard lock(mutex_);
  return values_;
}

bool MobileServiceState::Done(MobileRequest request) const {
  std::lock_guard lock(mutex_);
  return Flag(values_, request);
}

Series MobileServiceState::BeginSeries(MobileRequest request) {
  std::lock_guard lock(mutex_);
  DoneFlag(values_, request) = false;
  return Series{request, ++series_.at(Index(request))};
}

void MobileServiceState::EndSeries(MobileRequest request) {
  std::lock_guard lock(mutex_);
  ++series_.at(Index(request));
}

Series MobileServiceState::Current(MobileRequest request) const {
  std::lock_guard lock(mutex_);
  return Series{request, series_.at(Index(request))};
}

void MobileServiceState::Update(const std::function<void(Values&)>& edit) {
  std::lock_guard lock(mutex_);
  edit(values_);
}

bool MobileServiceState::Commit(const Series& series, const std::function<void(Values&)>& commit) {
  std::lock_guard lock(mutex_);
  // If a thread was started in series 4 and EndSeries has since made the counter 5, 4 != 5 and its
  // result is discarded.
  if (series_.at(Index(series.request)) != series.number)
    return false;
  commit(values_);
  return true;
}

} // namespace corvane::mobilesign
