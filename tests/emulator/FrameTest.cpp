// Tests of the emulated frame: window notifications, their order, access changes and reset.
#include "ModuleFixture.h"
#include "TestSubscriber.h"

#include "KORApplicationFrame.h"
#include "KORFrmWindow.h"
#include "KORSettingRepository.h"
#include "KORViewer.h"
#include "koremu/Frame.h"
#include "koremu/Host.h"
#include "koremu/Renderer.h"
#include "koremu/WholeHost.h"

#include <gtest/gtest.h>

namespace vrttc_test {
namespace {

// Drives the emulated layouts, windows and application frame and checks which notifications reach
// a subscriber, in what order and with what state visible at that moment. Make creates a window in
// a layout it first makes current, and Watch subscribes a recorder to the layout that is current
// then, so Watch has to follow Make. Each recorded event keeps the publisher, the data and the
// name of the window that was current when it arrived, which is how the tests tell whether a
// change came before or after its notice. The last tests cover the frame's dispatcher, the reset
// and live-object counts.
class FrameTest : public HostTest {
 protected:
  // CreateWindow works on the current layout, so that is set first. A failed assertion here ends
  // this helper, not the test that called it.
  void Make(const std::string& layout, const std::string& window, bool withViewer = true) {
    koremu::SetCurrentLayout(layout);
    std::string error;
    ASSERT_TRUE(koremu::CreateWindow(window, withViewer, error)) << error;
  }
  // Subscribes `recorder` to both window notifications of the current layout.
  void Watch(Recorder* recorder) {
    // Layouts publish the window notifications, not the windows, so one subscription covers every
    // window of the layout. Without a current layout there is nothing to subscribe to.
    KORFrmLayout* layout = KORFrmLayout::GetCurrentLayout();
    ASSERT_NE(layout, nullptr);
    recorder->Subscribe(layout, KORFrmWindow::WINDOW_DEACTIVATED);
    recorder->Subscribe(layout, KORFrmWindow::WINDOW_DELETED);
  }
};

TEST_F(FrameTest, CreateWindowDeactivatesThePreviousOnceTheNewOneIsCurrent) {
  Held recorder(Recorder::Make());
  Make("L", "A");
  // Subscribing after A exists keeps the events down to what creating B causes.
  Watch(recorder.recorder);
  KORFrmWindow* a = koremu::FindWindow("A");

  Make("L", "B");

  ASSERT_EQ(recorder->events.size(), 1u);
  const Recorder::Event& event = recorder->events[0];
  EXPECT_EQ(event.notification, "WINDOW_DEACTIVATED");
  EXPECT_EQ(event.data, static_cast<void*>(a));
  EXPECT_EQ(event.publisher, static_cast<void*>(KORFrmLayout::GetCurrentLayout()));
  // Taken at the moment of the notice: B is already current when A's deactivation is sent.
  EXPECT_EQ(event.currentWindow, "B");
  EXPECT_EQ(KORFrmLayout::GetCurrentLayout()->GetCurrentWindow(), koremu::FindWindow("B"));
}

TEST_F(FrameTest, ActivateWindowSwitchesLayoutAndTheOldLayoutSendsTheDeactivation) {
  Held recorder(Recorder::Make());
  Make("L1", "A");
  KORFrmLayout* l1 = KORFrmLayout::GetCurrentLayout();
  // L1 is watched here and L2 further down, so the recorder would hear from either, and the
  // publisher tells which one sent the event.
  Watch(recorder.recorder);
  Make("L2", "B");  // L2 had no current window: nothing stopped being current in it
  KORFrmLayout* l2 = KORFrmLayout::GetCurrentLayout();
  Watch(recorder.recorder);
  ASSERT_TRUE(recorder->events.empty());

  std::string error;
  // Only the window is named; its layout L1 becomes current with it. L2, where B stopped being
  // current, is the one that sends the notice.
  ASSERT_TRUE(koremu::ActivateWindow("A", error)) << error;
  EXPECT_EQ(koremu::CurrentLayoutName(), "L1");
  EXPECT_EQ(KORFrmLayout::GetCurrentLayout(), l1);
  ASSERT_EQ(recorder->events.size(), 1u);
  EXPECT_EQ(recorder->events[0].notification, "WINDOW_DEACTIVATED");
  EXPECT_EQ(recorder->events[0].publisher, static_cast<void*>(l2));
  EXPECT_EQ(recorder->events[0].data, static_cast<void*>(koremu::FindWindow("B")));
  EXPECT_EQ(recorder->events[0].currentWindow, "A");

  // Activating the current window changes nothing and sends nothing.
  ASSERT_TRUE(koremu::ActivateWindow("A", error)) << error;
  EXPECT_EQ(recorder->events.size(), 1u);
}

// Deleting the current window, with the current window cleared before or after the notice.
class DeleteOrderTest : public FrameTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DeleteOrderTest, DeletedIsSentInTheChosenOrderAndTheWindowStaysAliveButHidden) {
  const bool currentFirst = GetParam();
  Held recorder(Recorder::Make());
  Make("L", "A");
  Make("L", "B");
  // B is made before the recorder subscribes, so A's deactivation is not among the events.
  Watch(recorder.recorder);
  KORFrmWindow* b = koremu::FindWindow("B");

  std::string error;
  // The last argument picks the order: with true the current window is cleared before the notice,
  // which then sees an empty name, and with false the notice still sees B.
  ASSERT_TRUE(koremu::DeleteWindow("B", error, currentFirst)) << error;

  ASSERT_EQ(recorder->events.size(), 1u);
  EXPECT_EQ(recorder->events[0].notification, "WINDOW_DELETED");
  EXPECT_EQ(recorder->events[0].data, static_cast<void*>(b));
  EXPECT_EQ(recorder->events[0].currentWindow, currentFirst ? "" : "B");
  // Both orders end the same way: A does not move up to take B's place.
  EXPECT_EQ(KORFrmLayout::GetCurrentLayout()->GetCurrentWindow(), nullptr);

  // Hidden from look-ups, but the object a module may still hold lives on.
  EXPECT_EQ(koremu::FindWindow("B"), nullptr);
  ASSERT_EQ(koremu::DescribeWindows().size(), 1u);
  EXPECT_EQ(koremu::DescribeWindows()[0].name, "A");
  // Uses the pointer taken before the deletion; look-ups by name no longer find the window, yet
  // its viewer and name still answer.
  EXPECT_NE(b->GetViewer(), nullptr);
  EXPECT_EQ(koremu::WindowName(b), "B");
  EXPECT_FALSE(koremu::ActivateWindow("B", error));
  EXPECT_FALSE(koremu::DeleteWindow("B", error));

  // The name is free again, for a new object at another address.
  Make("L", "B");
  // The deleted object is still alive, so the new window cannot have its address.
  EXPECT_NE(koremu::FindWindow("B"), b);
  EXPECT_EQ(recorder->events.size(), 1u);  // nothing was current, so no deactivation
}

INSTANTIATE_TEST_SUITE_P(BothOrders, DeleteOrderTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "CurrentFirst" : "NoticeFirst"; });

// The window that stays current gets no deactivation: the single event is the deletion, and it
// sees B as current throughout.
TEST_F(FrameTest, DeletingAWindowThatIsNotCurrentLeavesTheCurrentOne) {
  Held recorder(Recorder::Make());
  Make("L", "A");
  Make("L", "B");
  Watch(recorder.recorder);
  std::string error;
  ASSERT_TRUE(koremu::DeleteWindow("A", error)) << error;
  ASSERT_EQ(recorder->events.size(), 1u);
  EXPECT_EQ(recorder->events[0].notification, "WINDOW_DELETED");
  EXPECT_EQ(recorder->events[0].currentWindow, "B");
  EXPECT_EQ(KORFrmLayout::GetCurrentLayout()->GetCurrentWindow(), koremu::FindWindow("B"));
}

TEST_F(FrameTest, RefusedRequestsSayWhyAndChangeNothing) {
  std::string error;
  // Has to come before Make, which would give the host a current layout.
  EXPECT_FALSE(koremu::CreateWindow("A", true, error));  // no current layout
  EXPECT_FALSE(error.empty());
  Make("L", "A");
  struct Case {
    const char* what;
    // The lambdas capture nothing and so convert to plain function pointers, each taking the error
    // text to fill.
    bool (*call)(std::string&);
  } cases[] = {
      {"duplicate", [](std::string& e) { return koremu::CreateWindow("A", true, e); }},
      {"empty name", [](std::string& e) { return koremu::CreateWindow("", true, e); }},
      {"name with a space", [](std::string& e) { return koremu::CreateWindow("A B", true, e); }},
      {"activate unknown", [](std::string& e) { return koremu::ActivateWindow("Z", e); }},
      {"delete unknown", [](std::string& e) { return koremu::DeleteWindow("Z", e); }},
  };
  for (const Case& c : cases) {
    // Clearing first makes sure that the text checked afterwards comes from this very call.
    error.clear();
    EXPECT_FALSE(c.call(error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  // After five refusals A is still the one window, and still the current one.
  ASSERT_EQ(koremu::DescribeWindows().size(), 1u);
  EXPECT_TRUE(koremu::DescribeWindows()[0].current);
}

TEST_F(FrameTest, WindowsWithAndWithoutViewer) {
  Make("L", "A", true);
  Make("L", "B", false);
  EXPECT_NE(koremu::FindWindow("A")->GetViewer(), nullptr);
  EXPECT_NE(koremu::FindWindow("A")->GetViewer()->GetSupport(), nullptr);
  EXPECT_EQ(koremu::FindWindow("B")->GetViewer(), nullptr);
  // The views come in order of creation, A then B, and B is current because creating a window
  // makes it so.
  auto views = koremu::DescribeWindows();
  ASSERT_EQ(views.size(), 2u);
  EXPECT_TRUE(views[0].viewer);
  EXPECT_FALSE(views[0].current);
  EXPECT_FALSE(views[1].viewer);
  EXPECT_TRUE(views[1].current);
  EXPECT_EQ(views[1].layout, "L");
  EXPECT_EQ(koremu::LayoutName(KORFrmLayout::GetCurrentLayout()), "L");

  // An empty name leaves no layout current, which shows as a null pointer and an empty name.
  koremu::SetCurrentLayout("");
  EXPECT_EQ(KORFrmLayout::GetCurrentLayout(), nullptr);
  EXPECT_EQ(koremu::CurrentLayoutName(), "");
}

TEST_F(FrameTest, AccessChangedComesFromTheDispatcherOnlyWhileTheFrameExists) {
  Held recorder(Recorder::Make());
  KORApplicationFrame* frame = KORApplicationFrame::GetFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_STREQ(KORAfrAccessChangedNotification::ClassName(), "KORAfrAccessChangedNotification");
  // The notification's class name doubles as the name to subscribe to.
  recorder->Subscribe(frame->GetDispatcher(), KORAfrAccessChangedNotification::ClassName());
  EXPECT_EQ(koremu::SubscriptionCount("dispatcher"), 1);

  koremu::SendAccessChanged();
  ASSERT_EQ(recorder->events.size(), 1u);
  EXPECT_EQ(recorder->events[0].notification, "KORAfrAccessChangedNotification");
  EXPECT_EQ(recorder->events[0].publisher, static_cast<void*>(frame->GetDispatcher()));
  EXPECT_NE(recorder->events[0].object, nullptr);

  // Taking the frame away hides it but keeps it: a notice sent meanwhile reaches nobody, and
  // afterwards the same frame object is back with its subscription still counted.
  koremu::SetFrameExists(false);
  EXPECT_FALSE(koremu::FrameExists());
  EXPECT_EQ(KORApplicationFrame::GetFrame(), nullptr);
  koremu::SendAccessChanged();
  EXPECT_EQ(recorder->events.size(), 1u);

  koremu::SetFrameExists(true);
  EXPECT_EQ(KORApplicationFrame::GetFrame(), frame);
  EXPECT_EQ(koremu::SubscriptionCount("dispatcher"), 1);
}

TEST_F(FrameTest, ResetDropsTheWholeWorld) {
  // Counted before the recorder is made, which is why one object more is expected at the end.
  const std::size_t before = koremu::LiveObjectCount();
  Held recorder(Recorder::Make());
  Make("L1", "A");
  Make("L2", "B", false);
  std::string error;
  // A deleted window lives on out of sight, so the reset has to drop that object as well as the
  // visible ones.
  ASSERT_TRUE(koremu::DeleteWindow("A", error)) << error;
  recorder->Subscribe(KORApplicationFrame::GetFrame()->GetDispatcher(),
                      KORAfrAccessChangedNotification::ClassName());
  recorder->Subscribe(KORFrmLayout::GetCurrentLayout(), KORFrmWindow::WINDOW_DELETED);
  // Left switched off on purpose, so that the reset has to bring the frame back.
  koremu::SetFrameExists(false);

  koremu::ResetHost();

  EXPECT_TRUE(koremu::FrameExists());
  EXPECT_NE(KORApplicationFrame::GetFrame(), nullptr);
  EXPECT_EQ(koremu::SubscriptionCount("dispatcher"), 0);
  EXPECT_EQ(koremu::SubscriptionCount("L2"), 0);
  EXPECT_EQ(KORFrmLayout::GetCurrentLayout(), nullptr);
  EXPECT_TRUE(koremu::DescribeWindows().empty());
  EXPECT_EQ(koremu::FindWindow("B"), nullptr);
  EXPECT_EQ(koremu::LiveObjectCount(), before + 1);  // only the recorder is left over
}

TEST_F(FrameTest, StandingHostObjectsDoNotCountAsNewObjects) {
  // Leak checks compare live-object counts around module work that looks these up.
  const std::size_t before = koremu::LiveObjectCount();
  ASSERT_NE(KORApplicationFrame::GetFrame(), nullptr);
  // Looking each repository up by name has to succeed without raising the count, even if this is
  // the first request for it.
  for (const char* name : {"NuvelarPreciseRepository", "KORVisRayTracing", "PictoriaSettings",
                           "RenderingLiveSettings", "RenderingBatchSettings", "FrameGeneral"})
    ASSERT_NE(KORSettingRepository::GetRepository(name, 0, 1, nullptr), nullptr) << name;
  EXPECT_EQ(koremu::LiveObjectCount(), before);
}

}  // namespace
}  // namespace vrttc_test
