// The module and the host's renderer together: records of a real render in the current dialog,
// its stop and its restart with new settings, and a render thread at unload.
#include "DialogState.h"
#include "RenderFixture.h"
#include "ScriptSessionFixture.h"
#include "WidgetNames.h"

#include "koremu/Loop.h"
#include "koremu/Rendering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

namespace widgets = vrttc_widgets;

// Drives whole scripts against a small render and reads the results back from the log dialog and
// from koremu::DescribeRender. SetUp turns rendering on with 8 samples and 2 threads before a
// script runs. Two tests move the clock with advance lines, so their numbers are exact; the last
// runs on real time and has to wait for the render instead.
class RenderSessionThreadTest : public vrttc_test::ScriptSessionTest {
 protected:
  void SetUp() override {
    ScriptSessionTest::SetUp();
    ASSERT_TRUE(vrttc_test::RenderingOn(vrttc_test::TinyRender(8, 2)));
  }

  static korhost::DialogState Dialog(int id) {
    korhost::DialogState state;
    EXPECT_TRUE(korhost::ReadDialog(id, state));
    return state;
  }
  // "(none)" stands for a label that has no text, "(missing)" for one the dialog does not have, so
  // a failed comparison tells the two apart.
  static std::string Label(const korhost::DialogState& d, const std::string& name) {
    for (const auto& [label, text] : d.labels)
      if (label == name) return text.value_or("(none)");
    return "(missing)";
  }
  // The match is on the whole line, and a dialog without an editor counts as one without lines.
  static bool HasLine(const korhost::DialogState& d, const std::string& line) {
    const std::vector<std::string> editor = d.editor.value_or(std::vector<std::string>{});
    return std::find(editor.begin(), editor.end(), line) != editor.end();
  }
};

constexpr const char* kRayTracingInA =
    "load\nlayout L\nwindow A\nworkshop\nselect NuvelarRenderingLog\nselect LocalNuvelarToggle\n";

TEST_F(RenderSessionThreadTest, RendererRecordsReachTheCurrentDialogAndStopWithRayTracing) {
  Lines(std::string(kRayTracingInA) + "advance 500\n");
  korhost::DialogState d = Dialog(1);
  EXPECT_EQ(Label(d, widgets::kRendererInfoValue), "CPU, 2 threads");
  EXPECT_EQ(Label(d, widgets::kResolutionValue), "32x18");
  EXPECT_EQ(Label(d, widgets::kQualityValue), "8 samples");
  EXPECT_EQ(Label(d, widgets::kElapsedTimeValue), "00:00:00.5");
  // Five of the eight passes are done after 500 ms: 5/8 is 62.5%, shown without the fraction.
  EXPECT_EQ(Label(d, widgets::kProgressValue), "62%");
  EXPECT_TRUE(HasLine(d, "[00:00:00][Config]Config: quality: 8 samples")) << ::testing::PrintToString(d.editor);

  // Ray tracing is on by now, so this select turns it off; the 100 ms give the dialog time for a
  // drain.
  Lines("select RayTracingToggleHdr\nadvance 100\n");
  d = Dialog(1);
  EXPECT_EQ(d.progressBar, 0);  // progress -1: the render stopped
  EXPECT_EQ(Label(d, widgets::kEstimatedTimeValue), "--");
  // A render still going would change the elapsed time or the editor within these two seconds.
  Lines("advance 2000\n");
  const korhost::DialogState later = Dialog(1);
  EXPECT_EQ(later.editor, d.editor);
  EXPECT_EQ(later.labels, d.labels);
}

TEST_F(RenderSessionThreadTest, RenderRestartsWithTheNewSettingsAfterSetHardwareGpu) {
  Lines(std::string(kRayTracingInA) + "advance 300\nset hardware gpu\nadvance 200\n");
  const korhost::DialogState d = Dialog(1);
  // The two blanks at the end belong to the expected text, as HasLine compares whole lines.
  EXPECT_TRUE(HasLine(d, "[00:00:00][Warning]GPU rendering asked, but no GPU device is available: "
                         "rendering on the CPU  "))
      << ::testing::PrintToString(d.editor);
  koremu::RenderView view;
  ASSERT_TRUE(koremu::DescribeRender("A", view));
  // A render that had simply gone on would stand at five passes after 500 ms.
  EXPECT_EQ(view.passes, 2);  // the new render's, since the restart at 300 ms
  EXPECT_TRUE(view.rendering);
}

// On real time the render thread reports into the module while the user unloads it.
TEST_F(RenderSessionThreadTest, RenderThreadRunningAtUnloadIsStoppedFirst) {
  // With 100000 samples the render is far from done when the unload comes.
  koremu::RenderOptions options = vrttc_test::TinyRender(100000, 2);
  options.stressRecordsPerSecond = 2000;
  ASSERT_TRUE(vrttc_test::RenderingOn(options));
  // Both clocks are switched before the script starts the render.
  koremu::SetRealTime(true);
  runner.SetRealTime(true);
  Lines(kRayTracingInA);
  koremu::RenderView view;
  // The time limit turns a render that never reaches three passes into a failed check below
  // instead of an endless loop.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (koremu::DescribeRender("A", view) && view.passes < 3 && std::chrono::steady_clock::now() < deadline)
    koremu::RunFor(10);
  EXPECT_GE(view.passes, 3);
  koremu::RunFor(150);  // a drain period: the dialog takes in what was queued
  EXPECT_NE(Label(Dialog(1), widgets::kProgressValue), "(--)");
  Lines("unload\n");
  ASSERT_TRUE(koremu::DescribeRender("A", view));
  EXPECT_FALSE(view.rendering);
}

}  // namespace
