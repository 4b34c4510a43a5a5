// korrender against clients written from korrender.proto that misbehave: each finding's test
// starts its own server on loopback and is bounded in time.
#include "RawUpload.h"
#include "ServerProcess.h"
#include "Wire.h"
#include "korrender.grpc.pb.h"
#include "korrender/Client.h"

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using korrender::ServerProcess;
namespace wire = korrender::wire;
using namespace std::chrono_literals;

// Resident memory of `pid` in MiB, or -1.
long ResidentMiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  }
  return -1;
}

const korrender::testing::RawUpload& BuiltInUpload() {
  static const korrender::testing::RawUpload upload(render::BuiltInScene());
  return upload;
}

wire::OpenJob OnRequestJob(std::uint32_t width, std::uint32_t height, std::uint32_t samples) {
  wire::OpenJob open;
  const render::Scene scene = render::BuiltInScene();
  BuiltInUpload().Declare(open);
  korrender::ToWire(scene.camera, *open.mutable_camera());
  open.set_width(width);
  open.set_height(height);
  open.set_target_samples(samples);
  open.set_update_mode(wire::ON_REQUEST);
  open.set_protocol_version(wire::PROTOCOL_VERSION);
  return open;
}

wire::JobRequest Passes(std::uint32_t passes) {
  wire::JobRequest request;
  request.mutable_passes()->set_passes(passes);
  return request;
}

// A client that asks for images and never reads them: the server keeps at most one waiting,
// and a request for passes it has already sent gets nothing.
TEST(HostileClientThreadTest, UnreadRequestsKeepTheServersMemoryFlat) {
  ServerProcess server(KORRENDER_PATH, {"--threads", "2"});
  ASSERT_GT(server.Port(), 0) << server.Output();
  auto stub = wire::RenderService::NewStub(
      grpc::CreateChannel("127.0.0.1:" + std::to_string(server.Port()), grpc::InsecureChannelCredentials()));
  grpc::ClientContext context;
  context.set_deadline(std::chrono::system_clock::now() + 60s);
  auto stream = stub->Render(&context);
  wire::JobRequest open;
  *open.mutable_open() = OnRequestJob(640, 360, 100000);  // 2.6 MiB an image
  ASSERT_TRUE(stream->Write(open));
  ASSERT_TRUE(stream->Write(Passes(1)));
  wire::JobEvent event;
  while (stream->Read(&event) && !event.has_image()) BuiltInUpload().AnswerIfWanted(event, *stream);
  ASSERT_TRUE(event.has_image());
  const long before = ResidentMiB(server.ServerPid());
  ASSERT_GT(before, 0);
  // 300 requests for the pass already sent, then 100 for one more pass each: unbounded, they
  // would keep some 800 and 260 MiB of images waiting.
  for (int i = 0; i < 300; ++i) {
    ASSERT_TRUE(stream->Write(Passes(1)));
    std::this_thread::sleep_for(2ms);
  }
  for (std::uint32_t passes = 2; passes < 102; ++passes) {
    ASSERT_TRUE(stream->Write(Passes(passes)));
    std::this_thread::sleep_for(10ms);
  }
  std::this_thread::sleep_for(500ms);
  const long after = ResidentMiB(server.ServerPid());
  std::printf("korrender resident: %ld MiB before the unread requests, %ld MiB after\n", before, after);
  EXPECT_LT(after - before, 64) << "resident " << before << " MiB before the flood, " << after << " MiB after";
  context.TryCancel();
  stream->Finish();
  stream.reset();
  stub.reset();
  EXPECT_EQ(server.Stop(), 0) << server.Output();
}

std::shared_ptr<grpc::Channel> ConnectionTo(int port) {
  grpc::ChannelArguments args;
  args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);  // a connection of its own
  args.SetMaxReceiveMessageSize(-1);
  return grpc::CreateCustomChannel("127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials(), args);
}

korrender::ClientSettings Patient(const std::string& tokenFile = {}) {
  korrender::ClientSettings settings;
  settings.tokenFile = tokenFile;
  settings.connectTimeoutMs = 20000;
  settings.stallTimeoutMs = 20000;
  return settings;
}

// A small job of another client to its end; empty when it went well, else why not.
std::string OtherClientRenders(int port, const std::string& tokenFile = {}) {
  std::string failure;
  bool finished = false;
  korrender::RemoteRenderOrder order;
  order.scene = render::BuiltInScene();
  order.settings.width = 32;
  order.settings.height = 16;
  order.settings.targetSamples = 2;
  korrender::RemoteRender::Handlers handlers;
  handlers.failed = [&](const std::string& why) { failure = why; };
  handlers.finished = [&] { finished = true; };
  {
    korrender::RemoteRender remote("127.0.0.1", port, Patient(tokenFile), order, handlers);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!remote.Ended() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  }
  return finished ? std::string() : "not finished: " + failure;
}

void ExpectSilentCallsLockNobodyOut(const std::vector<std::string>& args, const std::string& tokenFile);

// Calls that open a stream and say nothing hold no thread: the status call and another client's
// job are served at once while a thousand of them wait, with the server's token or without one.
TEST(HostileClientThreadTest, SilentCallsLockNobodyOut) {
  const std::string tokenFile = ::testing::TempDir() + "korrender_silent_token_" + std::to_string(getpid());
  std::ofstream(tokenFile) << "s3cret-token\n";
  for (const bool withToken : {false, true}) {
    SCOPED_TRACE(withToken ? "with the token" : "without a token");
    const std::string token = withToken ? tokenFile : std::string();
    std::vector<std::string> args = {"--threads", "2"};
    if (withToken) args.insert(args.end(), {"--token-file", tokenFile});
    ExpectSilentCallsLockNobodyOut(args, token);
  }
  std::remove(tokenFile.c_str());
}

void ExpectSilentCallsLockNobodyOut(const std::vector<std::string>& args, const std::string& tokenFile) {
  ServerProcess server(KORRENDER_PATH, args);
  ASSERT_GT(server.Port(), 0) << server.Output();
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  // Each call costs the sanitizers' server many times as much; fewer show the same.
  constexpr int kConnections = 4, kCallsEach = 50;
  constexpr double kAnswerSeconds = 5.0;
#else
  constexpr int kConnections = 4, kCallsEach = 250;
  constexpr double kAnswerSeconds = 1.0;
#endif
  struct Silent {
    grpc::ClientContext context;
    std::unique_ptr<grpc::ClientReaderWriter<wire::JobRequest, wire::JobEvent>> stream;
  };
  std::vector<std::unique_ptr<wire::RenderService::Stub>> stubs;
  std::vector<std::unique_ptr<Silent>> silent;
  for (int c = 0; c < kConnections; ++c) {
    stubs.push_back(wire::RenderService::NewStub(ConnectionTo(server.Port())));
    for (int i = 0; i < kCallsEach; ++i) {
      auto call = std::make_unique<Silent>();
      if (!tokenFile.empty()) call->context.AddMetadata(korrender::kTokenMetadataKey, "s3cret-token");
      call->stream = stubs.back()->Render(&call->context);
      silent.push_back(std::move(call));
    }
  }
  std::this_thread::sleep_for(500ms);  // every call reached the server
  const auto asked = std::chrono::steady_clock::now();
  korrender::ServerStatus status;
  std::string error;
  ASSERT_TRUE(korrender::QueryServerStatus("127.0.0.1", server.Port(), Patient(tokenFile), status, error)) << error;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
  std::printf("status answered in %.3f s with %zu silent calls open\n", seconds, silent.size());
  EXPECT_LT(seconds, kAnswerSeconds);
  EXPECT_EQ(status.activeJobs, 0);
  EXPECT_EQ(OtherClientRenders(server.Port(), tokenFile), "");
  for (auto& call : silent) call->context.TryCancel();
  for (auto& call : silent) call->stream->Finish();
  silent.clear();
  stubs.clear();
  EXPECT_EQ(server.Stop(), 0) << server.Output();
}

// A client that stops reading loses its job, and the slot, within the write deadline; it is
// told why when it reads again.
TEST(HostileClientThreadTest, AClientThatStopsReadingLosesItsSlot) {
  // Longer than one update takes to write to a client that reads (slow in the sanitizer builds).
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  constexpr int kWriteTimeoutMs = 8000;
#else
  constexpr int kWriteTimeoutMs = 1500;
#endif
  ServerProcess server(KORRENDER_PATH,
                       {"--threads", "2", "--max-jobs", "1", "--write-timeout-ms", std::to_string(kWriteTimeoutMs)});
  ASSERT_GT(server.Port(), 0) << server.Output();
  auto stub = wire::RenderService::NewStub(ConnectionTo(server.Port()));
  grpc::ClientContext context;
  context.set_deadline(std::chrono::system_clock::now() + 120s);
  auto stream = stub->Render(&context);
  wire::JobRequest open;
  *open.mutable_open() = OnRequestJob(640, 360, 100000);  // 2.6 MiB an update, more than the stream's window
  open.mutable_open()->set_update_mode(wire::TIMED);
  open.mutable_open()->set_update_interval_ms(200);
  ASSERT_TRUE(stream->Write(open));
  // The first update is taken, then no more.
  wire::JobEvent event;
  while (stream->Read(&event) && !event.has_image()) BuiltInUpload().AnswerIfWanted(event, *stream);
  ASSERT_TRUE(event.has_image());
  const auto stopped = std::chrono::steady_clock::now();
  std::string error;
  auto activeJobs = [&] {
    korrender::ServerStatus status;
    return korrender::QueryServerStatus("127.0.0.1", server.Port(), Patient(), status, error) ? status.activeJobs : -1;
  };
  while (activeJobs() != 0 && std::chrono::steady_clock::now() < stopped + 60s) std::this_thread::sleep_for(20ms);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
  std::printf("the slot of a client that stopped reading was free %.2f s later\n", seconds);
  ASSERT_EQ(activeJobs(), 0) << "the slot is still held after " << seconds << " s: " << error << "\n"
                             << server.Output();
  EXPECT_EQ(OtherClientRenders(server.Port()), "");
  // Reading again: what was on its way, then the reason.
  while (stream->Read(&event)) {
  }
  const grpc::Status ended = stream->Finish();
  EXPECT_EQ(ended.error_code(), grpc::StatusCode::DEADLINE_EXCEEDED) << ended.error_message();
  EXPECT_NE(ended.error_message().find("took no update within " + std::to_string(kWriteTimeoutMs) + " ms"),
            std::string::npos)
      << ended.error_message();
  stream.reset();
  stub.reset();
  EXPECT_EQ(server.Stop(), 0) << server.Output();
  EXPECT_NE(server.Output().find("ended: its client took no update within " + std::to_string(kWriteTimeoutMs) + " ms"),
            std::string::npos)
      << server.Output();
}


// A server told to stop ends every call itself and goes at once: a running job's client is told
// why, and neither a silent call nor an idle connection holds it.
TEST(HostileClientThreadTest, TheServerStopsAtOnceWithCallsAndConnectionsOpen) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  constexpr auto kPromptly = 10s;
#else
  constexpr auto kPromptly = 1500ms;  // the library alone would wait for its 2 s deadline
#endif
  ServerProcess server(KORRENDER_PATH, {"--threads", "2"});
  ASSERT_GT(server.Port(), 0) << server.Output();
  EXPECT_EQ(OtherClientRenders(server.Port()), "");  // leaves an idle connection behind
  auto stub = wire::RenderService::NewStub(ConnectionTo(server.Port()));
  grpc::ClientContext jobContext;
  jobContext.set_deadline(std::chrono::system_clock::now() + 120s);
  auto job = stub->Render(&jobContext);
  wire::JobRequest open;
  *open.mutable_open() = OnRequestJob(320, 180, 100000);
  open.mutable_open()->set_update_mode(wire::TIMED);
  ASSERT_TRUE(job->Write(open));
  wire::JobEvent event;
  while (job->Read(&event) && !event.has_image()) BuiltInUpload().AnswerIfWanted(event, *job);
  ASSERT_TRUE(event.has_image());
  grpc::ClientContext silentContext;
  silentContext.set_deadline(std::chrono::system_clock::now() + 120s);
  auto silent = stub->Render(&silentContext);
  std::this_thread::sleep_for(300ms);  // the silent call reached the server

  const auto asked = std::chrono::steady_clock::now();
  server.Kill(SIGTERM);
  std::string reason;
  while (job->Read(&event)) {
    if (event.has_failed()) reason = event.failed().reason();
  }
  const grpc::Status ended = job->Finish();
  EXPECT_EQ(server.Stop(), 0) << server.Output();
  const auto took = std::chrono::steady_clock::now() - asked;
  std::printf("the server stopped %.3f s after it was asked\n", std::chrono::duration<double>(took).count());
  EXPECT_LT(took, kPromptly) << server.Output();
  EXPECT_EQ(ended.error_code(), grpc::StatusCode::UNAVAILABLE) << ended.error_message();
  EXPECT_NE((reason + ended.error_message()).find("the server is stopping"), std::string::npos)
      << reason << " / " << ended.error_message();
}

// Peak resident memory of `pid` in MiB, or -1.
long PeakResidentMiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  }
  return -1;
}

// `meshes` triangle strips, zigzags between two rows, of `vertices` and 3 * (vertices - 2 a
// mesh) indices in all, with a material each of `materials`.
render::Scene StripScene(int meshes, std::int64_t vertices, int materials) {
  render::Scene scene = render::BuiltInScene();
  scene.meshes.clear();
  scene.materials.assign(static_cast<std::size_t>(materials), scene.materials[0]);
  const std::int64_t each = vertices / meshes;
  for (int m = 0; m < meshes; ++m) {
    render::Mesh mesh;
    mesh.material = static_cast<std::uint32_t>(m % materials);
    mesh.positions.reserve(static_cast<std::size_t>(each));
    for (std::int64_t v = 0; v < each; ++v) {
      const float x = static_cast<float>(v / 2) * 4.0f / static_cast<float>(each) - 1.0f;
      mesh.positions.push_back({x, static_cast<float>(v % 2) - 0.5f, -0.2f * static_cast<float>(m % 5)});
    }
    for (std::uint32_t v = 0; v + 2 < each; ++v) mesh.indices.insert(mesh.indices.end(), {v, v + 1, v + 2});
    scene.meshes.push_back(std::move(mesh));
  }
  return scene;
}

// Jobs at the budget's edge: two run, the third is refused at once, before its scene is sent,
// saying what it would cost and what is free; the server's peak stays within --max-memory. With
// KORRENDER_MAXIMAL_JOBS set, the jobs are the largest the default limits admit, at 3840x2160
// (some gigabytes and minutes: for figures, not for the test run).
TEST(HostileClientThreadTest, JobsBeyondTheMemoryBudgetAreRefusedBeforeTheirScenes) {
  const bool maximal = std::getenv("KORRENDER_MAXIMAL_JOBS") != nullptr;
  const render::Scene scene = maximal ? StripScene(4096, 20'000'000, 4096) : StripScene(8, 200'000, 8);
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  // Smaller images render in time there; the sanitizers' own memory is in the process's, so its
  // peak says nothing of the budget.
  constexpr bool kPeakCounts = false;
  constexpr std::uint32_t kWidth = 320, kHeight = 180;
  const std::string kBudget = "300M";
  // A loaded machine under a sanitizer can take longer than the default to carry a chunk.
  const std::vector<std::string> kSlowLink = {"--open-timeout-ms", "120000"};
#else
  constexpr bool kPeakCounts = true;
  constexpr std::uint32_t kWidth = 1280, kHeight = 720;
  const std::string kBudget = "480M";
  const std::vector<std::string> kSlowLink;
#endif
  const std::uint32_t width = maximal ? 3840 : kWidth, height = maximal ? 2160 : kHeight;
  const std::string budget = maximal ? std::getenv("KORRENDER_MAXIMAL_JOBS") : kBudget;
  std::vector<std::string> arguments = {"--threads", "2", "--max-jobs", "3", "--max-memory", budget};
  arguments.insert(arguments.end(), kSlowLink.begin(), kSlowLink.end());
  ServerProcess server(KORRENDER_PATH, arguments);
  ASSERT_GT(server.Port(), 0) << server.Output();
  const korrender::testing::RawUpload upload(scene);
  auto stub = wire::RenderService::NewStub(ConnectionTo(server.Port()));
  struct Job {
    grpc::ClientContext context;
    std::unique_ptr<korrender::testing::JobStream> stream;
    bool sceneWanted = false;
    std::string failed;
  };
  std::vector<std::unique_ptr<Job>> jobs;
  const long idle = PeakResidentMiB(server.ServerPid());
  for (int j = 0; j < 3; ++j) {
    auto job = std::make_unique<Job>();
    job->context.set_deadline(std::chrono::system_clock::now() + (maximal ? 1800s : 600s));
    job->stream = stub->Render(&job->context);
    wire::JobRequest open;
    *open.mutable_open() = OnRequestJob(width, height, 1000);
    upload.Declare(*open.mutable_open());
    ASSERT_TRUE(job->stream->Write(open));
    ASSERT_TRUE(job->stream->Write(Passes(1)));
    wire::JobEvent event;
    while (job->stream->Read(&event) && !event.has_image() && !event.has_failed()) {
      if (event.has_scene_wanted()) job->sceneWanted = true;
      ASSERT_TRUE(upload.AnswerIfWanted(event, *job->stream));
    }
    if (event.has_failed()) job->failed = event.failed().reason();
    std::printf("job %d: %s, korrender's peak %ld MiB\n", j + 1,
                job->failed.empty() ? "rendering" : job->failed.c_str(), PeakResidentMiB(server.ServerPid()));
    jobs.push_back(std::move(job));
  }
  const long peak = PeakResidentMiB(server.ServerPid());
  std::printf("korrender's peak resident memory: %ld MiB idle, %ld MiB with two jobs and one refused, budget %s\n",
              idle, peak, budget.c_str());
  EXPECT_TRUE(jobs[0]->failed.empty()) << jobs[0]->failed;
  if (!maximal) {  // the figures' budget is for one maximal job
    EXPECT_TRUE(jobs[1]->failed.empty()) << jobs[1]->failed;
  }
  EXPECT_FALSE(jobs[2]->sceneWanted) << "the third job's scene was asked for";
  EXPECT_NE(jobs[2]->failed.find("the job needs an estimated"), std::string::npos) << jobs[2]->failed;
  EXPECT_NE(jobs[2]->failed.find("(--max-memory)"), std::string::npos) << jobs[2]->failed;
  const grpc::Status refused = jobs[2]->stream->Finish();
  EXPECT_EQ(refused.error_code(), grpc::StatusCode::RESOURCE_EXHAUSTED) << refused.error_message();
  if (!maximal && kPeakCounts) {
    EXPECT_LT(peak, 480) << server.Output();
  }
  for (std::size_t j = 0; j < 2; ++j) {
    jobs[j]->context.TryCancel();
    jobs[j]->stream->Finish();
  }
  jobs.clear();
  // Their slots, and with them their memory, are given back as the server notices.
  auto activeJobs = [&] {
    korrender::ServerStatus status;
    std::string error;
    return korrender::QueryServerStatus("127.0.0.1", server.Port(), Patient(), status, error) ? status.activeJobs : -1;
  };
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (activeJobs() != 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  if (!maximal) {
    // Jobs whose clients leave while their scenes are wanted give their memory back: were it
    // kept, the third of them would not fit.
    for (int j = 0; j < 3; ++j) {
      SCOPED_TRACE("abandoned upload " + std::to_string(j + 1));
      const korrender::testing::RawUpload other(StripScene(8 + j + 1, 200'000, 8));
      grpc::ClientContext context;
      context.set_deadline(std::chrono::system_clock::now() + 60s);
      auto stream = stub->Render(&context);
      wire::JobRequest open;
      *open.mutable_open() = OnRequestJob(width, height, 1000);
      other.Declare(*open.mutable_open());
      ASSERT_TRUE(stream->Write(open));
      wire::JobEvent event;
      ASSERT_TRUE(stream->Read(&event));
      EXPECT_TRUE(event.has_scene_wanted()) << event.failed().reason();
      context.TryCancel();
      stream->Finish();
      while (activeJobs() != 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    }
    // A view larger than the budget has room for ends its job, saying so.
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + 60s);
    auto stream = stub->Render(&context);
    wire::JobRequest open;
    *open.mutable_open() = OnRequestJob(width, height, 1000);
    upload.Declare(*open.mutable_open());
    ASSERT_TRUE(stream->Write(open));
    wire::JobRequest view;
    *view.mutable_view()->mutable_camera() = open.open().camera();
    view.mutable_view()->set_width(3840);
    view.mutable_view()->set_height(2160);
    ASSERT_TRUE(stream->Write(view));
    wire::JobEvent event;
    while (stream->Read(&event)) ASSERT_TRUE(upload.AnswerIfWanted(event, *stream));
    const grpc::Status ended = stream->Finish();
    EXPECT_EQ(ended.error_code(), grpc::StatusCode::RESOURCE_EXHAUSTED) << ended.error_message();
    EXPECT_NE(ended.error_message().find("the view of 3840x2160 needs"), std::string::npos) << ended.error_message();
  }
  stub.reset();
  EXPECT_EQ(server.Stop(), 0) << server.Output();
}

}  // namespace
