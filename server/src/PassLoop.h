// A job's rendering: passes on the cluster until the target, a cancel or the client's end, with
// the progress records and image updates its update mode asks for; a change of view restarts it
// from pass 0 on the same scene. A timed job that asks for them gets coarse previews first.
#pragma once

#include "ClientRequests.h"
#include "Cluster.h"
#include "Options.h"
#include "Outbox.h"
#include "korrender.pb.h"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace korrender {

// Where a job's time went, in seconds.
struct JobTimes {
  double render = 0.0;              // rendering passes (with the commands to the ranks)
  double collect = 0.0;             // gathering the ranks' shares and packing updates
  std::atomic<double> stream{0.0};  // writing image updates to the client (the writer's thread)
};

class PassLoop {
 public:
  PassLoop(ClusterRender& render, const wire::OpenJob& open, ClientRequests& requests, Outbox& outbox,
           const Limits& limits, JobTimes& times);
  // Renders until the job is over.
  void Run();

 private:
  using Clock = std::chrono::steady_clock;
  // The pass count the client waits for now (after taking a new view); false when the loop is
  // to end.
  bool NextGoal(int& goal);
  // Renders `change` from pass 0 from now on; false, with the job refused, when it cannot.
  bool TakeView(const wire::ViewChange& change, std::uint32_t views);
  bool ViewPending();
  void ReportTarget();
  // The next coarse preview of the view, sent at once.
  void SendPreview();
  // Collects the image and queues its progress record and update.
  void SendUpdate(std::int64_t elapsedMs);
  std::int64_t SinceStartMs() const;

  ClusterRender& render_;
  ClientRequests& requests_;
  Outbox& outbox_;
  JobTimes& times_;
  const int target_;
  const bool onRequest_;
  const wire::ImageEncoding encoding_;
  const std::chrono::milliseconds interval_;
  const bool previews_;             // coarse previews at the start of each view
  Clock::time_point start_ = Clock::now();  // of the job, or of its newest view
  Clock::time_point lastUpdate_ = start_;
  std::uint64_t answered_ = 0;      // pass requests answered with an image
  std::uint64_t asking_ = 0;        // the request being served
  std::uint64_t askingClockMs_ = 0;
  std::uint64_t lastClockMs_ = 0;   // the client's clock at the last answered request
  int sentPasses_ = 0;              // passes of the last image queued
  bool reported_ = false;           // the target's record of this view was queued
  int previewLevel_ = 0;            // the next preview's (render/CoarsePreview.h), 0: none
  render::Image image_;
};

}  // namespace korrender
