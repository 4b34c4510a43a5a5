// korrender and its client end to end on loopback: records, exact images, pass requests,
// refused jobs, security rules, job slots freed by departing clients, a server that dies.
#include "ServerProcess.h"
#include "korrender.pb.h"
#include "korrender/Client.h"
#include "render/CameraControl.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using korrender::ServerProcess;

render::RenderSettings Small(int samples, int width = 48, int height = 32) {
  render::RenderSettings s;
  s.width = width;
  s.height = height;
  s.targetSamples = samples;
  return s;
}

// The image after `passes` passes rendered in this process.
render::Image LocalRender(const render::Scene& scene, render::RenderSettings settings, int passes) {
  std::string error;
  settings.threads = 2;
  auto engine = render::Engine::Create(scene, settings, error);
  EXPECT_TRUE(engine) << error;
  render::Image image = engine->NewImage();
  for (int p = 0; p < passes; ++p) engine->RenderPass(image);
  return image;
}

// What a job handed back.
struct Collected {
  std::mutex mutex;
  std::vector<renderlog::Record> records;
  std::vector<korrender::JobConfiguration> started;
  std::size_t recordsBeforeStart = 0;
  int imagesBeforeStart = -1;
  std::vector<std::string> failures;
  render::Image last;
  korrender::MeanRgb8 lastMean;
  std::atomic<int> images{0};
  std::atomic<bool> finished{false};
  std::vector<korrender::CoarsePreview> previews;
  std::vector<int> imagesAtPreview;  // images handed over before each preview

  korrender::RemoteRender::Handlers Handlers() {
    korrender::RemoteRender::Handlers h;
    h.started = [this](const korrender::JobConfiguration& configuration) {
      std::lock_guard lock(mutex);
      started.push_back(configuration);
      recordsBeforeStart = records.size();
      imagesBeforeStart = images;
    };
    h.record = [this](const renderlog::Record& r) {
      std::lock_guard lock(mutex);
      records.push_back(r);
    };
    h.image = [this](render::Image&& image, std::int64_t) {
      std::lock_guard lock(mutex);
      last = std::move(image);
      ++images;
    };
    h.meanImage = [this](korrender::MeanRgb8&& image, std::int64_t) {
      std::lock_guard lock(mutex);
      lastMean = std::move(image);
      ++images;
    };
    h.preview = [this](korrender::CoarsePreview&& preview) {
      std::lock_guard lock(mutex);
      previews.push_back(std::move(preview));
      imagesAtPreview.push_back(images);
    };
    h.failed = [this](const std::string& why) {
      std::lock_guard lock(mutex);
      failures.push_back(why);
    };
    h.finished = [this] { finished = true; };
    return h;
  }
  std::string Config(const std::string& key) {
    std::lock_guard lock(mutex);
    for (const auto& r : records) {
      if (r.level == renderlog::Level::Config && r.text == "Config:" && r.detail1 == key) return r.detail2;
    }
    return "<none>";
  }
};

korrender::RemoteRenderOrder JobSpecOf(render::RenderSettings settings, bool onRequest = false) {
  korrender::RemoteRenderOrder jobSpec;
  jobSpec.scene = render::BuiltInScene();
  jobSpec.settings = settings;
  jobSpec.onRequest = onRequest;
  jobSpec.updateIntervalMs = 200;
  return jobSpec;
}

korrender::ClientSettings Fast() {
  korrender::ClientSettings s;
  s.connectTimeoutMs = 20000;  // refused connections fail at once; a loaded machine may be slow
  s.stallTimeoutMs = 10000;
  return s;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

int ActiveJobs(int port, const korrender::ClientSettings& settings = Fast()) {
  korrender::ServerStatus status;
  std::string error;
  if (!korrender::QueryServerStatus("127.0.0.1", port, settings, status, error)) return -1;
  return status.activeJobs;
}

void ExpectSameImage(const render::Image& a, const render::Image& b) {
  ASSERT_EQ(a.width, b.width);
  ASSERT_EQ(a.height, b.height);
  EXPECT_EQ(a.passes, b.passes);
  ASSERT_EQ(a.sum.size(), b.sum.size());
  EXPECT_EQ(0, std::memcmp(a.sum.data(), b.sum.data(), a.sum.size() * sizeof(float)));
  EXPECT_EQ(render::ToRgb8(a), render::ToRgb8(b));
}

// A timed job to its end: the configuration records and an image equal to a local render's, as
// the sum or as the 8-bit mean the host shows and saves.
void RenderToEnd(int port, const std::string& renderer, bool meanRgb8) {
  Collected got;
  const auto settings = Small(6);
  {
    korrender::RemoteRenderOrder order = JobSpecOf(settings);
    order.meanRgb8 = meanRgb8;
    korrender::RemoteRender job("127.0.0.1", port, Fast(), std::move(order), got.Handlers());
    ASSERT_TRUE(WaitUntil([&] { return job.Ended(); }, 60s));
  }
  ASSERT_TRUE(got.failures.empty()) << got.failures.front();
  EXPECT_TRUE(got.finished);
  EXPECT_EQ(got.Config("renderer:"), renderer);
  EXPECT_EQ(got.Config("resolution:"), "48x32");
  EXPECT_EQ(got.Config("quality:"), "6 samples");
  const render::Image local = LocalRender(render::BuiltInScene(), settings, 6);
  if (meanRgb8) {
    EXPECT_TRUE(got.last.sum.empty()) << "no sum for a client that asked for the mean";
    EXPECT_EQ(got.lastMean.width, 48);
    EXPECT_EQ(got.lastMean.height, 32);
    EXPECT_EQ(got.lastMean.passes, 6);
    EXPECT_EQ(got.lastMean.rgb, render::ToRgb8(local));
  } else {
    EXPECT_TRUE(got.lastMean.rgb.empty());
    ExpectSameImage(got.last, local);
  }
  // The typed start, once, with what the records say, after them and before any image.
  ASSERT_EQ(got.started.size(), 1u);
  const korrender::JobConfiguration& started = got.started[0];
  EXPECT_EQ(started.renderer, renderer);
  EXPECT_EQ(started.width, 48);
  EXPECT_EQ(started.height, 32);
  EXPECT_EQ(started.targetSamples, 6);
  EXPECT_FALSE(started.gpu);
  EXPECT_EQ(started.protocolVersion, korrender::wire::PROTOCOL_VERSION);
  EXPECT_EQ(got.recordsBeforeStart, 4u) << "Initialization and three configurations";
  EXPECT_EQ(got.imagesBeforeStart, 0);
  // The server's account of its gathering and streaming, as shares of the render time: a time
  // counted as both rendering and gathering would make one negative.
  std::lock_guard lock(got.mutex);
  const auto communication = std::find_if(got.records.begin(), got.records.end(),
                                          [](const renderlog::Record& r) { return r.text == "Communication"; });
  ASSERT_NE(communication, got.records.end());
  for (const std::string& share : {communication->detail1, communication->detail2}) {
    EXPECT_GE(std::stod(share.substr(share.find(' ') + 1)), 0.0) << share;
  }
}

void RenderToEnd(int port, const std::string& renderer) {
  for (const bool meanRgb8 : {false, true}) {
    SCOPED_TRACE(meanRgb8 ? "8-bit mean" : "sum");
    RenderToEnd(port, renderer, meanRgb8);
  }
}

TEST(ServerThreadTest, TimedJobGivesRecordsAndTheLocalImage) {
  ServerProcess server(KORRENDER_PATH, {"--threads", "3"});
  ASSERT_GT(server.Port(), 0) << server.Output();
  RenderToEnd(server.Port(), "distributed, 1 rank x 3 threads");
  // The scene is held now: the next job sends only its digest, with the same result.
  RenderToEnd(server.Port(), "distributed, 1 rank x 3 threads");
  EXPECT_TRUE(WaitUntil([&] { return ActiveJobs(server.Port()) == 0; }));
  EXPECT_EQ(server.Stop(), 0) << server.Output();
}

// The built-in room from above, orthographic, its primary rays starting below the ceiling.
render::Camera TopCamera() {
  const render::Scene scene = render::BuiltInScene();
  const std::optional<render::Camera> top = render::ViewCamera(render::View::Top, scene.camera, *render::BoxOf(scene));
  EXPECT_TRUE(top && top->nearDistance > 0.0f);
  return *top;
}

render::Scene Seen(const render::Camera& camera) {
  render::Scene scene = render::BuiltInScene();
  scene.camera = camera;
  return scene;
}

// An on-request job whose view changes twice in place, camera and size: each time the passes
// asked after the change give a fresh local render of the new view, and the server opened one
// job only.
void ChangeViewsOnRequest(int port) {
  korrender::ServerStatus before;
  std::string error;
  ASSERT_TRUE(korrender::QueryServerStatus("127.0.0.1", port, Fast(), before, error)) << error;
  Collected got;
  const auto settings = Small(6);
  korrender::RemoteRenderOrder order = JobSpecOf(settings, true);
  order.previews = true;  // not made on request: the images follow the client's clock alone
  korrender::RemoteRender job("127.0.0.1", port, Fast(), std::move(order), got.Handlers());
  job.RequestPasses(2, 0);
  ASSERT_TRUE(job.WaitForPasses(2, 30s));
  struct Case {
    const char* name;
    render::Camera camera;
    render::RenderSettings settings;
    int passes;
  } cases[] = {
      {"top, orthographic, wider", TopCamera(), Small(6, 56, 24), 3},
      {"back to the first camera, smaller", render::BuiltInScene().camera, Small(6, 40, 20), 6},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(job.ChangeView(c.camera, c.settings.width, c.settings.height)) << c.name;
    for (int p = 1; p <= c.passes; ++p) job.RequestPasses(p, static_cast<std::uint64_t>(p) * 100);
    ASSERT_TRUE(job.WaitForPasses(c.passes, 30s)) << c.name;
    std::lock_guard lock(got.mutex);
    ExpectSameImage(got.last, LocalRender(Seen(c.camera), c.settings, c.passes));
  }
  // The last view reached the target: the job is done and takes no further change.
  ASSERT_TRUE(WaitUntil([&] { return job.Ended(); }, 30s));
  EXPECT_TRUE(got.failures.empty()) << got.failures.front();
  EXPECT_TRUE(got.finished);
  EXPECT_TRUE(got.previews.empty());
  EXPECT_FALSE(job.ChangeView(TopCamera(), 48, 32));
  korrender::ServerStatus after;
  ASSERT_TRUE(korrender::QueryServerStatus("127.0.0.1", port, Fast(), after, error)) << error;
  EXPECT_EQ(after.jobsServed, before.jobsServed + 1) << "every view on one job";
}

// The 8-bit picture of one pass of `scene` at `width` x `height`: what a coarse preview shows.
std::vector<std::uint8_t> OnePassRgb8(const render::Scene& scene, int width, int height) {
  return render::ToRgb8(LocalRender(scene, Small(1, width, height), 1));
}

// A timed job with coarse previews, changed mid-render: it ends with the target's passes of the
// new view, as a job without previews would. Each view has previews, each one pass of its view
// at each side divided by its scale, finer in turn; the first view's come before any image. (A
// preview a finer one overtook on its way is not sent: a loaded machine may skip the coarsest.)
// Its first update comes after an interval: the target is far enough for it to be mid-render then.
void ChangeViewTimedWithPreviews(int port) {
  Collected got;
  korrender::RemoteRenderOrder order = JobSpecOf(Small(1000, 96, 64));
  order.previews = true;
  korrender::RemoteRender job("127.0.0.1", port, Fast(), std::move(order), got.Handlers());
  ASSERT_TRUE(WaitUntil([&] { return got.images > 0; }, 30s));
  ASSERT_TRUE(job.ChangeView(TopCamera(), 40, 24));
  // A thousand passes on three ranks under a sanitizer on two cores take over a minute.
  ASSERT_TRUE(WaitUntil([&] { return job.Ended(); }, 240s));
  ASSERT_TRUE(got.failures.empty()) << got.failures.front();
  ExpectSameImage(got.last, LocalRender(Seen(TopCamera()), Small(1000, 40, 24), 1000));
  struct View {
    render::Scene scene;
    int width, height;
    int previews = 0;
    int lastScale = 16;
  } views[] = {{render::BuiltInScene(), 96, 64}, {Seen(TopCamera()), 40, 24}};
  std::size_t view = 0;
  for (std::size_t i = 0; i < got.previews.size(); ++i) {
    const korrender::CoarsePreview& p = got.previews[i];
    SCOPED_TRACE("preview " + std::to_string(i) + ": " + std::to_string(p.width) + "x" + std::to_string(p.height) +
                 " at 1/" + std::to_string(p.scale));
    ASSERT_TRUE(p.scale == 8 || p.scale == 4 || p.scale == 2);
    if (view == 0 && p.width == views[1].width / p.scale) view = 1;  // the new view's first
    View& v = views[view];
    ASSERT_EQ(p.width, v.width / p.scale);
    ASSERT_EQ(p.height, v.height / p.scale);
    EXPECT_LT(p.scale, v.lastScale) << "finer in turn";
    v.lastScale = p.scale;
    ++v.previews;
    if (view == 0) {
      EXPECT_EQ(got.imagesAtPreview[i], 0) << "before the first image";
    }
    EXPECT_EQ(p.rgb, OnePassRgb8(v.scene, p.width, p.height));
  }
  EXPECT_GT(views[0].previews, 0);
  EXPECT_GT(views[1].previews, 0);
}

TEST(ServerThreadTest, AViewChangeRestartsTheJobInPlace) {
  ServerProcess server(KORRENDER_PATH, {"--threads", "2"});
  ASSERT_GT(server.Port(), 0) << server.Output();
  ChangeViewsOnRequest(server.Port());
  ChangeViewTimedWithPreviews(server.Port());
  // A view the server may not render ends the job with the reason.
  struct Case {
    const char* name;
    render::Camera camera;
    int width, height;
    const char* reason;
  } bad[] = {
      {"too wide", TopCamera(), 100000, 8, "exceeds the server's limit"},
      {"eye on the target", Seen(render::Camera{{0, 1, 0}, {0, 1, 0}}).camera, 48, 32, "eye and target coincide"},
  };
  for (const Case& c : bad) {
    Collected got;
    korrender::RemoteRender job("127.0.0.1", server.Port(), Fast(), JobSpecOf(Small(4), true), got.Handlers());
    job.RequestPasses(1, 0);
    ASSERT_TRUE(job.WaitForPasses(1, 30s)) << c.name;
    job.ChangeView(c.camera, c.width, c.height);
    ASSERT_TRUE(WaitUntil([&] { return job.Ended(); })) << c.name;
    ASSERT_EQ(got.failures.size(), 1u) << c.name;
    EXPECT_NE(got.failures[0].find(c.reason), std::string::npos) << got.failures[0];
  }
  EXPECT_TRUE(WaitUntil([&] { return ActiveJobs(server.Port()) == 0; }));
  EXPECT_EQ(server.Stop(), 0) << server.Output();
}

TEST(ServerThreadTest, OnRequestJobRendersExactlyThePassesAsked) {
  ServerProcess server(KORRENDER_PATH, {"--threads", "2"});
  ASSERT_GT(server.Port(), 0) << server.Output();
  Collected got;
  const auto settings = Small(10);
  korrender::RemoteRender job("127.0.0.1", server.Port(), Fast(), JobSpecOf(settings, true), got.Handlers());
  for (int passes : {2, 5, 5, 10}) {
    job.RequestPasses(passes, 100u * passes);
    ASSERT_TRUE(job.WaitForPasses(passes, 20s)) << passes;
    std::lock_guard lock(got.mutex);
    ExpectSameImage(got.last, LocalRender(render::BuiltInScene(), settings, passes));
  }
  ASSERT_TRUE(WaitUntil([&] { return job.Ended(); }));
  EXPECT_TRUE(got.failures.empty());
  // Progress reports the client's clock: the same on every run. The repeated request asked for
  // nothing new and got nothing.
  std::lock_guard lock(got.mutex);
  std::vector<std::string> elapsed;
  for (const auto& r : got.records) {
    if (r.level == renderlog::Level::Progress && r.text != "Initialization") elapsed.push_back(r.detail1);
  }
  EXPECT_EQ(elapsed, (std::vector<std::string>{"00:00:00.2", "00:00:00.5", "00:00:01.0"}));
}

render::Scene BrokenIndices() {
  render::Scene scene = render::BuiltInScene();
  scene.meshes[0].indices[1] = 1u << 30;
  return scene;
}

render::Scene BadMaterial() {
  render::Scene scene = render::BuiltInScene();
  scene.materials[0].albedo.y = 2.0f;
  return scene;
}

render::Scene Changed(const std::function<void(render::Scene&)>& change) {
  render::Scene scene = render::BuiltInScene();
  change(scene);
  return scene;
}

TEST(ServerThreadTest, BadJobsAreRefusedAndTheServerServesTheNext) {
  // Limits given on the command line; the built-in scene has more than 20 vertices.
  ServerProcess server(KORRENDER_PATH, {"--threads", "2", "--max-width", "256"});
  ServerProcess small(KORRENDER_PATH, {"--threads", "1", "--max-vertices", "20"});
  ASSERT_GT(small.Port(), 0) << small.Output();
  ASSERT_GT(server.Port(), 0) << server.Output();
  struct Case {
    const char* name;
    render::Scene scene;
    render::RenderSettings settings;
    const char* reason;
  } cases[] = {
      {"oversized", render::BuiltInScene(), Small(4, 4096, 32), "exceeds the server's limit"},
      {"broken indices", BrokenIndices(), Small(4), "beyond its"},
      {"material", BadMaterial(), Small(4), "material 0: albedo outside [0, 1]"},
      {"no samples", render::BuiltInScene(), Small(0), "target samples 0"},
      {"missing material", Changed([](render::Scene& s) { s.meshes[1].material = 99; }), Small(4),
       "mesh 1: material 99 does not exist"},
      {"not a number", Changed([](render::Scene& s) { s.meshes[0].positions[0].x = std::nanf(""); }), Small(4),
       "mesh 0: a position is not finite"},
      {"index count", Changed([](render::Scene& s) { s.meshes[0].indices.pop_back(); }), Small(4),
       "is not a multiple of 3"},
      {"roughness", Changed([](render::Scene& s) { s.materials[2].roughness = 0.0f; }), Small(4),
       "material 2: roughness outside (0, 1]"},
      {"camera", Changed([](render::Scene& s) { s.camera.fovYDegrees = 180.0f; }), Small(4),
       "field of view outside (0, 180)"},
      {"up along the view", Changed([](render::Scene& s) {
         const render::Vec3 e = s.camera.eye, t = s.camera.target;
         s.camera.up = {t.x - e.x, t.y - e.y, t.z - e.z};
       }),
       Small(4), "up vector is along the view direction"},
      {"orthographic height", Changed([](render::Scene& s) {
         s.camera.projection = render::Camera::Projection::Orthographic;
         s.camera.orthoHeight = 0.0f;
       }),
       Small(4), "orthographic height outside"},
      {"near distance", Changed([](render::Scene& s) { s.camera.nearDistance = -1.0f; }), Small(4),
       "near distance outside"},
      {"too many vertices", render::BuiltInScene(), Small(4),
       "the scene's declared vertices (2638) exceed the server's limit of 20"},
  };
  for (Case& c : cases) {
    Collected got;
    korrender::RemoteRenderOrder jobSpec = JobSpecOf(c.settings);
    jobSpec.scene = c.scene;
    {
      const int port = std::string(c.name) == "too many vertices" ? small.Port() : server.Port();
      korrender::RemoteRender job("127.0.0.1", port, Fast(), jobSpec, got.Handlers());
      ASSERT_TRUE(WaitUntil([&] { return job.Ended(); })) << c.name;
    }
    ASSERT_EQ(got.failures.size(), 1u) << c.name;
    EXPECT_NE(got.failures[0].find(c.reason), std::string::npos) << got.failures[0];
  }
  RenderToEnd(server.Port(), "distributed, 1 rank x 2 threads");
  EXPECT_EQ(server.Stop(), 0) << server.Output();
}

TEST(ServerThreadTest, TokenIsRequiredWhenConfigured) {
  const std::string dir = ::testing::TempDir() + "korrender_token_" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/token") << "s3cret-token\n";
  std::ofstream(dir + "/wrong") << "s3cret-tokex\n";
  ServerProcess server(KORRENDER_PATH, {"--threads", "2", "--token-file", dir + "/token"});
  ASSERT_GT(server.Port(), 0) << server.Output();
  for (const char* file : {"", "/wrong"}) {
    Collected got;
    korrender::ClientSettings settings = Fast();
    if (*file) settings.tokenFile = dir + file;
    {
      korrender::RemoteRender job("127.0.0.1", server.Port(), settings, JobSpecOf(Small(2)), got.Handlers());
      ASSERT_TRUE(WaitUntil([&] { return job.Ended(); }));
    }
    ASSERT_EQ(got.failures.size(), 1u);
    EXPECT_NE(got.failures[0].find("missing or wrong token"), std::string::npos) << got.failures[0];
  }
  Collected got;
  korrender::ClientSettings settings = Fast();
  settings.tokenFile = dir + "/token";
  {
    korrender::RemoteRender job("127.0.0.1", server.Port(), settings, JobSpecOf(Small(2)), got.Handlers());
    ASSERT_TRUE(WaitUntil([&] { return job.Ended(); }));
  }
  EXPECT_TRUE(got.failures.empty());
  EXPECT_TRUE(got.finished);
  EXPECT_EQ(server.Output().find("s3cret"), std::string::npos) << "the token is never logged";
  // Each refusal is in the server's own log.
  const std::string refused = "refused: missing or wrong token";
  EXPECT_TRUE(WaitUntil([&] {
    const std::string log = server.Output();
    const std::size_t first = log.find(refused);
    return first != std::string::npos && log.find(refused, first + 1) != std::string::npos;
  })) << server.Output();
  std::filesystem::remove_all(dir);
}

TEST(ServerThreadTest, ClientThatLeavesFreesItsJob) {
  ServerProcess server(KORRENDER_PATH, {"--threads", "2", "--max-jobs", "1"});
  ASSERT_GT(server.Port(), 0) << server.Output();
  {
    Collected got;
    korrender::RemoteRender job("127.0.0.1", server.Port(), Fast(), JobSpecOf(Small(100000, 64, 64)), got.Handlers());
    ASSERT_TRUE(WaitUntil([&] { return got.images > 0; }));
    EXPECT_EQ(ActiveJobs(server.Port()), 1);
    // The cap: a second job while the first runs is refused.
    Collected second;
    {
      korrender::RemoteRender busy("127.0.0.1", server.Port(), Fast(), JobSpecOf(Small(2)), second.Handlers());
      ASSERT_TRUE(WaitUntil([&] { return busy.Ended(); }));
    }
    ASSERT_EQ(second.failures.size(), 1u);
    EXPECT_NE(second.failures[0].find("busy"), std::string::npos) << second.failures[0];
    // The server's own log says so too, with the client.
    EXPECT_TRUE(WaitUntil([&] { return server.Output().find("refused: the server is busy") != std::string::npos; }))
        << server.Output();
  }
  EXPECT_TRUE(WaitUntil([&] { return ActiveJobs(server.Port()) == 0; }, 5s));
  // A client that leaves in the middle of a long pass: the pass ends at once.
  {
    Collected got;
    korrender::RemoteRender job("127.0.0.1", server.Port(), Fast(), JobSpecOf(Small(4, 2048, 2048)), got.Handlers());
    ASSERT_TRUE(WaitUntil([&] { return ActiveJobs(server.Port()) == 1; }));
    std::this_thread::sleep_for(200ms);
  }
  // "At once" against the pass it cut short (a few seconds here, minutes in the sanitizer builds
  // on two cores): each bound tells a cancelled pass from a finished one in its own build.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  constexpr auto kAtOnce = 15s;
#else
  constexpr auto kAtOnce = 2s;
#endif
  const auto left = std::chrono::steady_clock::now();
  EXPECT_TRUE(WaitUntil([&] { return ActiveJobs(server.Port()) == 0; }, 20s));
  EXPECT_LT(std::chrono::steady_clock::now() - left, kAtOnce);
  RenderToEnd(server.Port(), "distributed, 1 rank x 2 threads");
}

TEST(ServerThreadTest, ServerKilledMidRenderGivesOneFailure) {
  ServerProcess server(KORRENDER_PATH, {"--threads", "2"});
  ASSERT_GT(server.Port(), 0) << server.Output();
  Collected got;
  korrender::RemoteRender job("127.0.0.1", server.Port(), Fast(), JobSpecOf(Small(100000, 64, 64)), got.Handlers());
  ASSERT_TRUE(WaitUntil([&] { return got.images > 0; }));
  server.Kill(SIGKILL);
  ASSERT_TRUE(WaitUntil([&] { return job.Ended(); }, 15s));
  std::lock_guard lock(got.mutex);
  ASSERT_EQ(got.failures.size(), 1u);
  EXPECT_NE(got.failures[0].find("went away"), std::string::npos) << got.failures[0];
  EXPECT_GT(got.last.passes, 0);
}

TEST(ServerThreadTest, LongPassesKeepTheJobAlive) {
  ServerProcess server(KORRENDER_PATH, {"--threads", "1"});
  ASSERT_GT(server.Port(), 0) << server.Output();
  korrender::ClientSettings settings = Fast();
  settings.stallTimeoutMs = 3000;  // shorter than one pass, longer than the server's heartbeat
  Collected got;
  korrender::RemoteRender job("127.0.0.1", server.Port(), settings, JobSpecOf(Small(4, 2048, 2048)), got.Handlers());
  std::this_thread::sleep_for(4500ms);
  EXPECT_FALSE(job.Ended());
  std::lock_guard lock(got.mutex);
  EXPECT_TRUE(got.failures.empty()) << got.failures.front();
  EXPECT_EQ(got.images, 0) << "a pass of this size takes longer than the test";
}

int ThreadCount() {
  int n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// A job waiting for its server holds no thread of the client: many jobs open at once cost the
// process no more threads than one does, beside the few the RPC library may add to its pools.
TEST(ServerThreadTest, OpenJobsHoldNoThreadEach) {
  constexpr int kJobs = 16;
  ServerProcess server(KORRENDER_PATH, {"--threads", "1", "--max-jobs", std::to_string(kJobs + 1)});
  ASSERT_GT(server.Port(), 0) << server.Output();
  std::vector<std::unique_ptr<Collected>> got;
  std::vector<std::unique_ptr<korrender::RemoteRender>> jobs;
  auto open = [&] {
    got.push_back(std::make_unique<Collected>());
    jobs.push_back(std::make_unique<korrender::RemoteRender>("127.0.0.1", server.Port(), Fast(),
                                                             JobSpecOf(Small(1000, 16, 16), true), got.back()->Handlers()));
    jobs.back()->RequestPasses(1, 0);
    return jobs.back()->WaitForPasses(1, 30s);
  };
  ASSERT_TRUE(open());
  const int withOne = ThreadCount();
  for (int j = 0; j < kJobs; ++j) ASSERT_TRUE(open()) << j;
  EXPECT_LT(ThreadCount() - withOne, kJobs) << "threads a job";
  jobs.clear();
  EXPECT_TRUE(WaitUntil([&] { return ActiveJobs(server.Port()) == 0; }));
}

TEST(ServerThreadTest, NoServerThereFailsQuickly) {
  // A port that was free a moment ago: nobody listens there.
  int port = 0;
  {
    ServerProcess server(KORRENDER_PATH, {"--threads", "1"});
    port = server.Port();
  }
  ASSERT_GT(port, 0);
  Collected got;
  const auto start = std::chrono::steady_clock::now();
  {
    korrender::RemoteRender job("127.0.0.1", port, Fast(), JobSpecOf(Small(2)), got.Handlers());
    ASSERT_TRUE(WaitUntil([&] { return job.Ended(); }, 10s));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  ASSERT_EQ(got.failures.size(), 1u);
  EXPECT_NE(got.failures[0].find("not reachable"), std::string::npos) << got.failures[0];
}

// A listening socket that never answers: the connection is made, the server never speaks.
class MuteListener {
 public:
  MuteListener() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd_, 4) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
  }
  ~MuteListener() {
    if (fd_ >= 0) close(fd_);
  }
  int Port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

// A server that goes silent ends the job at the client's own deadlines, told as a loss: the
// connection that never comes up at the connect time-out, a stopped server mid-render at the
// stall time-out (its connection still open).
TEST(ServerThreadTest, SilentServersEndTheJobAtTheClientsDeadlines) {
  MuteListener mute;
  ASSERT_GT(mute.Port(), 0);
  ServerProcess server(KORRENDER_PATH, {"--threads", "1"});
  ASSERT_GT(server.Port(), 0) << server.Output();
  struct Case {
    const char* name;
    int port;
    bool stopServer;
    const char* reason;
  } cases[] = {
      {"no answer to the connection", mute.Port(), false, "no answer within 300 ms"},
      {"server stopped mid-render", server.Port(), true, "the server did not answer in time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    korrender::ClientSettings settings = Fast();
    settings.connectTimeoutMs = 300;
    settings.stallTimeoutMs = 1500;  // a loaded machine may take that long to connect, never to render 64x64
    Collected got;
    korrender::RemoteRender job("127.0.0.1", c.port, settings, JobSpecOf(Small(100000, 64, 64)), got.Handlers());
    if (c.stopServer) {
      ASSERT_TRUE(WaitUntil([&] { return got.images > 0; }, 30s));
      server.Kill(SIGSTOP);
    }
    const auto silent = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitUntil([&] { return job.Ended(); }, 15s));
    if (c.stopServer) {
      EXPECT_GE(std::chrono::steady_clock::now() - silent, 1s) << "not before the stall time-out";
      server.Kill(SIGCONT);
    }
    EXPECT_EQ(job.HowEnded(), korrender::RemoteRender::Ending::Lost);
    std::lock_guard lock(got.mutex);
    ASSERT_EQ(got.failures.size(), 1u);
    EXPECT_EQ(got.failures[0], c.reason);
  }
  EXPECT_EQ(server.Stop(), 0) << server.Output();
}

TEST(ServerTest, BeyondLoopbackNeedsTlsAndToken) {
  const std::string dir = ::testing::TempDir() + "korrender_tls_" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/token") << "t\n";
  // Each of these must refuse before it listens anywhere.
  const std::vector<std::vector<std::string>> refused = {
      {"--listen", "0.0.0.0:0"},
      {"--listen", "0.0.0.0:0", "--token-file", dir + "/token"},
  };
  for (const auto& args : refused) {
    ServerProcess server(KORRENDER_PATH, args);
    EXPECT_EQ(server.Port(), 0);
    EXPECT_EQ(server.WaitExit(5000), 2);
    EXPECT_NE(server.Output().find("refusing to start"), std::string::npos) << server.Output();
  }
  std::filesystem::remove_all(dir);
}

TEST(ServerThreadTest, TlsWithTokenServesOnLoopback) {
  const std::string dir = ::testing::TempDir() + "korrender_tls2_" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost "
                           "-addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout " + dir + "/key.pem -out " +
                           dir + "/cert.pem >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "no openssl to make a test certificate";
  std::ofstream(dir + "/token") << "tls-token\n";
  ServerProcess server(KORRENDER_PATH, {"--threads", "2", "--tls-cert", dir + "/cert.pem", "--tls-key", dir + "/key.pem",
                        "--token-file", dir + "/token"});
  ASSERT_GT(server.Port(), 0) << server.Output();
  korrender::ClientSettings settings = Fast();
  settings.caFile = dir + "/cert.pem";
  settings.tokenFile = dir + "/token";
  Collected got;
  {
    korrender::RemoteRender job("127.0.0.1", server.Port(), settings, JobSpecOf(Small(2)), got.Handlers());
    ASSERT_TRUE(WaitUntil([&] { return job.Ended(); }, 20s));
  }
  EXPECT_TRUE(got.failures.empty()) << (got.failures.empty() ? "" : got.failures[0]);
  EXPECT_TRUE(got.finished);
  // Without the CA the client does not trust the server.
  Collected untrusted;
  {
    korrender::RemoteRender job("127.0.0.1", server.Port(), Fast(), JobSpecOf(Small(2)), untrusted.Handlers());
    ASSERT_TRUE(WaitUntil([&] { return job.Ended(); }, 20s));
  }
  EXPECT_EQ(untrusted.failures.size(), 1u);
  std::filesystem::remove_all(dir);
}

class MpiServerThreadTest : public ::testing::TestWithParam<int> {};

TEST_P(MpiServerThreadTest, RanksGiveTheLocalImage) {
  if (!korrender::MpiAvailable()) GTEST_SKIP() << "no mpirun";
  const int ranks = GetParam();
  // Small bands so that every rank has rows of a small picture.
  ServerProcess server(KORRENDER_PATH, {"--threads", "1", "--band-rows", "4"}, ranks);
  ASSERT_GT(server.Port(), 0) << server.Output();
  RenderToEnd(server.Port(), "distributed, " + std::to_string(ranks) + " ranks x 1 thread");
  // Every rank takes a change of view in place; rank 0 alone renders the previews.
  ChangeViewsOnRequest(server.Port());
  ChangeViewTimedWithPreviews(server.Port());
  // And on request, as scripts ask, two jobs of different sizes at once.
  Collected got, other;
  const auto settings = Small(5);
  const auto otherSettings = Small(5, 40, 24);
  korrender::RemoteRender job("127.0.0.1", server.Port(), Fast(), JobSpecOf(settings, true), got.Handlers());
  korrender::RemoteRender second("127.0.0.1", server.Port(), Fast(), JobSpecOf(otherSettings, true), other.Handlers());
  job.RequestPasses(3, 0);
  second.RequestPasses(4, 0);
  ASSERT_TRUE(job.WaitForPasses(3, 30s));
  ASSERT_TRUE(second.WaitForPasses(4, 30s));
  {
    std::lock_guard lock(got.mutex);
    ExpectSameImage(got.last, LocalRender(render::BuiltInScene(), settings, 3));
  }
  {
    std::lock_guard lock(other.mutex);
    ExpectSameImage(other.last, LocalRender(render::BuiltInScene(), otherSettings, 4));
  }
  // A stop with a job still open ends every rank cleanly.
  EXPECT_EQ(server.Stop(), 0) << server.Output();
}

INSTANTIATE_TEST_SUITE_P(Ranks, MpiServerThreadTest, ::testing::Values(2, 3));

}  // namespace
