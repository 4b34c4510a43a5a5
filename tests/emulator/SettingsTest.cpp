// Tests of settings repositories, renderer settings, view modes and the rendering quality manager.
#include "ModuleFixture.h"
#include "TestSubscriber.h"

#include "KORManageNuvelarRepository.h"
#include "KORSettingRepository.h"
#include "KORViewer.h"
#include "KORVisRenderingQualityManager.h"
#include "koremu/Frame.h"
#include "koremu/Host.h"
#include "koremu/Journal.h"
#include "koremu/Renderer.h"
#include "koremu/WholeHost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vrttc_test {
namespace {

using Strings = std::vector<std::string>;

// Looks up a settings repository by name, giving null for an unknown one. The tests below
// subscribe a Recorder to a repository, change a setting either as the module would or as the user
// would, and then compare two traces: the notifications recorded and the journal. Calls made
// through the module's interface appear in both, while user edits notify without a journal entry.
// Journals are cleared after the set-up, so the expected lists hold just the calls under test.
KORSettingRepository* Repo(const char* name) {
  return KORSettingRepository::GetRepository(name, 0, 1, nullptr);
}

class SettingsTest : public HostTest {
 protected:
  // Subscribes to a repository's modifications.
  KORSettingRepository* Watch(Recorder* recorder, const char* name) {
    KORSettingRepository* repository = Repo(name);
    // An EXPECT rather than an ASSERT, because GoogleTest's fatal assertions need a function that
    // returns void. Hence the separate null check before subscribing.
    EXPECT_NE(repository, nullptr) << name;
    if (repository) recorder->Subscribe(repository, KORSettingRepository::Repository_Modified);
    return repository;
  }
  // Creates a window with a viewer in layout "L" and returns that viewer. If creation fails, the
  // expectation reports the error text.
  KORViewer* ViewerOf(const std::string& window) {
    koremu::SetCurrentLayout("L");
    std::string error;
    EXPECT_TRUE(koremu::CreateWindow(window, true, error)) << error;
    return koremu::FindWindow(window)->GetViewer();
  }
};

class KnownRepositoryTest : public SettingsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(KnownRepositoryTest, OnePerNameAndItsModificationCarriesIt) {
  Held recorder(Recorder::Make());
  KORSettingRepository* repository = Watch(recorder.recorder, GetParam());
  ASSERT_NE(repository, nullptr);
  // A second lookup must give the same object, or subscribers and modifiers could end up with
  // different ones.
  EXPECT_EQ(Repo(GetParam()), repository);
  EXPECT_STREQ(repository->GetName().ConvertToChar(), GetParam());
  EXPECT_EQ(koremu::SubscriptionCount(GetParam()), 1);

  EXPECT_TRUE(koremu::ModifyRepository(GetParam()));
  // Fatal, because the next lines index the first event.
  ASSERT_EQ(recorder->events.size(), 1u);
  EXPECT_EQ(recorder->events[0].notification, "Repository_Modified");
  // The notification's data is the repository pointer itself, so a subscriber to several
  // repositories can tell which one changed.
  EXPECT_EQ(recorder->events[0].data, static_cast<void*>(repository));
}

INSTANTIATE_TEST_SUITE_P(Names, KnownRepositoryTest,
                         ::testing::Values("NuvelarPreciseRepository", "KORVisRayTracing",
                                           "PictoriaSettings", "RenderingLiveSettings",
                                           "RenderingBatchSettings", "FrameGeneral"));

TEST_F(SettingsTest, UnknownRepositoryNamesYieldNothing) {
  // Names must match exactly: a change of case or a trailing space makes them unknown. Modifying
  // such a name reports false.
  for (const char* name : {"", "Unknown", "nuvelarpreciserepository", "FrameGeneral "}) {
    EXPECT_EQ(Repo(name), nullptr) << '"' << name << '"';
    EXPECT_FALSE(koremu::ModifyRepository(name)) << '"' << name << '"';
  }
}

TEST_F(SettingsTest, ModuleSettersJournalStoreAndNotify) {
  Held recorder(Recorder::Make());
  KORSettingRepository* repository = Watch(recorder.recorder, "NuvelarPreciseRepository");
  // Cleared after subscribing, so that the comparison below sees the two setters alone.
  koremu::JournalClear();

  KORManageNuvelarRepository::KORSetHardwareMode(KORManageNuvelarRepository::GPU);
  KORManageNuvelarRepository::KORSetDistributedRendering(1);

  EXPECT_EQ(koremu::JournalEntries(),
            (Strings{"KORSetHardwareMode 1", "KORSetDistributedRendering 1"}));
  // One event per setter call, both from the same repository.
  ASSERT_EQ(recorder->events.size(), 2u);
  for (const Recorder::Event& event : recorder->events) EXPECT_EQ(event.data, static_cast<void*>(repository));
  EXPECT_EQ(KORManageNuvelarRepository::KORGetHardwareMode(), KORManageNuvelarRepository::GPU);
  EXPECT_EQ(KORManageNuvelarRepository::KORGetDistributedRendering(), 1);

  KORManageNuvelarRepository::KORSetHardwareMode(KORManageNuvelarRepository::CPU);
  KORManageNuvelarRepository::KORSetDistributedRendering(0);
  // The recorder keeps adding up: two events from switching on and two from switching back.
  EXPECT_EQ(recorder->events.size(), 4u);
  EXPECT_EQ(KORManageNuvelarRepository::KORGetHardwareMode(), KORManageNuvelarRepository::CPU);
  EXPECT_EQ(KORManageNuvelarRepository::KORGetDistributedRendering(), 0);
}

TEST_F(SettingsTest, UserEditsNotifyWithoutJournalAndResetRestoresDefaults) {
  Held recorder(Recorder::Make());
  Watch(recorder.recorder, "NuvelarPreciseRepository");
  koremu::JournalClear();

  koremu::UserSetHardwareMode(1);
  koremu::UserSetDistributed(true);
  koremu::UserSetHostname("render-farm.local");
  koremu::UserSetPort(4711);

  // Each of the four edits notifies by itself; they are not gathered into one event.
  EXPECT_EQ(recorder->events.size(), 4u);
  EXPECT_TRUE(koremu::JournalEntries().empty());
  EXPECT_EQ(KORManageNuvelarRepository::KORGetHardwareMode(), KORManageNuvelarRepository::GPU);
  EXPECT_EQ(KORManageNuvelarRepository::KORGetDistributedRendering(), 1);
  EXPECT_STREQ(KORManageNuvelarRepository::KORGetHostnameValue().ConvertToChar(), "render-farm.local");
  EXPECT_EQ(KORManageNuvelarRepository::KORGetPortValue(), 4711u);

  // The reset restores the default settings and also drops the recorder's subscription, as the
  // last check shows.
  koremu::ResetHost();
  const koremu::RendererView view = koremu::DescribeRenderer();
  EXPECT_EQ(view.hardware, 0);
  EXPECT_FALSE(view.distributed);
  EXPECT_EQ(view.hostname, "");
  EXPECT_EQ(view.port, 0u);
  EXPECT_EQ(koremu::SubscriptionCount("NuvelarPreciseRepository"), 0);
}

TEST_F(SettingsTest, ModuleViewModeChangeNotifiesFrameSettingsButAPokeDoesNot) {
  Held recorder(Recorder::Make());
  KORViewer* viewer = ViewerOf("A");
  KORSettingRepository* frameSettings = Watch(recorder.recorder, "FrameGeneral");
  koremu::JournalClear();

  // A poke changes the mode without going through SetViewMode, so the bit is set but neither an
  // event nor a journal entry follows.
  ASSERT_TRUE(koremu::PokeViewMode("A", true));
  EXPECT_NE(viewer->ViewMode(0x200000), 0);
  EXPECT_TRUE(koremu::DescribeWindows()[0].raytracing);
  EXPECT_TRUE(recorder->events.empty());
  EXPECT_TRUE(koremu::JournalEntries().empty());

  // The first argument selects the mode bit and the second clears it with 0 or sets it with 1. The
  // journal shows the bit in hexadecimal.
  viewer->SetViewMode(0x200000, 0);
  EXPECT_EQ(viewer->ViewMode(0x200000), 0);
  EXPECT_EQ(koremu::JournalEntries(), Strings{"SetViewMode A 0x200000 0"});
  ASSERT_EQ(recorder->events.size(), 1u);
  EXPECT_EQ(recorder->events[0].data, static_cast<void*>(frameSettings));

  viewer->SetViewMode(0x200000, 1);
  EXPECT_NE(viewer->ViewMode(0x200000), 0);
  // Entries filtered by call name keep their order, so the last one belongs to the latest call.
  EXPECT_EQ(koremu::JournalEntries("SetViewMode").back(), "SetViewMode A 0x200000 1");
  EXPECT_EQ(recorder->events.size(), 2u);

  // Other bits are independent of the ray-tracing bit.
  viewer->SetViewMode(0x4, 1);
  viewer->SetViewMode(0x200000, 0);
  EXPECT_NE(viewer->ViewMode(0x4), 0);
  // The mask 0x200004 combines both bits. Just 0x4 is set at this point and the answer is 0, so a
  // query for several bits succeeds only when all of them are set.
  EXPECT_EQ(viewer->ViewMode(0x200004), 0);

  std::string error;
  // A window can exist without a viewer; poking it fails just as for an unknown window.
  ASSERT_TRUE(koremu::CreateWindow("NoViewer", false, error)) << error;
  EXPECT_FALSE(koremu::PokeViewMode("NoViewer", true));
  EXPECT_FALSE(koremu::PokeViewMode("Unknown", true));
}

TEST_F(SettingsTest, QualityManagerJournalsTheWindowAndRecordsWhatTheViewerTookUp) {
  KORViewer* viewer = ViewerOf("A");
  koremu::JournalClear();
  // A user edit is not journalled, so it can follow the clearing without adding to the list
  // expected below.
  koremu::UserSetHardwareMode(1);

  KORVisRenderingQualityManager::EnableRTVM(viewer->GetSupport());
  KORVisRenderingQualityManager::UpdateRayTracingProperties(viewer->GetSupport());
  // Calls with a null support are journalled as "null" but reach no window, which is why both
  // counts for A stay at 1.
  KORVisRenderingQualityManager::EnableRTVM(nullptr);
  KORVisRenderingQualityManager::UpdateRayTracingProperties(nullptr);

  EXPECT_EQ(koremu::JournalEntries(),
            (Strings{"EnableRTVM A", "UpdateRayTracingProperties A", "EnableRTVM null",
                     "UpdateRayTracingProperties null"}));
  koremu::QualityView quality;
  ASSERT_TRUE(koremu::DescribeQuality("A", quality));
  EXPECT_TRUE(quality.enabled);
  EXPECT_EQ(quality.enableCount, 1);
  EXPECT_EQ(quality.updateCount, 1);
  // The viewer took up the hardware mode the user had set before the update.
  EXPECT_EQ(quality.lastTaken.hardware, 1);
  EXPECT_FALSE(koremu::DescribeQuality("Unknown", quality));
}

}  // namespace
}  // namespace vrttc_test
