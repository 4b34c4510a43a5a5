// A job's events on their way from its pass loop to the stream writer. At most one image waits:
// a newer one replaces it, behind the records queued since; records are never dropped.
#pragma once

#include "korrender.pb.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace korrender {

class Outbox {
 public:
  void Push(wire::JobEvent event);
  // No more events will come.
  void Close();
  // False once closed and empty; `idle` true when nothing came within a short wait.
  bool Pop(wire::JobEvent& event, bool& idle);

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<wire::JobEvent> events_;
  bool closed_ = false;
};

}  // namespace korrender
