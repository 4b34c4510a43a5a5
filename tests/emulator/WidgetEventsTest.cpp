// Widget events: user actions fire them, handlers reach only live targets, windows notify closing.
#include "KORVidControls.h"
#include "KORVidFraWindow.h"
#include "ModuleFixture.h"
#include "WidgetTestSupport.h"
#include "koremu/Host.h"
#include "koremu/Journal.h"
#include "koremu/Widgets.h"

#include <gtest/gtest.h>

namespace {

using vrttc_test::EventTarget;
using vrttc_test::WidgetOwner;
using Log = std::vector<std::string>;

class WidgetEventsTest : public vrttc_test::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    owner = WidgetOwner::Make();
    target = EventTarget::Make(&log);
    check = KORVidCtlCheckBox::CreateCheckBox(owner, "Check");
    target->Bind(check, KORVidCtlButton::CheckStateChanged, &EventTarget::OnCheckStateChanged);
    target->Bind(check, KORVidCtlButton::Click, &EventTarget::OnClick);
  }
  void TearDown() override {
    if (owner) owner->Release();
    if (target) target->Release();
    HostTest::TearDown();
  }

  WidgetOwner* owner = nullptr;
  EventTarget* target = nullptr;
  KORVidCtlCheckBox* check = nullptr;
  Log log;
};

TEST_F(WidgetEventsTest, AUserClickFiresCheckStateChangedThenClickAndCodeFiresNothing) {
  check->SetCheckState(1);
  check->SetCheckState(0);
  EXPECT_TRUE(log.empty());

  ASSERT_TRUE(koremu::UserSetCheck(check, true));
  EXPECT_EQ(log, (Log{"CheckStateChanged Check", "Click Check"}));
  EXPECT_EQ(check->GetCheckState(), 1);

  log.clear();
  ASSERT_TRUE(koremu::UserSetCheck(check, true));
  EXPECT_EQ(log, (Log{"Click Check"})) << "a click that changes nothing is still a click";

  log.clear();
  ASSERT_TRUE(koremu::UserSetCheck(check, false));
  EXPECT_EQ(log, (Log{"CheckStateChanged Check", "Click Check"}));
  EXPECT_EQ(check->GetCheckState(), 0);

  EXPECT_FALSE(koremu::UserSetCheck(new KORVidGPLabel(owner, "Label", 0), true));
  EXPECT_FALSE(koremu::UserSetCheck(nullptr, true));
}

TEST_F(WidgetEventsTest, AnEventAfterItsTargetDiedCallsNothing) {
  const std::size_t withTarget = koremu::LiveObjectCount();
  target->Release();
  target = nullptr;
  EXPECT_EQ(koremu::LiveObjectCount(), withTarget - 1) << "the handlers do not hold their target";
  ASSERT_TRUE(koremu::UserSetCheck(check, true));
  EXPECT_TRUE(log.empty());
}

TEST_F(WidgetEventsTest, TheTargetIsHeldWhileItsHandlerRuns) {
  KORBaseUnknown_WR weak(target);
  // The target lets go of its only holder from inside the call.
  target->during = [this] {
    if (target) target->Release();
    target = nullptr;
  };
  ASSERT_TRUE(koremu::UserSetCheck(check, true));
  EXPECT_EQ(log, (Log{"CheckStateChanged Check"})) << "Click finds the target gone";
  EXPECT_EQ(weak.Get(), nullptr);
}

TEST_F(WidgetEventsTest, AHandlerMayDestroyTheCommandThatOwnsTheWidget) {
  const std::size_t before = koremu::LiveObjectCount();
  target->during = [this] {
    if (owner) owner->Release();
    owner = nullptr;
  };
  KORBaseUnknown_WR weakCheck(check);
  ASSERT_TRUE(koremu::UserSetCheck(check, true));
  EXPECT_EQ(log, (Log{"CheckStateChanged Check", "Click Check"}))
      << "the sender lives until the user's click is over";
  EXPECT_EQ(weakCheck.Get(), nullptr);
  // The owner, the check box and its two handlers are gone.
  EXPECT_EQ(koremu::LiveObjectCount(), before - 4);
}

TEST_F(WidgetEventsTest, AUserChoiceOfALineFiresComboSelect) {
  auto* combo = KORVidCtlSimpleCombo::CreateSimpleCombo(owner, "Combo", 0);
  for (const char* text : {"Progress", "Info", "Warning"}) combo->SetLine(text, nullptr, -1, 0, "");
  target->Bind(combo, KORVidCtlBaseCombo::ComboSelect, &EventTarget::OnComboSelect);

  combo->SetSelectedIndex(1);
  EXPECT_TRUE(log.empty());
  ASSERT_TRUE(koremu::UserSelectLine(combo, 2));
  EXPECT_EQ(log, (Log{"ComboSelect Combo"}));
  EXPECT_EQ(combo->GetSelectedIndex(), 2);

  log.clear();
  EXPECT_FALSE(koremu::UserSelectLine(combo, 3));
  EXPECT_FALSE(koremu::UserSelectLine(combo, -1));
  EXPECT_FALSE(koremu::UserSelectLine(check, 0)) << "no combo";
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(combo->GetSelectedIndex(), 2);
}

TEST_F(WidgetEventsTest, ClosingAToolWindowReachesItsAnalyseNotificationCallback) {
  auto* window = new KORVidFraPanel(owner, "Panel", 1, 0);
  window->SetAutoCloseFlag(0);
  owner->AddAnalyseNotificationCB(window, window->GetCloseNotification(),
                                  static_cast<KORSubscriberMethod>(&WidgetOwner::OnClose), nullptr);
  EXPECT_EQ(koremu::JournalEntries("AddCallback").back().rfind("AddCallback Panel KORVidFraWindow_Close ", 0), 0u);

  koremu::JournalClear();
  koremu::UserClose(window);
  EXPECT_EQ(owner->closes, (Log{"KORVidFraWindow_Close"}));
  EXPECT_EQ(owner->closeData, static_cast<void*>(window));
  EXPECT_EQ(window->GetContentVisibleState(), 1) << "without auto-close the window stays";
  EXPECT_TRUE(koremu::JournalEntries("SetVisibleFlag").empty());

  window->SetAutoCloseFlag(1);
  koremu::UserClose(window);
  EXPECT_EQ(owner->closes.size(), 2u);
  EXPECT_EQ(window->GetContentVisibleState(), 0);
  EXPECT_EQ(koremu::JournalEntries("SetVisibleFlag"), (Log{"SetVisibleFlag Panel 0"}));
}

}  // namespace
