// Change notices and widget views: what a live front end learns of the host without polling.
#include "KORApplication.h"
#include "KORCommandHeader.h"
#include "KORVidControls.h"
#include "KORVidFraWindow.h"
#include "KORVidLayGrid.h"
#include "ModuleFixture.h"
#include "WidgetTestSupport.h"
#include "koremu/Changes.h"
#include "koremu/Frame.h"
#include "koremu/Host.h"
#include "koremu/Loop.h"
#include "koremu/Renderer.h"
#include "koremu/Rendering.h"
#include "KORFrmWindow.h"
#include "KORViewer.h"
#include "KORVisRenderingQualityManager.h"
#include "koremu/WholeHost.h"
#include "koremu/WidgetViews.h"
#include "koremu/Widgets.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using koremu::Change;
using koremu::ChangeKind;
using vrttc_test::WidgetOwner;

// Records the change notices the host sends while headers, windows, widgets, time-outs and renders
// are driven, and checks their kinds, subjects and number. The fixture's listener appends each
// notice to one vector, which the tests count and sometimes clear so that a later step is counted
// alone. Two tests let another thread cause notices and must wait for it before they judge the
// result. The listener is added once the host is set up and removed before the host is taken down.
class ChangeNoticesTest : public vrttc_test::HostTest {
 protected:
  void SetUp() override {
    vrttc_test::HostTest::SetUp();
    _id = koremu::AddChangeListener([this](const Change& change) { seen.push_back(change); });
  }
  void TearDown() override {
    // The listener holds a pointer to this fixture, so it goes first, before the base class takes
    // the host down.
    koremu::RemoveChangeListener(_id);
    vrttc_test::HostTest::TearDown();
  }
  // A null subject counts every notice of the kind. Each comparison adds 0 or 1.
  int Count(ChangeKind kind, const void* subject = nullptr) const {
    int n = 0;
    for (const Change& c : seen) n += c.kind == kind && (!subject || c.subject == subject);
    return n;
  }
  std::vector<Change> seen;

 private:
  int _id = 0;
};

TEST_F(ChangeNoticesTest, EachKindOfChangeIsNoticedWithItsSubject) {
  // The constructor itself puts the header in the host's list, so the notice comes without a
  // further call.
  auto* header = new KORCommandHeader("H", "Mod", "Cls", nullptr, 0);
  EXPECT_EQ(Count(ChangeKind::HeaderList, header), 1);
  header->SetIconName("I_X", 0);
  header->SetCmdState(3);
  header->SetAvailable(0);
  header->SetTitle("T");
  // One notice for each of the four setters above: icon, state, availability and title.
  EXPECT_EQ(Count(ChangeKind::Header, header), 4);

  koremu::SetCurrentLayout("L");
  std::string error;
  ASSERT_TRUE(koremu::CreateWindow("A", true, error));
  EXPECT_GE(Count(ChangeKind::Windows), 2);  // the layout made current, the window
  ASSERT_TRUE(koremu::PokeViewMode("A", true));
  EXPECT_EQ(Count(ChangeKind::Viewer), 1);
  koremu::UserSetPort(5000);
  EXPECT_EQ(Count(ChangeKind::Renderer), 1);

  // Clearing leaves only what the reset itself causes to be counted.
  seen.clear();
  koremu::ResetHost();
  EXPECT_EQ(Count(ChangeKind::Reset), 1);
  EXPECT_GE(Count(ChangeKind::HeaderList), 1);  // the header left with the reset
}

TEST_F(ChangeNoticesTest, WidgetsNoticeStateTreeAndDestruction) {
  WidgetOwner* owner = WidgetOwner::Make();
  auto* grid = new KORVidLayGrid(owner, "Grid");
  auto* check = KORVidCtlCheckBox::CreateCheckBox(owner, "Check");
  auto* editor = KORVidCtlTextEditor::CreateEditor(owner, "Editor");
  // Creating a widget is one change of the tree, so three widgets give three notices.
  EXPECT_EQ(Count(ChangeKind::WidgetTree), 3);
  // The first two constraint values are the column and the row, as the cell described below shows
  // with 1 and 2.
  grid->SetConstraints(check, KORVidLayGridConstraints(1, 2, 1, 1, 1, 0, 1, 0));
  EXPECT_EQ(Count(ChangeKind::WidgetTree, grid), 2);  // made, then holding a cell
  koremu::UserSetCheck(check, true);
  EXPECT_EQ(Count(ChangeKind::Widget, check), 1);
  editor->GetTextCursor()->InsertText("line\n", 0);  // the cursor's insertion names its editor
  EXPECT_EQ(Count(ChangeKind::Widget, editor), 1);

  const koremu::WidgetView view = koremu::DescribeWidget(grid);
  EXPECT_EQ(view.kind, koremu::WidgetKind::Grid);
  // Must stop the test on failure, as the lines below index the first cell.
  ASSERT_EQ(view.cells.size(), 1u);
  EXPECT_EQ(view.cells[0].widget, check);
  EXPECT_EQ(view.cells[0].column, 1);
  EXPECT_EQ(view.cells[0].row, 2);
  EXPECT_TRUE(koremu::DescribeWidget(check).checked);
  EXPECT_EQ(koremu::DescribeWidget(editor).text, "line\n");

  seen.clear();
  owner->Release();
  int destroyed = 0;
  // Only the kind and the flag are read, because the subjects recorded here are widgets that no
  // longer exist.
  for (const Change& c : seen) destroyed += c.kind == ChangeKind::WidgetTree && c.destroyed;
  EXPECT_EQ(destroyed, 3);
}

TEST_F(ChangeNoticesTest, ThreadTimeOutsAddedElsewhereAreNoticedAndTheirDueTimeKnown) {
  // -1 stands for no time-out pending, both here and after the last one has run.
  EXPECT_EQ(koremu::NextTimeOutDueMs(), -1);
  WidgetOwner* owner = WidgetOwner::Make();
  std::thread other([owner] {
    KORApplication::MainApplication()->AddTimeOut(100, owner, nullptr,
                                                 [](KORCommand*, void*) {});
  });
  // Joining first means that whatever the other thread caused to be recorded is complete before
  // the vector is read.
  other.join();
  EXPECT_EQ(Count(ChangeKind::TimeOuts, owner), 1);
  // The exact comparison works because the host's clock stands still between adding the time-out
  // and this check; it moves on with Advance below.
  EXPECT_EQ(koremu::NextTimeOutDueMs(), koremu::NowMs() + 100);
  koremu::Advance(100);
  EXPECT_EQ(koremu::NextTimeOutDueMs(), -1);
  owner->Release();
}

// A render's passes are noticed from its own thread, each after its image is in place.
TEST_F(ChangeNoticesTest, ThreadRenderPassesAreNoticedFromTheRenderThread) {
  // A tiny image, three samples and one thread keep the render short; the three samples are the
  // three passes awaited below.
  koremu::RenderOptions options;
  options.width = 16;
  options.height = 9;
  options.targetSamples = 3;
  options.threads = 1;
  std::string error;
  ASSERT_TRUE(koremu::EnableRendering(options, error)) << error;
  // Atomic because the listener writes them on the render thread while the test thread goes on.
  std::atomic<int> passes{0};
  std::atomic<bool> elsewhere{false};
  const std::thread::id self = std::this_thread::get_id();
  const int id = koremu::AddChangeListener([&](const Change& c) {
    if (c.kind != ChangeKind::Render) return;
    ++passes;
    if (std::this_thread::get_id() != self) elsewhere = true;
  });
  koremu::SetCurrentLayout("L");
  ASSERT_TRUE(koremu::CreateWindow("A", true, error)) << error;
  koremu::SetRealTime(true);
  KORViewer* viewer = koremu::FindWindow("A")->GetViewer();
  KORVisRenderingQualityManager::UpdateRayTracingProperties(viewer->GetSupport());
  KORVisRenderingQualityManager::EnableRTVM(viewer->GetSupport());
  viewer->SetViewMode(0x200000, 1);
  koremu::RunTurn();
  koremu::RenderView view;
  // Polls up to 500 times with 10 ms between, about five seconds at most. The view's passes are
  // looked at only once DescribeRender has succeeded.
  for (int i = 0; i < 500 && (!koremu::DescribeRender("A", view) || view.passes < 3); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(view.passes, 3);
  // Rendering is halted before the listener goes, and the listener before this test returns, as it
  // refers to local variables of the test.
  koremu::HaltRendering();
  koremu::RemoveChangeListener(id);
  koremu::SetRealTime(false);
  EXPECT_GE(passes.load(), 4);  // the start and each of three passes
  // Set by a single notice from another thread; the notice of the start may still come from this
  // one.
  EXPECT_TRUE(elsewhere.load());
}

TEST_F(ChangeNoticesTest, NoListenerNoCallAfterRemoval) {
  std::vector<Change> other;
  // The second listener is removed before anything happens. The fixture's own listener then counts
  // the notice, which proves that one was sent and that the removed listener missed it.
  const int id = koremu::AddChangeListener([&other](const Change& c) { other.push_back(c); });
  koremu::RemoveChangeListener(id);
  koremu::UserSetPort(1);
  EXPECT_TRUE(other.empty());
  EXPECT_EQ(Count(ChangeKind::Renderer), 1);
}

}  // namespace
