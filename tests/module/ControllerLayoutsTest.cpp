// Ray tracing across two layouts: the controller hears of the ray-traced window's deletion
// whichever layout it was subscribed to before.
#include "ControllerFixture.h"
#include "koremu/WholeHost.h"

namespace vrttc_test {
namespace {

class ControllerLayoutsTest : public ControllerTest {};

// An activation that did not switch on (a window without a viewer) leaves the layout
// subscriptions on its layout; the next activation, in another layout, moves them there, so
// that deleting its window switches ray tracing off instead of leaving it on in a window that is
// gone.
TEST_F(ControllerLayoutsTest, SubscriptionsFollowTheLayoutOfTheActivation) {
  Window("A", "L", /*withViewer=*/false);
  Workshop();
  Select("LocalNuvelarToggle");  // no viewer: nothing switches on
  Window("B", "M");
  Select("LocalNuvelarToggle");
  ASSERT_TRUE(RayTraced("B"));
  EXPECT_GE(koremu::SubscriptionCount("M"), 2);

  std::string error;
  ASSERT_TRUE(koremu::DeleteWindow("B", error)) << error;
  koremu::RunTurn();
  Window("C", "M");
  koremu::JournalClear();
  Select("LocalNuvelarToggle");
  EXPECT_TRUE(RayTraced("C")) << "the controller still took B for ray traced";
  EXPECT_EQ(Count(Journal({"SetViewMode"}), "SetViewMode C 0x200000 1"), 1);
}

}  // namespace
}  // namespace vrttc_test
