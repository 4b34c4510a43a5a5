// What a remote render's handle, its calls and its timer share, and the render's own steps: it
// opens its job's call, watches the connection and the server's silence, and decides at each
// call's end whether the job is opened again with the scene itself or how the render ended.
#pragma once

#include "CallTimer.h"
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
#include <vector>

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
  wire::Scene scene;  // the order's, as sent
  std::string digest;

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
  // Every call of the render, kept until the render is gone: a call's context outlives any
  // cancel that may still reach it.
  std::vector<std::unique_ptr<RenderCall>> calls;
  RenderCall* call = nullptr;  // the call under way; null once the render's end is decided
  // Held while an image or record is handed over, so that none of a view left behind is handed
  // over once ChangeView returned. Taken before the mutex.
  std::mutex deliverMutex;
  int viewsSent = 0;        // view changes sent on the call under way
  int viewStarted = 0;      // the server's last view_started: what it renders now
  bool sideClosed = false;  // every pass arrived and our side of the call is closed

  // Last member: closed first when the state goes.
  CallTimer timer;

  // From the constructor: the channel and the first call.
  void Start();
  // The connection's and the server's deadlines, on the timer.
  void Watch();
  // At a call's end (its OnDone): the job once more with the scene itself, or the render's end.
  void CallEnded(RenderCall& over, const grpc::Status& status);

 private:
  // The opening request of a call, the view left out.
  wire::JobRequest Opening(bool byDigest) const;
  // A call for the job with the newest view, registered as the one under way and started.
  void OpenCall(bool byDigest);
  // Before the handlers run, so that whoever they wake knows how the render ended.
  void SetEnding(Ending how);
  void Fail(Ending how, const std::string& reason);
  // The render is over: last, as whoever waits for it may free the state at once.
  void Conclude();
};

// A request for the image with `passes` passes; `clockMs` is what progress reports as elapsed.
wire::JobRequest PassRequest(int passes, std::uint64_t clockMs);

}  // namespace korrender
