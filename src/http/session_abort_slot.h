#pragma once

#include <mutex>

namespace corvelle {

class HttpSession;

// Lets another thread abort the session a worker is using right now, also one the worker makes for a
// single call and that nobody else can see. Like HttpSession::Abort, the abort is sticky: a session that
// comes to the slot after it is aborted at once, until ClearAbort.
class SessionAbortSlot {
 public:
  SessionAbortSlot() = default;
  SessionAbortSlot(const SessionAbortSlot&) = delete;
  SessionAbortSlot& operator=(const SessionAbortSlot&) = delete;

  void Abort();       // any thread
  void ClearAbort();  // any thread; the worker calls it when it starts the next run

  // Puts a session in the slot for as long as the watch lives.
  class Watch {
   public:
    Watch(SessionAbortSlot& slot, HttpSession& session);
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

   private:
    SessionAbortSlot& slot_;
  };

 private:
  std::mutex mutex_;
  bool aborted_ = false;
  HttpSession* session_ = nullptr;
};

}  // namespace corvelle
