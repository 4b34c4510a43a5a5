// The controller's single instance, its set-up and its teardown at unload, seen from the host.
#include "ControllerFixture.h"

#include "KORMetaClass.h"
#include "koremu/Host.h"
#include "koremu/Modules.h"
#include "koremu/WholeHost.h"

namespace vrttc_test {
namespace {

using ControllerLifecycleTest = ControllerTest;

TEST_F(ControllerLifecycleTest, EveryHeaderCarriesTheOneControllerAndItsMetaClass) {
  StartInWindowA();
  KORBaseUnknown* controller = ControllerObject();
  ASSERT_NE(controller, nullptr);
  // Made on first use, then cached.
  koremu::JournalClear();
  EXPECT_STREQ(controller->IsA(), "RayTracingToggleCommandController");
  EXPECT_EQ(Journal(), (std::vector<std::string>{"fct_RetrieveMetaObject RayTracingToggleCommandController"}));
  EXPECT_TRUE(controller->IsAKindOf("RayTracingToggleCommandController"));
  EXPECT_TRUE(controller->IsAKindOf("KOREventSubscriber"));
  EXPECT_FALSE(controller->IsAKindOf("KORCommandHeader"));
  KORMetaClass* meta = controller->GetMetaObject();
  ASSERT_NE(meta, nullptr);
  EXPECT_EQ(meta->GetKindOfClass(), 1);
  EXPECT_STREQ(meta->GetExtendedType(), "KORNull");
  EXPECT_STREQ(meta->GetFrameworkName(), "VisualizationCommands");
  EXPECT_EQ(meta->GetBaseMeta(), KOREventSubscriber::MetaObject());
  EXPECT_GT(meta->GetInstanceSize(), sizeof(KOREventSubscriber));
  EXPECT_EQ(controller->GetMetaObject(), meta);
  EXPECT_EQ(Journal({"fct_RetrieveMetaObject"}).size(), 1u);

  // A second workshop start makes new headers, and they carry the same controller.
  Workshop();
  for (KORCommandHeader* header : koremu::ListedHeaders()) {
    KORAfrCommandHeaderArgs* args = header->GetArgs();
    ASSERT_NE(args, nullptr);
    EXPECT_EQ(args->Get("Controller").Get(), controller) << header->GetHeaderName().ConvertToChar();
    args->Release();
  }
}

TEST_F(ControllerLifecycleTest, SetUpMakesOneHiddenCurrentDialogAndSubscribes) {
  StartInWindowA();
  ASSERT_EQ(LogDialogs().size(), 1u);
  EXPECT_FALSE(DrainArmed(0)) << "the default dialog is hidden";

  // Set-up's subscriptions: five render settings, the access change, the renderer's log.
  for (const char* repository : kRenderRepositories)
    EXPECT_EQ(koremu::SubscriptionCount(repository), 1) << repository;
  EXPECT_EQ(koremu::SubscriptionCount("dispatcher"), 1);
  EXPECT_EQ(koremu::SubscriptionCount("logmanager"), 1);
  // Made by the first activation only.
  EXPECT_EQ(koremu::SubscriptionCount("FrameGeneral"), 0);
  EXPECT_EQ(Journal({"AddCallback"}),
            (std::vector<std::string>{
                "AddCallback RayTracingLogPanel KORVidFraWindow_Close",  // the default dialog's close
                "AddCallback L WINDOW_DELETED",  // the default dialog's own
                "AddCallback NuvelarPreciseRepository Repository_Modified",
                "AddCallback KORVisRayTracing Repository_Modified",
                "AddCallback PictoriaSettings Repository_Modified",
                "AddCallback RenderingLiveSettings Repository_Modified",
                "AddCallback RenderingBatchSettings Repository_Modified",
                "AddCallback dispatcher KORAfrAccessChangedNotification",
                "AddCallback logmanager KORVisRayTracingLogNotification"}));

  // The default dialog is the current one: it receives the renderer's records.
  EmitRecord();
  EXPECT_TRUE(DrainArmed(0));
}

TEST_F(ControllerLifecycleTest, SecondSetUpChangesNothing) {
  StartInWindowA();
  const auto headersBefore = koremu::DescribeHeaders().size();
  koremu::JournalClear();
  Workshop();
  // Only the add-in's new headers: the controller neither subscribes nor presents again.
  const auto journal = Journal();
  EXPECT_EQ(Journal({"AddCallback", "RemoveCallback", "SetIconName", "SetAvailable", "SetTitle",
                     "fct_RetrieveMetaObject"}),
            (std::vector<std::string>{"SetIconName NuvelarRenderingLog I_RayTracingToggle_LOG"}));
  EXPECT_EQ(LogDialogs().size(), 1u);
  EXPECT_EQ(koremu::DescribeHeaders().size(), 2 * headersBefore);
  for (const char* repository : kRenderRepositories)
    EXPECT_EQ(koremu::SubscriptionCount(repository), 1) << repository;
  EXPECT_EQ(koremu::SubscriptionCount("dispatcher"), 1);
  EXPECT_EQ(koremu::SubscriptionCount("logmanager"), 1);
}

TEST_F(ControllerLifecycleTest, SetUpWithoutFrameSkipsTheAccessChangeForGood) {
  Window("A");
  koremu::SetFrameExists(false);
  Workshop();
  EXPECT_EQ(koremu::SubscriptionCount("dispatcher"), 0);
  EXPECT_EQ(koremu::SubscriptionCount("logmanager"), 1);
  koremu::SetFrameExists(true);
  Workshop();
  EXPECT_EQ(koremu::SubscriptionCount("dispatcher"), 0);
  // Access changes do not reach the controller.
  koremu::JournalClear();
  koremu::SendAccessChanged();
  EXPECT_EQ(Journal({"SetCmdState", "SetIconName"}), std::vector<std::string>{});
}

TEST_F(ControllerLifecycleTest, UnloadDestroysTheControllerWhateverItsCountAndEveryDialog) {
  Window("A");
  Window("B");
  Workshop();
  Select("NuvelarRenderingLog");  // a dialog for B
  Activate("A");
  Select("NuvelarRenderingLog");  // and one for A
  Select("RayTracingToggleHdr");  // the frame settings subscription
  ASSERT_EQ(LogDialogs().size(), 3u);
  ASSERT_TRUE(RayTraced("A"));

  // An extra holder: unload must destroy the controller regardless.
  KORBaseUnknown* controller = ControllerObject();
  ASSERT_NE(controller, nullptr);
  controller->AddRef();
  KORBaseUnknown_WR watch(controller);
  koremu::JournalClear();
  Unload();
  EXPECT_EQ(watch.Get(), nullptr);

  for (const auto& dialog : LogDialogs()) {
    EXPECT_TRUE(dialog.destroyed);
    EXPECT_EQ(dialog.delayedDestructionRequests, 1);
  }
  const auto journal = Journal();
  EXPECT_EQ(Count(journal, "RemoveCallback dispatcher"), 1);
  EXPECT_EQ(Count(journal, "RemoveCallback logmanager"), 1);
  EXPECT_EQ(Count(journal, "RemoveCallback FrameGeneral"), 1);
  for (const char* repository : kRenderRepositories)
    EXPECT_EQ(Count(journal, std::string("RemoveCallback ") + repository), 1) << repository;
  // Teardown leaves the viewer as it is.
  EXPECT_EQ(Count(journal, "SetViewMode A 0x200000 0"), 0);
  EXPECT_EQ(koremu::SubscriptionCount("FrameGeneral"), 0);
  EXPECT_EQ(koremu::SubscriptionCount("L"), 0);

  // Nothing the controller subscribed to can reach it any more.
  koremu::JournalClear();
  EXPECT_TRUE(koremu::ModifyRepository("FrameGeneral"));
  EXPECT_TRUE(koremu::ModifyRepository("NuvelarPreciseRepository"));
  koremu::SendAccessChanged();
  EmitRecord();
  EXPECT_EQ(Journal(), std::vector<std::string>{});
}

TEST_F(ControllerLifecycleTest, LastReleaseAndUnloadHookNeverBothDestroy) {
  StartInWindowA();
  KORBaseUnknown_WR watch(ControllerObject());
  ASSERT_NE(watch.Get(), nullptr);
  // The headers go first at unload and take the controller with them; the hook then finds
  // nothing left to destroy (a second destruction would be caught by the sanitizers).
  Unload();
  EXPECT_EQ(watch.Get(), nullptr);
  ASSERT_EQ(LogDialogs().size(), 1u);
  EXPECT_TRUE(LogDialogs()[0].destroyed);
  EXPECT_EQ(LogDialogs()[0].delayedDestructionRequests, 1);
}

TEST_F(ControllerLifecycleTest, UnloadBeforeTheWorkshopDestroysNothing) {
  const auto before = koremu::LiveObjectCount();
  koremu::JournalClear();
  Unload();
  EXPECT_EQ(Journal({"RemoveCallback", "RequestDelayedDestruction"}), std::vector<std::string>{});
  EXPECT_LE(koremu::LiveObjectCount(), before);
}

}  // namespace
}  // namespace vrttc_test
