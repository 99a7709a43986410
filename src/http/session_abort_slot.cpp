/*
 * Forwards aborts from any thread to the session a Watch has placed in the slot, and keeps the
 * flag under the same mutex so a later-arriving session is aborted too.
 */
#include "http/session_abort_slot.h"

#include "http/http_session.h"

namespace corvelle {

void SessionAbortSlot::Abort() {
  std::lock_guard lock(mutex_);
  aborted_ = true;
  if (session_ != nullptr) session_->Abort();
}

void SessionAbortSlot::ClearAbort() {
  std::lock_guard lock(mutex_);
  aborted_ = false;
  if (session_ != nullptr) session_->ClearAbort();
}

SessionAbortSlot::Watch::Watch(SessionAbortSlot& slot, HttpSession& session) : slot_(slot) {
  std::lock_guard lock(slot_.mutex_);
  slot_.session_ = &session;
  // Under the lock, an Abort racing this constructor is caught either here or by Abort itself.
  if (slot_.aborted_) session.Abort();
}

SessionAbortSlot::Watch::~Watch() {
  std::lock_guard lock(slot_.mutex_);
  slot_.session_ = nullptr;
}

}  // namespace corvelle
