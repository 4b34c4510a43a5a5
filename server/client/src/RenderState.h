// What a remote render's handle, its thread and its current call share.
#pragma once

#include "korrender.grpc.pb.h"
#include "korrender/Client.h"

#include <grpcpp/grpcpp.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace korrender {

struct RemoteRender::State {
  using Clock = std::chrono::steady_clock;

  std::string host;
  int port = 0;
  std::string server;  // "host:port"
  ClientSettings settings;
  RemoteRenderOrder order;  // its camera and size are the newest view's, under the mutex
  Handlers handlers;

  std::mutex mutex;
  std::condition_variable changed;
  std::atomic<bool> cancelled{false};
  bool ended = false;
  Ending ending = Ending::NotYet;  // set before the ending handler runs
  int passesShown = 0;           // passes of the last image handed over
  int passesAsked = 0;           // last request
  std::uint64_t clockAsked = 0;
  bool askedSent = true;         // the last request went out
  Clock::time_point lastEvent = Clock::now();
  grpc::ClientContext* context = nullptr;  // the call under way
  grpc::ClientReaderWriter<wire::JobRequest, wire::JobEvent>* stream = nullptr;
  std::mutex writeMutex;
  // Held while an image or record is handed over, so that none of a view left behind is handed
  // over once ChangeView returned. Taken before writeMutex and mutex.
  std::mutex deliverMutex;
  int viewsSent = 0;        // view changes sent on the call under way
  int viewStarted = 0;      // the server's last view_started: what it renders now
  bool sideClosed = false;  // every pass arrived and our side of the call is closed
  std::thread thread;

  // The render's thread: connects, then calls until the job is done, failed or cancelled.
  void Run();
  void SendRequestIfAny();
  // Before the handlers run, so that whoever they wake knows how the render ended.
  void SetEnding(Ending how) {
    std::lock_guard lock(mutex);
    ending = how;
  }
  void Fail(Ending how, const std::string& reason) {
    SetEnding(how);
    if (!cancelled && handlers.failed) handlers.failed(reason);
  }
};

}  // namespace korrender
