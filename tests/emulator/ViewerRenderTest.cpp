// The emulated viewer's render (every case runs a render thread, so all run under TSan too): its
// records, the virtual clock's passes, stops and restarts, distributed renders, the backend
// seam, and the render threads on real time.
#include "ModuleFixture.h"
#include "RenderFixture.h"

#include "KORFrmWindow.h"
#include "KORViewer.h"
#include "KORVisRayTracingLog.h"
#include "KORVisRenderingQualityManager.h"
#include "koremu/Frame.h"
#include "koremu/Host.h"
#include "koremu/Loop.h"
#include "koremu/RenderBackend.h"
#include "koremu/Renderer.h"
#include "koremu/Rendering.h"
#include "koremu/WholeHost.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace vrttc_test {
namespace {

using Notification = KORVisRayTracingLogNotification;

struct Seen {
  std::int64_t time;
  int level;
  std::string text, detail1, detail2;
  float progress;
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
  return out << "{" << s.time << " " << s.level << " '" << s.text << "' '" << s.detail1 << "' '"
             << s.detail2 << "' " << s.progress << "}";
}

// Takes every record of the log manager, from whichever thread sends it.
class Records : public KOREventSubscriber {
 public:
  static Records* Make() {
    auto* records = new Records;
    records->AddRef();
    records->_id = KORVisRayTracingLogManager::AddCallback(
        records, static_cast<KORSubscriberMethod>(&Records::OnLog));
    return records;
  }
  void Drop() {
    KORVisRayTracingLogManager::RemoveCallback(this, _id);
    Release();
  }
  void OnLog(const char*, void*, KORNotification* notification, void*, KORCallback) {
    const auto& info = dynamic_cast<Notification*>(notification)->GetLogInfo();
    std::lock_guard lock(_mutex);
    _seen.push_back({info.timeStamp, static_cast<int>(info.level), info.text.ConvertToChar(),
                     info.detail1.ConvertToChar(), info.detail2.ConvertToChar(), info.progress});
  }
  std::vector<Seen> Take() {
    std::lock_guard lock(_mutex);
    std::vector<Seen> seen;
    seen.swap(_seen);
    return seen;
  }
  std::size_t Count() {
    std::lock_guard lock(_mutex);
    return _seen.size();
  }

 private:
  int _id = 0;
  std::mutex _mutex;
  std::vector<Seen> _seen;
};

class ViewerRenderThreadTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    koremu::RenderOptions options = TinyRender(4, 1);
    options.passPeriodMs = 400;
    Enable(options);
    records = Records::Make();
  }
  void TearDown() override {
    koremu::SetRemoteBackendFactory(nullptr);
    koremu::SetRealTime(false);
    records->Drop();
    HostTest::TearDown();
  }

  static void Enable(const koremu::RenderOptions& options) { ASSERT_TRUE(RenderingOn(options)); }

  static KORViewer* Viewer(const std::string& window) {
    KORFrmWindow* found = koremu::FindWindow(window);
    return found ? found->GetViewer() : nullptr;
  }

  static void MakeWindow(const std::string& window) {
    std::string error;
    koremu::SetCurrentLayout("L");
    ASSERT_TRUE(koremu::CreateWindow(window, true, error)) << error;
  }

  // A fresh host; the reset dropped the log subscription, so it is made again.
  void Fresh() {
    koremu::ResetHost();
    records->Drop();
    records = Records::Make();
  }

  // What the module does to switch ray tracing on; the render starts at the turn that follows,
  // as after a script line.
  static void SwitchOn(const std::string& window) {
    KORViewer* viewer = Viewer(window);
    KORVisRenderingQualityManager::UpdateRayTracingProperties(viewer->GetSupport());
    KORVisRenderingQualityManager::EnableRTVM(viewer->GetSupport());
    viewer->SetViewMode(0x200000, 1);
    koremu::RunTurn();
  }

  static void Update(const std::string& window) {
    KORVisRenderingQualityManager::UpdateRayTracingProperties(Viewer(window)->GetSupport());
  }

  static koremu::RenderView State(const std::string& window) {
    koremu::RenderView view;
    EXPECT_TRUE(koremu::DescribeRender(window, view));
    return view;
  }

  static std::vector<std::string> Texts(const std::vector<Seen>& seen) {
    std::vector<std::string> texts;
    for (const Seen& s : seen) texts.push_back(s.text);
    return texts;
  }

  Records* records = nullptr;
};

constexpr int kProgress = Notification::LevelProgress;
constexpr int kConfig = Notification::LevelConfig;
constexpr int kInfo = Notification::LevelInfo;

// A whole render on the virtual clock: one pass per 400 ms advanced, every time from that clock.
TEST_F(ViewerRenderThreadTest, RenderReportsItsConfigurationAndOnePassPerPeriod) {
  MakeWindow("A");
  SwitchOn("A");
  koremu::Advance(2000);
  std::vector<Seen> seen = records->Take();
  ASSERT_EQ(seen.size(), 10u) << ::testing::PrintToString(seen);
  EXPECT_EQ(seen[0], (Seen{0, kProgress, "Initialization", "00:00:00.0", "--", 0.0f}));
  EXPECT_EQ(seen[1].level, kConfig);
  EXPECT_EQ(seen[1].detail1, "renderer:");
  EXPECT_EQ(seen[1].detail2.rfind("CPU", 0), 0u) << seen[1].detail2;
  EXPECT_EQ(seen[2], (Seen{0, kConfig, "Config:", "resolution:", "32x18", 0.0f}));
  EXPECT_EQ(seen[3], (Seen{0, kConfig, "Config:", "quality:", "4 samples", 0.0f}));
  EXPECT_EQ(seen[4], (Seen{0, kInfo, "Rendering window A", "", "", 0.0f}));
  EXPECT_EQ(seen[5], (Seen{0, kProgress, "400.0 ms", "00:00:00.4", "00:00:01.2", 0.25f}));
  EXPECT_EQ(seen[6], (Seen{0, kProgress, "400.0 ms", "00:00:00.8", "00:00:00.8", 0.5f}));
  EXPECT_EQ(seen[7], (Seen{1, kProgress, "400.0 ms", "00:00:01.2", "00:00:00.4", 0.75f}));
  EXPECT_EQ(seen[8], (Seen{1, kProgress, "400.0 ms", "00:00:01.6", "00:00:00.0", 1.0f}));
  EXPECT_EQ(seen[9], (Seen{1, kInfo, "Target quality reached", "4 samples", "in 00:00:01.6", 0.0f}));
  const koremu::RenderView view = State("A");
  EXPECT_FALSE(view.rendering);
  EXPECT_TRUE(view.showsRender);
  EXPECT_EQ(view.passes, 4);
  EXPECT_EQ(view.target, 4);
}

// The bit alone (no EnableRTVM) or EnableRTVM alone renders nothing; another window is idle.
// Each pass comes with its 8-bit picture, made on the render thread: a reader between two passes
// gets the same picture, shared, and the bytes a copy would have; the normal display is shared too.
TEST_F(ViewerRenderThreadTest, EachPassPublishesOneSnapshotThatReadersShare) {
  MakeWindow("A");
  std::string error;
  const std::shared_ptr<const koremu::Picture> normal = koremu::WindowSnapshot("A", error);
  ASSERT_TRUE(normal) << error;
  EXPECT_EQ(koremu::WindowSnapshot("A", error), normal);
  SwitchOn("A");
  koremu::Advance(400);
  const std::shared_ptr<const koremu::Picture> first = koremu::WindowSnapshot("A", error);
  ASSERT_TRUE(first) << error;
  EXPECT_NE(first, normal);
  EXPECT_EQ(koremu::WindowSnapshot("A", error), first);
  koremu::Picture copy;
  ASSERT_TRUE(koremu::WindowPicture("A", copy, error)) << error;
  EXPECT_EQ(copy.rgb, first->rgb);
  EXPECT_EQ(first->rgb.size(), 32u * 18u * 3u);
  koremu::Advance(400);
  const std::shared_ptr<const koremu::Picture> second = koremu::WindowSnapshot("A", error);
  ASSERT_TRUE(second) << error;
  EXPECT_NE(second, first);
  EXPECT_EQ(State("A").passes, 2);
  EXPECT_FALSE(koremu::WindowSnapshot("nowhere", error));
  EXPECT_NE(error.find("has no render"), std::string::npos) << error;
}

TEST_F(ViewerRenderThreadTest, OnlyAPreparedViewerWithTheBitRenders) {
  MakeWindow("A");
  MakeWindow("B");
  Viewer("A")->SetViewMode(0x200000, 1);
  KORVisRenderingQualityManager::EnableRTVM(Viewer("B")->GetSupport());
  koremu::Advance(1000);
  EXPECT_TRUE(records->Take().empty());
  SwitchOn("B");
  koremu::Advance(400);
  EXPECT_EQ(Texts(records->Take()).at(4), "Rendering window B");
  EXPECT_FALSE(State("A").rendering);
  EXPECT_FALSE(State("A").showsRender);
  EXPECT_TRUE(State("B").rendering);
}

// Clearing the bit, also from outside the module, stops the render at that moment; nothing follows.
TEST_F(ViewerRenderThreadTest, ClearingTheBitStopsTheRender) {
  for (const bool fromOutside : {false, true}) {
    SCOPED_TRACE(fromOutside ? "PokeViewMode" : "SetViewMode");
    Fresh();
    MakeWindow("A");
    SwitchOn("A");
    koremu::Advance(900);  // passes at 400 and 800
    records->Take();
    if (fromOutside)
      koremu::PokeViewMode("A", false);
    else
      Viewer("A")->SetViewMode(0x200000, 0);
    koremu::RunTurn();
    EXPECT_EQ(records->Take(), (std::vector<Seen>{{0, kProgress, "Stopped", "00:00:00.9", "--", -1.0f}}));
    koremu::Advance(3000);
    EXPECT_TRUE(records->Take().empty());
    EXPECT_FALSE(State("A").rendering);
    EXPECT_FALSE(State("A").showsRender);
  }
}

// UpdateRayTracingProperties restarts with the settings it takes: GPU asked, CPU used and said so.
TEST_F(ViewerRenderThreadTest, NewSettingsRestartTheRenderWithAnHonestWarning) {
  MakeWindow("A");
  SwitchOn("A");
  koremu::Advance(500);
  records->Take();
  koremu::UserSetHardwareMode(1);
  koremu::RunTurn();
  EXPECT_TRUE(records->Take().empty()) << "the settings are taken only by UpdateRayTracingProperties";
  Update("A");
  koremu::RunTurn();
  const std::vector<Seen> seen = records->Take();
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[0].progress, -1.0f);
  EXPECT_EQ(seen[1].level, Notification::LevelWarning);
  EXPECT_EQ(seen[1].text, "GPU rendering asked, but no GPU device is available: rendering on the CPU");
  EXPECT_EQ(seen[2].text, "Initialization");
  koremu::Advance(400);
  EXPECT_EQ(State("A").passes, 1);
}

// Distributed: without a usable server address, or with nothing listening, an Error and no image.
TEST_F(ViewerRenderThreadTest, DistributedRenderWithoutAServerGivesAnErrorAndNoImage) {
  // A loopback port that was free a moment ago: nothing listens there.
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const unsigned int freePort = ntohs(address.sin_port);
  close(probe);

  struct Case {
    const char* name;
    std::string host;
    unsigned int port;
    std::string error;
  };
  const std::string refused = "Render server 127.0.0.1:" + std::to_string(freePort) +
                              " cannot be reached: Connection refused";
  const std::string unset = "Distributed rendering needs a render server: a host name and a port from 1 to 65535";
  for (const Case& c : {Case{"no host", "", 5000, unset}, Case{"port 0", "127.0.0.1", 0, unset},
                        Case{"port too big", "127.0.0.1", 70000, unset},
                        Case{"nothing listens", "127.0.0.1", freePort, refused}}) {
    SCOPED_TRACE(c.name);
    Fresh();
    MakeWindow("A");
    koremu::UserSetDistributed(true);
    koremu::UserSetHostname(c.host);
    koremu::UserSetPort(c.port);
    SwitchOn("A");
    koremu::Advance(1000);
    const std::vector<Seen> seen = records->Take();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().level, Notification::LevelError);
    EXPECT_EQ(seen.back().text, c.error);
    if (c.port == freePort) {  // the text names the server and the reason once, not again in details
      EXPECT_EQ(seen.back().detail1, "");
      EXPECT_EQ(seen.back().detail2, "");
    }
    EXPECT_FALSE(State("A").showsRender);
    EXPECT_EQ(State("A").passes, 0);
    koremu::Picture picture;
    std::string error;
    EXPECT_TRUE(koremu::WindowPicture("A", picture, error)) << error;  // the normal display
    EXPECT_EQ(picture.width, 32);
  }
}

// The seam: an installed remote backend renders distributed windows and streams records and
// images, as sums or as their 8-bit mean: the window shows and saves the same bytes either way.
TEST_F(ViewerRenderThreadTest, AnInstalledRemoteBackendRendersDistributedWindows) {
  class Remote final : public koremu::RenderBackend {
   public:
    explicit Remote(bool rgb8) : rgb8_(rgb8) {}
    void Render(const koremu::RenderRequest& request, koremu::RenderSink& sink) override {
      sink.Log(koremu::ConfigRecord("renderer:", "remote " + request.settings.hostname));
      render::Image image;
      image.width = 2;
      image.height = 1;
      image.passes = 2;
      image.sum = {0.5f, 1.0f, 3.0f, 0.0f, 0.25f, 0.75f};
      if (!sink.NextPass()) return;
      if (rgb8_) {
        sink.ImageRgb8(image.width, image.height, image.passes, render::ToRgb8(image));
      } else {
        sink.Image(image);
      }
    }

   private:
    const bool rgb8_;
  };
  const std::string dir = ::testing::TempDir();
  std::vector<std::string> saved;
  for (const bool rgb8 : {false, true}) {
    Fresh();
    koremu::SetRemoteBackendFactory([rgb8] { return std::make_unique<Remote>(rgb8); });
    MakeWindow("A");
    koremu::UserSetDistributed(true);
    koremu::UserSetHostname("farm");
    koremu::UserSetPort(7000);
    SwitchOn("A");
    koremu::Advance(400);
    EXPECT_EQ(records->Take(), (std::vector<Seen>{{0, kConfig, "Config:", "renderer:", "remote farm", 0.0f}}));
    EXPECT_TRUE(State("A").showsRender);
    EXPECT_EQ(State("A").passes, 2) << rgb8;
    koremu::Picture picture;
    std::string error;
    ASSERT_TRUE(koremu::WindowPicture("A", picture, error)) << error;
    EXPECT_EQ(picture.width, 2);
    const std::string path = dir + "/remote" + std::to_string(rgb8) + ".png";
    ASSERT_TRUE(koremu::SaveWindowPicture("A", path, error)) << error;
    std::ifstream in(path, std::ios::binary);
    saved.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
  }
  EXPECT_EQ(saved[0], saved[1]);
  EXPECT_EQ(saved[0].substr(0, 4), "\x89PNG");
}

// The same steps give the same records and the same image, whatever else the machine does.
TEST_F(ViewerRenderThreadTest, TheSameStepsGiveTheSameRecordsAndImage) {
  auto session = [this] {
    Fresh();
    MakeWindow("A");
    SwitchOn("A");
    koremu::Advance(1000);
    koremu::Picture picture;
    std::string error;
    EXPECT_TRUE(koremu::WindowPicture("A", picture, error)) << error;
    return std::make_pair(records->Take(), picture.rgb);
  };
  const auto first = session();
  const auto second = session();
  EXPECT_EQ(first.first, second.first);
  EXPECT_EQ(first.second, second.second);
  EXPECT_FALSE(first.second.empty());
}

// Real time: the render thread runs by itself, stops when asked and says so last.
TEST_F(ViewerRenderThreadTest, RenderThreadOnRealTimeRunsAndStops) {
  Enable(TinyRender(100000, 2));
  koremu::SetRealTime(true);
  MakeWindow("A");
  SwitchOn("A");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (State("A").passes < 3 && std::chrono::steady_clock::now() < deadline) koremu::RunFor(5);
  EXPECT_GE(State("A").passes, 3);
  Viewer("A")->SetViewMode(0x200000, 0);
  while (State("A").rendering && std::chrono::steady_clock::now() < deadline) koremu::RunFor(5);
  koremu::HaltRendering();  // idle from here on
  const std::vector<Seen> seen = records->Take();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().progress, -1.0f);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(records->Count(), 0u);
}

// A window deleted, a host reset or a render halted while passes run: no hang, no record after.
TEST_F(ViewerRenderThreadTest, RenderThreadStopsForDeletionResetAndHalt) {
  Enable(TinyRender(100000, 2));
  for (const char* ending : {"delete", "reset", "halt"}) {
    SCOPED_TRACE(ending);
    Fresh();
    koremu::SetRealTime(true);
    MakeWindow("A");
    SwitchOn("A");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (State("A").passes < 1 && std::chrono::steady_clock::now() < deadline) koremu::RunFor(5);
    const std::string what = ending;
    std::string error;
    if (what == "delete") {
      ASSERT_TRUE(koremu::DeleteWindow("A", error)) << error;
      koremu::HaltRendering();
    } else if (what == "reset") {
      koremu::ResetHost();
    } else {
      koremu::HaltRendering();
      EXPECT_FALSE(State("A").rendering);
    }
    records->Take();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(records->Count(), 0u);
    if (what == "halt") {
      // The next UpdateRayTracingProperties starts the render again, on a new thread.
      Update("A");
      while (!State("A").showsRender && std::chrono::steady_clock::now() < deadline) koremu::RunFor(5);
      EXPECT_TRUE(State("A").showsRender);
      koremu::HaltRendering();
    }
  }
}

}  // namespace
}  // namespace vrttc_test
