// The path tracer: reproducible images whatever the threads or the split of rows, convergence
// toward a reference, PNG output, and the settings it refuses.
#include "render/Renderer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

render::RenderSettings Small(int threads) {
  render::RenderSettings s;
  s.width = 40;
  s.height = 24;
  s.threads = threads;
  s.targetSamples = 16;
  return s;
}

std::unique_ptr<render::Engine> Make(const render::Scene& scene, const render::RenderSettings& s) {
  std::string error;
  auto engine = render::Engine::Create(scene, s, error);
  EXPECT_NE(engine, nullptr) << error;
  return engine;
}

render::Image Render(render::Engine& engine, int passes) {
  render::Image image = engine.NewImage();
  for (int i = 0; i < passes; ++i) engine.RenderPass(image);
  return image;
}

std::string TempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() /
          (name + "." + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "." +
           std::to_string(static_cast<long>(::getpid())) + ".png"))
      .string();
}

std::vector<char> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(EngineThreads, SameSettingsTwiceGiveIdenticalPngBytes) {
  const render::Scene scene = render::BuiltInScene();
  std::vector<std::vector<char>> files;
  for (int run = 0; run < 2; ++run) {
    auto engine = Make(scene, Small(3));
    render::Image image = Render(*engine, 6);
    std::string path = TempPath("same" + std::to_string(run)), error;
    ASSERT_TRUE(render::WritePng(path, image, error)) << error;
    files.push_back(Bytes(path));
    std::remove(path.c_str());
  }
  ASSERT_FALSE(files[0].empty());
  EXPECT_EQ(files[0], files[1]);
}

// With Embree's portable kernels and with its fastest ones alike.
TEST(EngineThreads, OneAndFourThreadsGiveTheSameSums) {
  const render::Scene scene = render::BuiltInScene();
  for (bool portable : {true, false}) {
    render::RenderSettings s1 = Small(1), s4 = Small(4);
    s1.sameBitsEverywhere = s4.sameBitsEverywhere = portable;
    auto one = Make(scene, s1);
    auto four = Make(scene, s4);
    EXPECT_EQ(one->Describe(), "CPU, 1 thread");
    EXPECT_EQ(four->Describe(), "CPU, 4 threads");
    render::Image a = Render(*one, 3), b = Render(*four, 3);
    EXPECT_EQ(a.passes, 3);
    EXPECT_EQ(a.sum, b.sum) << "portable " << portable;  // bit for bit
  }
}

// The bits of a small render, fixed: scripts promise the same PNG on every machine, so a
// machine (processor, instruction set, library build) that computes other bits fails here first.
// An intended change to the tracer changes the figure; update it then, knowingly.
TEST(EngineThreads, SmallRenderHasTheKnownBitsOnEveryMachine) {
  render::RenderSettings s = Small(3);
  s.width = 16;
  s.height = 9;
  auto engine = Make(render::BuiltInScene(), s);
  render::Image image = Render(*engine, 2);
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a over the sums' bits
  for (float v : image.sum) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int k = 0; k < 4; ++k) hash = (hash ^ ((bits >> (8 * k)) & 0xFF)) * 1099511628211ull;
  }
  EXPECT_EQ(hash, 0xbb5dc36b25b7a7e0ull) << std::hex << "0x" << hash;
}

// Each "rank" renders its own rows into an image of its own; their sum is the whole pass.
TEST(EngineThreads, RowSharesSumToTheWholePassBitForBit) {
  const render::Scene scene = render::BuiltInScene();
  render::RenderSettings s = Small(2);
  s.height = 23;  // shares of unequal size, not multiples of a tile
  auto engine = Make(scene, s);
  const int passes = 2;
  const render::Image whole = Render(*engine, passes);
  for (int ranks : {1, 2, 3}) {
    render::Image total = engine->NewImage();
    for (int r = 0; r < ranks; ++r) {
      render::Image share = engine->NewImage();
      const int begin = s.height * r / ranks, end = s.height * (r + 1) / ranks;
      for (int p = 0; p < passes; ++p) engine->RenderRows(share, p, begin, end);
      for (std::size_t i = 0; i < share.sum.size(); ++i) total.sum[i] += share.sum[i];
    }
    EXPECT_EQ(total.sum, whole.sum) << ranks << " shares";
  }
}

// Rows outside a share stay untouched; an empty or reversed range does nothing.
TEST(EngineThreads, RenderRowsTouchesOnlyItsRows) {
  auto engine = Make(render::BuiltInScene(), Small(2));
  render::Image image = engine->NewImage();
  engine->RenderRows(image, 0, 5, 9);
  engine->RenderRows(image, 0, 12, 12);
  engine->RenderRows(image, 0, 20, 3);
  engine->RenderRows(image, 0, -4, 0);
  const std::size_t row = 3 * static_cast<std::size_t>(image.width);
  for (int y = 0; y < image.height; ++y) {
    bool any = false;
    for (std::size_t i = y * row; i < (y + 1) * row; ++i) any = any || image.sum[i] != 0.0f;
    EXPECT_EQ(any, y >= 5 && y < 9) << "row " << y;
  }
  EXPECT_EQ(image.passes, 0);
}

// Independent passes: the reference uses pass numbers the short renders never use.
TEST(EngineConvergence, MorePassesComeCloserToAConvergedReference) {
  render::RenderSettings s = Small(0);
  s.width = 20;
  s.height = 12;
  s.maxBounces = 4;
  auto engine = Make(render::BuiltInScene(), s);
  render::Image reference = engine->NewImage();
  const int first = 1000, count = 512;
  for (int p = first; p < first + count; ++p) engine->RenderRows(reference, p, 0, s.height);
  reference.passes = count;

  render::Image image = engine->NewImage();
  std::vector<double> rms;
  for (int target : {4, 64}) {
    while (image.passes < target) engine->RenderPass(image);
    rms.push_back(render::RmsDifference(image, reference));
  }
  // Noise falls as 1/sqrt(passes): 16 times the passes, about a quarter of the error.
  EXPECT_LT(rms[1], rms[0] * 0.5) << rms[0] << " -> " << rms[1];
  EXPECT_GT(rms[1], 0.0);
}

TEST(EngineRender, PngReadsBackWithItsSizeAndShowsTheScene) {
  render::RenderSettings s = Small(2);
  s.width = 64;
  s.height = 36;
  auto engine = Make(render::BuiltInScene(), s);
  render::Image image = Render(*engine, 8);
  std::string path = TempPath("scene"), error;
  ASSERT_TRUE(render::WritePng(path, image, error)) << error;
  int w = 0, h = 0;
  auto rgb = render::ReadPngRgb8(path, w, h, error);
  std::remove(path.c_str());
  ASSERT_TRUE(rgb.has_value()) << error;
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 36);
  EXPECT_EQ(*rgb, render::ToRgb8(image));
  // A scene, not a flat picture: many colours, red on the left wall, green on the right.
  std::set<int> colours;
  for (std::size_t i = 0; i + 2 < rgb->size(); i += 3)
    colours.insert((*rgb)[i] << 16 | (*rgb)[i + 1] << 8 | (*rgb)[i + 2]);
  EXPECT_GT(colours.size(), 300u);
  auto at = [&](int x, int y, int c) { return (*rgb)[3 * (static_cast<std::size_t>(y) * 64 + x) + c]; };
  EXPECT_GT(at(3, 18, 0), at(3, 18, 1));
  EXPECT_GT(at(60, 18, 1), at(60, 18, 0));
}

// A stop from another thread ends the render between whole passes as far as the image can
// tell: it holds exactly the passes counted, never a part of one.
TEST(EngineThreads, StopLeavesOnlyWholePasses) {
  render::RenderSettings s = Small(2);
  s.width = 96;
  s.height = 54;
  const render::Scene scene = render::BuiltInScene();
  auto engine = Make(scene, s);
  render::Image image = engine->NewImage();
  std::atomic<int> started{0};
  std::thread renderer([&] {
    while (!engine->Stopped()) {
      started.fetch_add(1);
      engine->RenderPass(image);
    }
  });
  while (started.load() < 3) std::this_thread::yield();
  engine->Stop();
  renderer.join();
  EXPECT_TRUE(engine->Stopped());
  const int passes = image.passes;
  EXPECT_GE(passes, 2);

  auto fresh = Make(scene, s);
  EXPECT_EQ(image.sum, Render(*fresh, passes).sum) << passes << " passes";

  // Stopped: passes add nothing; resumed: they go on as if never stopped.
  const std::vector<float> before = image.sum;
  engine->RenderPass(image);
  engine->RenderRows(image, passes, 0, s.height);
  EXPECT_EQ(image.passes, passes);
  EXPECT_EQ(image.sum, before);
  engine->Resume();
  engine->RenderPass(image);
  render::Image again = fresh->NewImage();
  for (int p = 0; p <= passes; ++p) fresh->RenderPass(again);
  EXPECT_EQ(image.sum, again.sum);
  EXPECT_EQ(image.passes, passes + 1);
}

// The normal display, asked for while another thread renders passes (it then runs on the
// asking thread rather than waiting for the pass), is the same picture.
TEST(EngineThreads, PreviewDuringPassesIsTheSame) {
  render::RenderSettings s = Small(2);
  s.width = 160;
  s.height = 90;
  auto engine = Make(render::BuiltInScene(), s);
  const std::vector<std::uint8_t> idle = engine->Preview();
  render::Image image = engine->NewImage();
  std::atomic<bool> stop{false};
  std::thread renderer([&] {
    do engine->RenderPass(image);
    while (!stop.load());
  });
  for (int i = 0; i < 5; ++i) EXPECT_EQ(engine->Preview(), idle);
  stop = true;
  renderer.join();
  EXPECT_GT(image.passes, 0);
}

TEST(EngineRender, PreviewShowsTheSceneWithoutTracing) {
  auto engine = Make(render::BuiltInScene(), Small(2));
  std::vector<std::uint8_t> preview = engine->Preview();
  ASSERT_EQ(preview.size(), 40u * 24u * 3u);
  std::set<int> colours(preview.begin(), preview.end());
  EXPECT_GT(colours.size(), 20u);
  EXPECT_EQ(engine->Preview(), preview);
}

TEST(EngineRender, SceneWithoutLightsIsLitByTheSky) {
  render::Scene scene;
  scene.materials.push_back({});
  render::Mesh floor;
  floor.positions = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}};
  floor.indices = {0, 1, 2, 0, 2, 3};
  scene.meshes.push_back(floor);
  scene.camera = {{0, 1, 2}, {0, 0, 0}, {0, 1, 0}, 60};
  auto engine = Make(scene, Small(2));
  render::Image image = Render(*engine, 2);
  std::vector<std::uint8_t> rgb = render::ToRgb8(image);
  // The floor fills the bottom middle of the picture and is lit.
  const std::size_t centre = 3 * (20 * 40 + 20);
  EXPECT_GT(rgb[centre], 40);
}

TEST(EngineRender, EmptyImageIsBlackAndMismatchedImagesAreRefused) {
  auto engine = Make(render::BuiltInScene(), Small(1));
  render::Image empty = engine->NewImage();
  EXPECT_EQ(render::ToRgb8(empty), std::vector<std::uint8_t>(40 * 24 * 3, 0));
  render::Image wrong;
  wrong.width = 8;
  wrong.height = 8;
  wrong.sum.assign(8 * 8 * 3, 0.0f);
  EXPECT_THROW(engine->RenderPass(wrong), std::invalid_argument);
  EXPECT_EQ(render::RmsDifference(empty, wrong), std::numeric_limits<double>::infinity());
}

TEST(EngineRender, CreateRefusesUnsoundSettings) {
  struct Case {
    const char* what;
    void (*spoil)(render::RenderSettings&);
  };
  const Case cases[] = {
      {"zero width", [](render::RenderSettings& s) { s.width = 0; }},
      {"negative height", [](render::RenderSettings& s) { s.height = -3; }},
      {"huge side", [](render::RenderSettings& s) { s.width = 1 << 20; }},
      {"no target", [](render::RenderSettings& s) { s.targetSamples = 0; }},
      {"negative threads", [](render::RenderSettings& s) { s.threads = -1; }},
      {"negative bounces", [](render::RenderSettings& s) { s.maxBounces = -1; }},
  };
  const render::Scene scene = render::BuiltInScene();
  for (const Case& c : cases) {
    render::RenderSettings s = Small(1);
    c.spoil(s);
    std::string error;
    EXPECT_EQ(render::Engine::Create(scene, s, error), nullptr) << c.what;
    EXPECT_NE(error.find("settings"), std::string::npos) << c.what << ": " << error;
  }
}

TEST(EngineRender, WritePngReportsWhatFails) {
  std::string error;
  EXPECT_FALSE(render::WritePngRgb8("/nonexistent-dir/x.png", 2, 2, std::vector<std::uint8_t>(12), error));
  EXPECT_NE(error.find("/nonexistent-dir/x.png"), std::string::npos) << error;
  EXPECT_FALSE(render::WritePngRgb8(TempPath("short"), 2, 2, std::vector<std::uint8_t>(11), error));
  int w = 0, h = 0;
  EXPECT_FALSE(render::ReadPngRgb8("/nonexistent-dir/x.png", w, h, error).has_value());
}

}  // namespace

namespace {

TEST(EngineRender, ProgressStatesRateRemainingAndFraction) {
  struct Case {
    int passes, target;
    double elapsed, perSample, remaining, fraction;
  };
  const Case cases[] = {
      {0, 256, 0.5, 0, 0, 0},         // nothing done: no rate to go on
      {4, 16, 2.0, 0.5, 6.0, 0.25},   // a quarter there
      {16, 16, 8.0, 0.5, 0, 1.0},     // done
      {20, 16, 10.0, 0.5, 0, 1.0},    // past the target
      {3, 0, 1.0, 0, 0, 0},           // no target
      {2, 8, -1.0, 0, 0, 0.25},       // a clock that went backwards counts as no time
  };
  for (const Case& c : cases) {
    render::Progress p = render::MeasureProgress(c.passes, c.target, c.elapsed);
    SCOPED_TRACE(testing::Message() << c.passes << "/" << c.target);
    EXPECT_DOUBLE_EQ(p.secondsPerSample, c.perSample);
    EXPECT_DOUBLE_EQ(p.remainingSeconds, c.remaining);
    EXPECT_DOUBLE_EQ(p.fraction, c.fraction);
    EXPECT_GE(p.elapsedSeconds, 0);
  }
}

}  // namespace
