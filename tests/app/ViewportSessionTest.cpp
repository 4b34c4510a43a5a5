// Each window's view in a whole session: camera, resize and open lines good and bad, the dump's
// camera and resolution, the restart's bytes and records, the newest-view hand-off to the
// render thread on real time, and the normal display drawn off the interactive thread there.
#include "DialogState.h"
#include "RenderFixture.h"
#include "ScriptSessionFixture.h"
#include "StateDump.h"

#include "koremu/Changes.h"
#include "koremu/Loop.h"
#include "koremu/Rendering.h"
#include "koremu/Viewport.h"
#include "render/Renderer.h"

#ifdef KORRENDER_PATH
#include "RemoteRendering.h"
#include "ServerProcess.h"
#include "koremu/RenderBackend.h"
#endif

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// Drives whole korhost script sessions and checks the dump, the log and the saved bytes, the bytes
// against a picture computed apart by a render::Engine built from the window's present camera and
// size. The first tests run on emulated time, where `advance 100` yields one pass, so their counts
// are exact. The later ones switch real time on and poll with deadlines, because another thread
// draws there. The Fresh helpers read the window through DescribeCamera, so call them while it is
// still loaded and before its view changes again. Table tests rebuild the fixture by hand between
// cases.
class ViewportSessionTest : public vrttc_test::ScriptSessionTest {
 protected:
  void SetUp() override {
    ScriptSessionTest::SetUp();
    // A fatal failure in SetUp keeps gtest from running the test body, so the tests can count on a
    // renderer. Tests that need other options call RenderingOn or EnableRendering again with their
    // own.
    ASSERT_TRUE(vrttc_test::RenderingOn(vrttc_test::TinyRender(64, 2)));
    // The process id and the test name keep tests run in parallel processes out of one another's
    // folder. A table test that calls SetUp again gets the same path, emptied by the TearDown
    // before it.
    folder = fs::temp_directory_path() / ("viewport-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder);
    // Script lines name files relative to this folder, which is how `save A restart.png` ends up
    // at folder / "restart.png".
    runner.SetFileFolder(folder.string());
  }
  void TearDown() override {
    // The session is unloaded before the folder it works in goes. The error_code overload of
    // remove_all does not throw, so a folder that cannot be removed does not fail the test.
    ScriptSessionTest::TearDown();
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  // The error of one bad line, "" when it ran.
  std::string LineError(const std::string& line) {
    std::string error;
    return runner.RunLine(line, error) ? std::string() : error;
  }
  // Takes a new dump on each call, so a result is a snapshot that later lines do not alter. An
  // unknown window gives JSON null, and indexing that temporary, as in WindowDump("A")["render"],
  // gives null again.
  static ordered_json WindowDump(const std::string& name) {
    const ordered_json state = korhost::DumpState();
    for (const ordered_json& w : state["windows"])
      if (w["name"] == name) return w;
    return nullptr;
  }
  // Lines of dialog 1's log holding `text`.
  static int LogLines(const std::string& text) {
    korhost::DialogState d;
    EXPECT_TRUE(korhost::ReadDialog(1, d));
    int count = 0;
    // A dialog without editor text counts as an empty log and gives 0. A line counts once however
    // often it holds the text.
    for (const std::string& line : d.editor.value_or(std::vector<std::string>{}))
      count += line.find(text) != std::string::npos;
    return count;
  }
  static std::string FileBytes(const fs::path& path) {
    // Binary mode leaves the PNG's bytes untouched. A file that cannot be opened reads as an empty
    // string, so a missing picture shows up as a byte mismatch.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path folder;
};

// N has no viewer and serves the lines that must be refused for that reason. A is made last, and
// the tests read the render from it. The log dialog is selected before the toggle starts the
// render, so LogLines can count the records written at its start.
constexpr const char* kRayTracingInA =
    "load\nlayout L\nwindow N noviewer\nwindow A\nworkshop\nselect NuvelarRenderingLog\nselect LocalNuvelarToggle\n";

// A fresh engine on one thread with the window's camera and size now, or null (a failure).
std::unique_ptr<render::Engine> FreshEngine(const std::string& window,
                                            int targetSamples = render::RenderSettings{}.targetSamples) {
  koremu::WindowCamera view;
  EXPECT_TRUE(koremu::DescribeCamera(window, view));
  // The scene is the built-in one whatever the session has opened, so a comparison holds only for
  // sessions that ran no successful `open`. Just the camera is taken from the window.
  render::Scene scene = render::BuiltInScene();
  scene.camera = view.camera;
  render::RenderSettings settings;
  // The size comes from the window as well: after `resize A 40 20` the fresh engine renders 40 by
  // 20.
  settings.width = view.width;
  settings.height = view.height;
  settings.targetSamples = targetSamples;
  settings.threads = 1;
  std::string error;
  auto engine = render::Engine::Create(scene, settings, error);
  EXPECT_NE(engine, nullptr) << error;
  return engine;
}

// The PNG of `passes` passes of a fresh engine with the window's camera and size now.
std::string FreshRenderPng(const std::string& window, int passes, const fs::path& path) {
  // The pass count doubles as the engine's target, so three passes come from an engine whose
  // targetSamples is 3.
  auto engine = FreshEngine(window, passes);
  if (!engine) return {};
  render::Image image = engine->NewImage();
  // The passes accumulate in one image, so it must be the same object from the first pass to the
  // last.
  for (int i = 0; i < passes; ++i) engine->RenderPass(image);
  std::string error;
  EXPECT_TRUE(render::WritePng(path.string(), image, error)) << error;
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bytes of the normal display of a fresh engine with the window's camera and size now.
std::vector<std::uint8_t> FreshNormalDisplay(const std::string& window) {
  auto engine = FreshEngine(window);
  // A failed engine gives no bytes; FreshEngine has by then already reported the failure.
  return engine ? engine->Preview() : std::vector<std::uint8_t>{};
}

TEST_F(ViewportSessionTest, PassesAfterARestartGiveTheBytesOfAFreshRenderWhateverCameBefore) {
  struct Case {
    const char* what;
    const char* before;  // lines after ray tracing went on, ending in changes of view
  };
  // Each `before` ends in a change of view, and the test then advances 300. In the first case the
  // 350 before the orbit hold three finished passes and part of a fourth; if they carried over,
  // the dump would show six passes instead of three.
  for (const Case& c : {
           Case{"a camera change mid-render", "advance 350\ncamera A orbit 40 -15\n"},
           Case{"changes between passes and a resize", "advance 250\ncamera A zoom 1.5\nadvance 50\n"
                                                       "resize A 40 20\ncamera A pan 0.1 -0.05\n"},
           Case{"a change after the target", "advance 7000\ncamera A view top\n"},
           Case{"a change back to the start", "advance 300\ncamera A orbit 20 0\nadvance 100\n"
                                              "camera A view perspective\n"},
       }) {
    SCOPED_TRACE(c.what);
    Lines(std::string(kRayTracingInA) + c.before + "advance 300\nsave A restart.png\n");
    const ordered_json render = WindowDump("A")["render"];
    EXPECT_EQ(render["passes"], 3);
    EXPECT_EQ(render["shows"], "render");
    // The comparison must come before `unload`, because FreshRenderPng asks the live window for
    // its camera and size.
    EXPECT_EQ(FileBytes(folder / "restart.png"), FreshRenderPng("A", 3, folder / "fresh.png"));
    EXPECT_EQ(LogLines("Rendering stopped"), 0);
    Lines("unload\n");
    // Ends this case's host and starts another inside the same test, so no log line, camera or
    // saved file reaches the next case. The SetUp after the last case leaves a fixture for gtest's
    // own TearDown to undo. The runner object itself lives on through the cases.
    TearDown();
    SetUp();
  }
}

TEST_F(ViewportSessionTest, LinesGoodAndBad) {
  Lines(std::string(kRayTracingInA) + "advance 100\n");
  struct Case {
    const char* line;
    const char* error;       // a part of the message; "" when the line is good
    const char* view;        // the view it leaves (good lines)
    const char* projection;
  };
  // The cases share one session and build on one another, so their order matters: `orbit` after
  // `view front` gives a custom view that is still orthographic, while `pan` after `view
  // perspective` stays perspective. `resize A 7680 4320` has both sides within their limits, but
  // 33177600 pixels exceed 8294400.
  for (const Case& c : {
           Case{"camera A view top", "", "top", "orthographic"},
           Case{"camera A projection perspective", "", "custom", "perspective"},
           Case{"camera A view front", "", "front", "orthographic"},
           Case{"camera A orbit 30 10", "", "custom", "orthographic"},
           Case{"camera A view perspective", "", "perspective", "perspective"},
           Case{"camera A pan 0.25 -0.5", "", "custom", "perspective"},
           Case{"camera A zoom 2", "", "custom", "perspective"},
           Case{"camera A fit", "", "custom", "perspective"},
           Case{"camera A set 0 1 4 0 1 0", "", "custom", "perspective"},
           Case{"camera A set 0 1 4 0 1 0 60", "", "custom", "perspective"},
           Case{"resize A 64 36", "", "custom", "perspective"},
           Case{"camera A view custom", "unknown view 'custom'", "", ""},
           Case{"camera A view sideways", "unknown view 'sideways'", "", ""},
           Case{"camera A projection fisheye", "unknown projection 'fisheye'", "", ""},
           Case{"camera A orbit 30", "expected: camera WINDOW orbit DEG_AROUND DEG_UP", "", ""},
           Case{"camera A orbit 30 up", "malformed angle 'up'", "", ""},
           Case{"camera A orbit nan 0", "malformed angle 'nan'", "", ""},
           Case{"camera A pan 1e999 0", "malformed offset '1e999'", "", ""},
           Case{"camera A zoom 0", "the factor must be more than 0", "", ""},
           Case{"camera A zoom -2", "the factor must be more than 0", "", ""},
           Case{"camera A fit now", "expected: camera WINDOW fit", "", ""},
           Case{"camera A set 1 1 1 1 1 1", "camera set:", "", ""},
           Case{"camera A set 0 1 4 0 1 0 180", "camera set:", "", ""},
           Case{"camera A set 0 1 4 0 1", "expected: camera WINDOW set", "", ""},
           Case{"camera A spin 1", "unknown action 'spin'", "", ""},
           Case{"camera B fit", "unknown window 'B'", "", ""},
           Case{"camera N fit", "window 'N' has no viewer", "", ""},
           Case{"resize A 0 10", "malformed width '0'", "", ""},
           Case{"resize A 7681 10", "malformed width '7681'", "", ""},
           Case{"resize A 10 4321", "malformed height '4321'", "", ""},
           Case{"resize A 7680 4320", "more than 8294400 pixels", "", ""},
           Case{"resize A 1.5 10", "malformed width '1.5'", "", ""},
           Case{"resize N 10 10", "window 'N' has no viewer", "", ""},
           Case{"open room.txt", "is not a scene file", "", ""},
           Case{"open /etc/room.obj", "", "", ""},
           Case{"open ../room.obj", "", "", ""},
           Case{"open missing.obj", "is not a regular file", "", ""},
           Case{"open folder.obj", "is not a regular file", "", ""},
           Case{"open broken.obj", "open:", "", ""},
       }) {
    // The whole window entry is kept, render included, so a refused line that restarted the render
    // or moved the camera would show as a difference.
    const ordered_json before = WindowDump("A");
    const std::string error = LineError(c.line);
    // With neither a message nor a view in the table, the line must fail but its wording is left
    // open. This test has to come before the next one, which would take the empty message for a
    // good line.
    if (*c.error == '\0' && *c.view == '\0') {  // refused by the folder rule, in its own words
      EXPECT_NE(error, "") << c.line;
    } else if (*c.error == '\0') {
      EXPECT_EQ(error, "") << c.line;
      const ordered_json camera = WindowDump("A")["camera"];
      EXPECT_EQ(camera["view"], c.view) << c.line;
      EXPECT_EQ(camera["projection"], c.projection) << c.line;
      // Good lines leave here, since they are meant to change the dump compared below. The file
      // making at the end of the loop is therefore reached after refused lines only.
      continue;
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << c.line << " -> " << error;
    }
    EXPECT_EQ(WindowDump("A"), before) << c.line << ": a bad line changed nothing";
    // Prepares files for later cases: folder.obj must exist as a directory before `open
    // folder.obj`, and broken.obj, with its nan coordinate, before `open broken.obj`. Moving or
    // renaming the two trigger lines would leave those cases with a missing file.
    if (c.line == std::string("camera A view sideways")) fs::create_directory(folder / "folder.obj");
    if (c.line == std::string("open folder.obj")) std::ofstream(folder / "broken.obj") << "v 0 0 nan\n";
  }
  // The one good resize set 64x36; the refused ones after it must have left that size alone.
  EXPECT_EQ(WindowDump("A")["render"]["resolution"], "64x36");
}

TEST_F(ViewportSessionTest, TheDumpGivesEachWindowsCameraAtItsEndAndTheResolutionInItsRender) {
  // No `advance` follows the resize, so the dump has to give 48x20 at once, without waiting for
  // the size to settle.
  Lines(std::string(kRayTracingInA) + "advance 100\ncamera A view top\nresize A 48 20\n");
  const ordered_json a = WindowDump("A");
  std::vector<std::string> keys;
  for (const auto& [key, value] : a.items()) keys.push_back(key);
  // ordered_json keeps insertion order, so this pins the order of the keys as well as their names;
  // a new key has to be added here in its place.
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "layout", "current", "viewer", "raytracing", "render", "camera"}));
  std::vector<std::string> renderKeys;
  for (const auto& [key, value] : a["render"].items()) renderKeys.push_back(key);
  EXPECT_EQ(renderKeys.back(), "resolution");
  EXPECT_EQ(a["render"]["resolution"], "48x20");
  std::vector<std::string> cameraKeys;
  for (const auto& [key, value] : a["camera"].items()) cameraKeys.push_back(key);
  EXPECT_EQ(cameraKeys, (std::vector<std::string>{"view", "projection", "eye", "target", "up", "height", "near"}));
  // A view from above looks along the vertical axis, so up cannot be that axis too and is -z
  // instead.
  EXPECT_EQ(a["camera"]["up"], ordered_json::parse("[0.0, 0.0, -1.0]"));
  EXPECT_GT(a["camera"]["near"].get<double>(), 0.0) << "the top view of the room starts below its ceiling";
  EXPECT_EQ(WindowDump("N")["camera"], nullptr);
  Lines("camera A view perspective\n");
  const ordered_json perspective = WindowDump("A")["camera"];
  EXPECT_EQ(perspective["fov"], render::BuiltInScene().camera.fovYDegrees);
  // The two projections give different keys: `height` belongs to the orthographic camera and `fov`
  // to the perspective one.
  EXPECT_FALSE(perspective.contains("height"));
}

TEST_F(ViewportSessionTest, ASettledResizeWritesOneResolutionRecordAndNoChangeSaysStopped) {
  struct Case {
    const char* what;
    const char* lines;
    int resolutionRecords;  // after the render's own at its start
  };
  // A size settles once the view has stayed unchanged for a time that these cases place above 250
  // and at most 400. In the first row of resizes 550 pass after the first one but 250 after the
  // last, so nothing is written; with 400 after the last, one record appears, not three. A zoom
  // restarts the wait too: 200 before it and 200 after it are not enough.
  for (const Case& c : {
           Case{"a camera change", "camera A orbit 10 0\nadvance 500\n", 0},
           Case{"a resize not yet settled", "resize A 40 20\nadvance 200\n", 0},
           Case{"a resize settled", "resize A 40 20\nadvance 400\n", 1},
           Case{"resizes in a row, then settled", "resize A 40 20\nadvance 150\nresize A 48 20\nadvance 150\n"
                                                  "resize A 56 20\nadvance 250\n", 0},
           Case{"resizes in a row, settled later", "resize A 40 20\nadvance 150\nresize A 48 20\nadvance 150\n"
                                                   "resize A 56 20\nadvance 400\n", 1},
           Case{"a camera change keeps a resize from settling", "resize A 40 20\nadvance 200\n"
                                                              "camera A zoom 2\nadvance 200\n", 0},
           Case{"a resize back before it settled", "resize A 40 20\nadvance 100\nresize A 32 18\nadvance 600\n", 0},
           Case{"a resize after the target, settled", "advance 6500\nresize A 40 20\nadvance 100\n"
                                                      "camera A zoom 1.1\nadvance 1000\n", 1},
       }) {
    SCOPED_TRACE(c.what);
    Lines(std::string(kRayTracingInA) + "advance 300\n" + c.lines);
    // The 1 is the record written when the render starts, before any change of view.
    EXPECT_EQ(LogLines("Config: resolution:"), 1 + c.resolutionRecords);
    EXPECT_EQ(LogLines("Rendering stopped"), 0);
    EXPECT_EQ(LogLines("Config: renderer:"), 1) << "a restart is no new render";
    Lines("unload\n");
    TearDown();
    SetUp();
  }
}

TEST_F(ViewportSessionTest, OpenGivesEveryWindowTheNewScenesCamera) {
  // The temporary stream closes at the end of this statement, so the file is complete before
  // `open` reads it. The upper-case extension checks that it is accepted as well as .obj.
  std::ofstream(folder / "tri.OBJ") << "v -1 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
  // Just A is moved to the top view and resized, so B shows that `open` also reaches a window
  // nobody touched. The 200 before the `open` would make five passes if the render did not
  // restart; three are expected.
  Lines("load\nlayout L\nwindow B\nwindow A\nworkshop\nselect LocalNuvelarToggle\nadvance 200\n"
        "camera A view top\nresize A 40 20\nopen tri.OBJ\nadvance 300\n");
  for (const char* window : {"A", "B"}) {
    const ordered_json w = WindowDump(window);
    EXPECT_EQ(w["camera"]["view"], "perspective") << window;
    koremu::WindowCamera view;
    ASSERT_TRUE(koremu::DescribeCamera(window, view));
    // The triangle's y runs from 0 to 1, so a camera framed on it looks at 0.5.
    EXPECT_NEAR(view.camera.target.y, 0.5f, 1e-6f) << window << ": framed on the triangle";
  }
  EXPECT_EQ(WindowDump("A")["render"]["resolution"], "40x20") << "a window keeps its size";
  EXPECT_EQ(WindowDump("A")["render"]["passes"], 3);
}

// The render thread takes the newest view while the interactive thread changes it as fast as
// it can (ThreadSanitizer watches the hand-off), then settles on the last one.
TEST_F(ViewportSessionTest, OnRealTimeTheRenderFollowsTheNewestViewOfADrag) {
  koremu::SetRealTime(true);
  runner.SetRealTime(true);
  Lines(kRayTracingInA);
  for (int i = 0; i < 200; ++i) {
    std::string error;
    ASSERT_TRUE(koremu::OrbitWindow("A", 1.5, 0.2, error)) << error;
    // Resizes at i = 0, 50, 100 and 150, to widths 32, 37, 42 and 47. The last one gives the 47x18
    // expected in the log at the end.
    if (i % 50 == 0) {
      ASSERT_TRUE(koremu::ResizeWindow("A", 32 + i / 10, 18, error)) << error;
    }
    koremu::Picture picture;
    ASSERT_TRUE(koremu::WindowPicture("A", picture, error)) << error;
    // Width, height and bytes must belong to one picture even while the size changes; a hand-off
    // that mixed two sizes would break this product.
    EXPECT_EQ(picture.rgb.size(), static_cast<std::size_t>(picture.width) * picture.height * 3);
    // Gives the loop a turn without waiting, and the short sleep after it leaves the render thread
    // room to take some of the views.
    koremu::RunFor(0);
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  koremu::RenderView render;
  // The deadline turns a render that never catches up into failed expectations instead of a
  // hanging test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  do {
    koremu::RunFor(10);
    ASSERT_TRUE(koremu::DescribeRender("A", render));
  } while ((render.passes < 2 || render.shownViewChanges != render.viewChanges) &&
           std::chrono::steady_clock::now() < deadline);
  // Equal counts mean that the picture shown was made for the latest change of view, not for one
  // overtaken on the way.
  EXPECT_EQ(render.shownViewChanges, render.viewChanges);
  EXPECT_GE(render.passes, 2);
  koremu::RunFor(500);  // the last change settles
  EXPECT_EQ(LogLines("Rendering stopped"), 0);
  EXPECT_EQ(LogLines("Config: resolution: 47x18"), 1);
}

// On real time a restart shows coarse previews first, scaled up to the window's size and
// counting no pass; the passes after them give the bytes of a fresh render all the same.
TEST_F(ViewportSessionTest, OnRealTimePreviewsComeFirstAndNeverEnterTheImage) {
  // Replaces the small render from SetUp with a larger one, so that the preview stage lasts long
  // enough to be seen by polling. A target of three passes still lets the render finish soon.
  koremu::RenderOptions options;
  options.width = 320;
  options.height = 180;
  options.targetSamples = 3;
  options.threads = 1;
  ASSERT_TRUE(vrttc_test::RenderingOn(options));
  std::string error;
  koremu::SetRealTime(true);
  runner.SetRealTime(true);
  Lines(kRayTracingInA);
  koremu::RenderView render;
  // Polls until `done` holds for the latest description or a minute has passed. The short sleep
  // keeps a brief state from slipping by between two looks. An ASSERT in here leaves the lambda
  // alone, so the test itself carries on after a failed wait.
  auto waitFor = [&](auto done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
      koremu::RunFor(0);
      ASSERT_TRUE(koremu::DescribeRender("A", render));
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    } while (!done() && std::chrono::steady_clock::now() < deadline);
    ASSERT_TRUE(done());
  };
  // The first render must reach its target before the orbit; the count of two "Target quality
  // reached" lines at the end relies on it.
  waitFor([&] { return render.passes == 3 && !render.rendering; });
  ASSERT_TRUE(koremu::OrbitWindow("A", 25, -10, error)) << error;
  // The orbit puts viewChanges ahead of shownViewChanges, so this wait ends at the first picture
  // of the new view, which must still be a preview.
  waitFor([&] { return render.showsRender && render.shownViewChanges == render.viewChanges; });
  EXPECT_EQ(render.passes, 0) << "a preview first, counting no pass";
  koremu::Picture picture;
  ASSERT_TRUE(koremu::WindowPicture("A", picture, error)) << error;
  EXPECT_EQ(picture.width, 320);
  EXPECT_EQ(picture.height, 180);
  waitFor([&] { return render.passes == 3 && !render.rendering; });
  ASSERT_TRUE(koremu::SaveWindowPicture("A", (folder / "restart.png").string(), error)) << error;
  EXPECT_EQ(FileBytes(folder / "restart.png"), FreshRenderPng("A", 3, folder / "fresh.png"));
  // Gives the loop time to bring the last log line in before it is counted: one for the first
  // render and one for the restart.
  koremu::RunFor(150);
  EXPECT_EQ(LogLines("Target quality reached"), 2);
}

#ifdef KORRENDER_PATH
// The same through korrender on loopback: the server's coarse previews of the new view come
// first, shown at the window's size and counting no pass, and the PNG after the passes is a
// fresh local render's.
TEST_F(ViewportSessionTest, OnRealTimeAServersPreviewsComeFirstAndNeverEnterTheImage) {
  korrender::ServerProcess server(KORRENDER_PATH, {"--threads", "1"});
  // Port() gives the port to connect to; nothing above 0 means there is no server to talk to, and
  // its output then explains why.
  ASSERT_GT(server.Port(), 0) << server.Output();
  korhost::InstallRemoteRendering();
  koremu::RenderOptions options;
  options.width = 320;
  options.height = 180;
  options.targetSamples = 3;
  options.threads = 1;
  std::string error;
  ASSERT_TRUE(koremu::EnableRendering(options, error)) << error;
  koremu::SetRealTime(true);
  runner.SetRealTime(true);
  // Host, port and the distributed setting are in place before the toggle starts the render, which
  // then goes to the server just started.
  Lines("load\nlayout L\nwindow A\nworkshop\nselect NuvelarRenderingLog\nset hostname 127.0.0.1\nset port " +
        std::to_string(server.Port()) + "\nset distributed on\nselect DistributedNuvelarToggle\n");
  koremu::RenderView render;
  // Polls as in the local test, with the passes and previews now coming from the server.
  auto waitFor = [&](auto done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
      koremu::RunFor(0);
      ASSERT_TRUE(koremu::DescribeRender("A", render));
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    } while (!done() && std::chrono::steady_clock::now() < deadline);
    ASSERT_TRUE(done());
  };
  waitFor([&] { return render.passes == 3; });
  ASSERT_TRUE(koremu::OrbitWindow("A", 25, -10, error)) << error;
  waitFor([&] { return render.showsRender && render.shownViewChanges == render.viewChanges; });
  EXPECT_EQ(render.passes, 0) << "a preview first, counting no pass";
  koremu::Picture picture;
  ASSERT_TRUE(koremu::WindowPicture("A", picture, error)) << error;
  EXPECT_EQ(picture.width, 320);
  EXPECT_EQ(picture.height, 180);
  waitFor([&] { return render.passes == 3; });
  ASSERT_TRUE(koremu::SaveWindowPicture("A", (folder / "restart.png").string(), error)) << error;
  EXPECT_EQ(FileBytes(folder / "restart.png"), FreshRenderPng("A", 3, folder / "fresh.png"));
  // The server is a local object and would be gone before TearDown runs, so the session and its
  // rendering are ended here while it is still up. Clearing the factory keeps later tests in this
  // process from rendering remotely.
  runner.UnloadRemaining();
  koremu::HaltRendering();
  koremu::SetRemoteBackendFactory(nullptr);
  EXPECT_EQ(server.Stop(), 0) << server.Output();
}
#endif

// On real time a camera change over a window showing its normal display does not wait for it:
// the pane gets the picture it had, the newest view is drawn on another thread (views overtaken
// meanwhile are not), and a Render notice brings it; a `save` or `show window` draws the view
// now whatever is under way.
TEST_F(ViewportSessionTest, OnRealTimeANormalDisplayIsDrawnOffTheInteractiveThreadForTheNewestView) {
  koremu::RenderOptions options;  // big enough that a picture takes the worker a while
  options.width = 640;
  options.height = 480;
  options.threads = 1;
  ASSERT_TRUE(vrttc_test::RenderingOn(options));
  std::string error;
  koremu::SetRealTime(true);
  runner.SetRealTime(true);
  Lines("load\nlayout L\nwindow A\nworkshop\n");
  // Atomic because the notice can arrive on another thread: the wait further down just sleeps and
  // gives the loop no turn, yet expects the count to rise.
  std::atomic<int> notices{0};
  const int listener = koremu::AddChangeListener([&](const koremu::Change& change) {
    if (change.kind == koremu::ChangeKind::Render) ++notices;
  });
  koremu::RenderView render;
  // Refills the shared `render` and returns a copy, so an expectation can set the copy's
  // shownViewChanges against render.viewChanges from the same moment.
  const auto describe = [&] {
    EXPECT_TRUE(koremu::DescribeRender("A", render));
    return render;
  };
  const std::shared_ptr<const koremu::Picture> first = koremu::WindowSnapshot("A", error);
  ASSERT_TRUE(first) << error;
  EXPECT_EQ(describe().shownViewChanges, render.viewChanges) << "the first normal display is drawn when asked";
  constexpr int kChanges = 20;
  for (int i = 0; i < kChanges; ++i) {
    ASSERT_TRUE(koremu::OrbitWindow("A", 1.5, 0.2, error)) << error;
    ASSERT_TRUE(koremu::WindowSnapshot("A", error)) << error;
  }
  // Compares pointers, not pixels: the very picture from before the twenty orbits is handed out
  // again.
  EXPECT_EQ(koremu::WindowSnapshot("A", error), first) << "not waited for";
  EXPECT_LT(describe().shownViewChanges, render.viewChanges);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The worker says it drew only after it has kept the picture: wait for the notice as well.
  while ((describe().shownViewChanges != render.viewChanges || notices.load() == 0) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(render.shownViewChanges, render.viewChanges);
  // The listener refers to the local counter, so it has to be removed before the test returns.
  koremu::RemoveChangeListener(listener);
  EXPECT_GE(notices.load(), 1);
  // Twenty changes must bring fewer than ten notices; one drawing per change would bring twenty.
  EXPECT_LT(notices.load(), kChanges / 2) << "views overtaken while one is drawn are not drawn";
  const std::shared_ptr<const koremu::Picture> newest = koremu::WindowSnapshot("A", error);
  ASSERT_TRUE(newest) << error;
  // Equal bytes show that the last drawing used the final camera, not one from the middle of the
  // drag.
  EXPECT_EQ(newest->rgb, FreshNormalDisplay("A"));
  // A save right after a change sees the new camera, drawn there and then.
  ASSERT_TRUE(koremu::PanWindow("A", 0.1, 0.05, error)) << error;
  koremu::Picture picture;
  // WindowPicture draws on the spot where WindowSnapshot would hand out the older picture, so no
  // wait is needed before comparing.
  ASSERT_TRUE(koremu::WindowPicture("A", picture, error)) << error;
  EXPECT_EQ(picture.rgb, FreshNormalDisplay("A"));
  EXPECT_EQ(describe().shownViewChanges, render.viewChanges);
}

}  // namespace
