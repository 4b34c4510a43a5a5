// What a remote render's handle, its call and its timer share, and the render's own steps: it
// opens its job's call, watches the connection and the server's silence, and decides at the
// call's end how the render ended.
#pragma once

#include "CallTimer.h"
#include "SceneUpload.h"
#include "korrender.grpc.pb.h"
#include "korrender/Client.h"

#include <grpcpp/grpcpp.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace korrender {

class RenderCall;

struct RemoteRender::State {
  using Clock = std::chrono::steady_clock;

  State();
  ~State();

  std::string host;
  int port = 0;
  std::string server;  // "host:port"
  ClientSettings settings;
  RemoteRenderOrder order;  // its camera and size are the newest view's, under the mutex
  Handlers handlers;

  // Set before the first call, constant after.
  std::shared_ptr<grpc::Channel> channel;  // null: `refusal` says why
  std::string refusal;
  std::unique_ptr<wire::RenderService::Stub> stub;
  std::string token;
  SceneUpload upload;  // the order's scene, declared and in bytes

  std::mutex mutex;
  std::condition_variable changed;
  std::atomic<bool> cancelled{false};
  bool ended = false;
  Ending ending = Ending::NotYet;  // set before the ending handler runs
  int passesShown = 0;             // passes of the last image handed over
  int passesAsked = 0;             // last request of the view
  std::uint64_t clockAsked = 0;
  Clock::time_point lastEvent = Clock::now();  // the server's last sign of life, or our last ask
  bool connected = false;          // the channel was up, or the server answered
  Clock::time_point connectBy;
  std::string connectError;        // why the connection never came up
  // The render's call, kept until the render is gone: its context outlives any cancel that may
  // still reach it.
  std::unique_ptr<RenderCall> jobCall;
  RenderCall* call = nullptr;  // jobCall until the render's end is decided
  // Held while an image or record is handed over, so that none of a view left behind is handed
  // over once ChangeView returned. Taken before the mutex.
  std::mutex deliverMutex;
  int viewsSent = 0;        // view changes sent on the call under way
  int viewStarted = 0;      // the server's last view_started: what it renders now
  bool sideClosed = false;  // every pass arrived and our side of the call is closed

  // Last member: closed first when the state goes.
  CallTimer timer;

  // From the constructor: the channel and the call.
  void Start();
  // The connection's and the server's deadlines, on the timer.
  void Watch();
  // At the call's end (its OnDone): how the render ended.
  void CallEnded(RenderCall& over, const grpc::Status& status);

 private:
  // The opening request of the call, the view left out.
  wire::JobRequest Opening() const;
  // The call for the job with the newest view, registered as the one under way, and started.
  void OpenCall();
  // Before the handlers run, so that whoever they wake knows how the render ended.
  void SetEnding(Ending how);
  void Fail(Ending how, const std::string& reason);
  // The render is over: last, as whoever waits for it may free the state at once.
  void Conclude();
};

}  // namespace korrender
