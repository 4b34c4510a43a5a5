// The pass loop of a job: timed updates at most every interval, or exactly the passes asked for.
#include "PassLoop.h"

#include "JobEvents.h"
#include "Wire.h"
#include "render/CoarsePreview.h"
#include "renderlog/RenderRecords.h"

#include <algorithm>

namespace korrender {
namespace {

// How long a job at its target waits for a change of view before it ends: enough for a
// change sent just before the client saw the last image.
constexpr auto kViewGrace = std::chrono::seconds(5);

double Since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

PassLoop::PassLoop(ClusterRender& render, const wire::OpenJob& open, ClientRequests& requests, Outbox& outbox,
                   const Limits& limits, JobTimes& times)
    : render_(render),
      requests_(requests),
      outbox_(outbox),
      times_(times),
      target_(static_cast<int>(open.target_samples())),
      onRequest_(open.update_mode() == wire::ON_REQUEST),
      encoding_(open.image_encoding()),
      interval_(std::max<std::uint32_t>(open.update_interval_ms(),
                                        static_cast<std::uint32_t>(limits.minUpdateIntervalMs))),
      previews_(open.coarse_previews() && !onRequest_),
      previewLevel_(previews_ ? render::kCoarsestPreviewLevel : 0) {
  // Ranks that fail end the job as a cancel would, whatever the loop is waiting for.
  render_.OnFailure([&requests] { requests.Cancel(); });
}

std::int64_t PassLoop::SinceStartMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
}

void PassLoop::SendUpdate(std::int64_t elapsedMs) {
  const Clock::time_point begin = Clock::now();
  if (!render_.Collect(image_)) return;
  outbox_.Push(LogEvent(renderlog::PassRecord(image_.passes, target_, elapsedMs, elapsedMs)));
  wire::JobEvent update;
  ToWire(image_, encoding_, *update.mutable_image());
  times_.collect += Since(begin);
  sentPasses_ = image_.passes;
  outbox_.Push(std::move(update));
}

bool PassLoop::TakeView(const wire::ViewChange& change, std::uint32_t views) {
  std::string error;
  if (!render_.SetView(FromWire(change.camera()), static_cast<int>(change.width()), static_cast<int>(change.height()),
                       error)) {
    requests_.Refuse("the view cannot be rendered: " + error);
    return false;
  }
  start_ = Clock::now();
  lastUpdate_ = start_;
  sentPasses_ = 0;
  reported_ = false;
  previewLevel_ = previews_ ? render::kCoarsestPreviewLevel : 0;
  wire::JobEvent started;
  started.set_view_started(views);
  outbox_.Push(std::move(started));
  return true;
}

void PassLoop::SendPreview() {
  const Clock::time_point begin = Clock::now();
  const render::Image coarse = render_.CoarsePreview(previewLevel_);
  const double seconds = Since(begin);
  times_.render += seconds;
  if (ViewPending()) return;  // stopped for a newer view: its own previews come
  if (coarse.passes == 0) {
    // Cancelled; or the view cannot be seen smaller, and its passes come without previews.
    if (!requests_.Cancelled()) previewLevel_ = 0;
    return;
  }
  wire::JobEvent preview;
  ToWire(coarse, 1 << previewLevel_, *preview.mutable_preview());
  outbox_.Push(std::move(preview));
  previewLevel_ = render::NextPreviewLevel(previewLevel_, seconds * 1000.0, render_.Ranks());
}

bool PassLoop::ViewPending() {
  std::lock_guard lock(requests_.mutex);
  return requests_.view.has_value();
}

void PassLoop::ReportTarget() {
  if (reported_ || render_.Passes() < target_) return;
  reported_ = true;
  const std::int64_t ms = onRequest_ ? static_cast<std::int64_t>(lastClockMs_) : SinceStartMs();
  outbox_.Push(LogEvent(renderlog::TargetReachedRecord(target_, ms)));
}

bool PassLoop::NextGoal(int& goal) {
  std::unique_lock lock(requests_.mutex);
  for (;;) {
    if (requests_.cancelled) return false;
    if (requests_.view) {
      const wire::ViewChange change = std::move(*requests_.view);
      requests_.view.reset();
      const std::uint32_t views = requests_.views;
      answered_ = asking_ = requests_.sequenceAtView;
      lock.unlock();
      if (!TakeView(change, views)) return false;
      lock.lock();
      continue;
    }
    if (!onRequest_) {
      goal = target_;
    } else {
      goal = std::min<int>(target_, static_cast<int>(std::min<std::uint32_t>(requests_.passes, 1u << 30)));
      asking_ = requests_.sequence;
      askingClockMs_ = requests_.clockMs;
    }
    if (render_.Passes() < goal || answered_ != asking_) return true;
    if (render_.Passes() >= target_) {
      // The view is done; a change of view may still come while the client closes its side.
      ReportTarget();
      if (!requests_.wake.wait_for(lock, kViewGrace, [&] { return requests_.cancelled || requests_.view; })) {
        return false;
      }
      continue;
    }
    requests_.wake.wait(lock, [&] {
      return requests_.cancelled || requests_.view || requests_.sequence != answered_;
    });
  }
}

void PassLoop::Run() {
  int goal = 0;
  while (NextGoal(goal)) {
    if (previewLevel_ > 0) {
      SendPreview();
      continue;
    }
    if (render_.Passes() < goal) {
      const Clock::time_point begin = Clock::now();
      render_.RenderPass();
      const Clock::time_point now = Clock::now();
      times_.render += std::chrono::duration<double>(now - begin).count();
      if (ViewPending()) continue;  // the pass was dropped for a newer view
      if (!onRequest_ && (now - lastUpdate_ >= interval_ || render_.Passes() == target_)) {
        SendUpdate(SinceStartMs());
        lastUpdate_ = now;
      }
      continue;
    }
    // Every pass asked for is there: answer the request with the image, unless the client has
    // it already (a request for nothing new gets nothing).
    if (render_.Passes() > sentPasses_) {
      SendUpdate(static_cast<std::int64_t>(askingClockMs_));
      lastClockMs_ = askingClockMs_;
    }
    answered_ = asking_;
  }
  if (const std::string failure = render_.Failure(); !failure.empty()) {
    outbox_.Push(FailedEvent(failure));
  } else {
    ReportTarget();
  }
}

}  // namespace korrender
