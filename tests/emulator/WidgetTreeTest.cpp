// Widget toolkit ownership: widgets live and die with their command, failed creations yield null.
#include "KORVidControls.h"
#include "KORVidFraWindow.h"
#include "KORVidLayGrid.h"
#include "ModuleFixture.h"
#include "WidgetTestSupport.h"
#include "koremu/Frame.h"
#include "koremu/Host.h"
#include "koremu/WholeHost.h"
#include "koremu/Widgets.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using vrttc_test::EventTarget;
using vrttc_test::WidgetOwner;

class WidgetTreeTest : public vrttc_test::HostTest {};

TEST_F(WidgetTreeTest, WidgetsDieWithTheirCommandAndLeaveNothingBehind) {
  const std::size_t before = koremu::LiveObjectCount();
  WidgetOwner* owner = WidgetOwner::Make();
  std::vector<std::string> log;
  EventTarget* target = EventTarget::Make(&log);

  auto* grid = new KORVidLayGrid(owner, "Grid");
  auto* box = KORVidCtlGroupBox::CreateGroupBox(owner, "Box");
  auto* inner = new KORVidLayGrid(owner, "Grid");  // names may repeat
  auto* label = new KORVidGPLabel(owner, "Label", 0);
  auto* check = KORVidCtlCheckBox::CreateCheckBox(owner, "Check");
  auto* combo = KORVidCtlSimpleCombo::CreateSimpleCombo(owner, "Combo", 0);
  auto* editor = KORVidCtlTextEditor::CreateEditor(owner, "Editor");
  auto* bar = KORVidCtlProgressBar::CreateProgressBar(owner, "Bar");
  auto* window = new KORVidFraPanel(owner, "Panel", 1, 0);
  window->SetApplicativeWidget(grid);
  grid->SetConstraints(box, KORVidLayGridConstraints(0, 0, 1, 1, 1, 1, 1, 0));
  box->SetContent(inner);
  for (KORVidWidget* w : std::vector<KORVidWidget*>{label, check, combo, editor, bar})
    inner->SetConstraints(w, KORVidLayGridConstraints(0, 0, 1, 1, 1, 0, 1, 0));
  target->Bind(check, KORVidCtlButton::Click, &EventTarget::OnClick);

  const std::vector<KORVidWidget*> expected{grid, box, inner, label, check, combo, editor, bar, window};
  EXPECT_EQ(koremu::WidgetsOf(owner), expected);
  for (KORVidWidget* w : expected) {
    EXPECT_EQ(w->GetParentCommand(), owner);
    EXPECT_EQ(w->GetRefCount(), 1u) << "the tree holds one reference";
  }
  EXPECT_EQ(koremu::FindWidget(owner, "Grid"), grid);
  EXPECT_EQ(koremu::FindWidget(owner, "Grid", 1), inner);
  EXPECT_EQ(koremu::FindWidget(owner, "Grid", 2), nullptr);
  EXPECT_EQ(koremu::FindWidget(owner, "Missing"), nullptr);
  EXPECT_EQ(koremu::ToolWindowOf(owner), window);
  EXPECT_NE(editor->GetTextCursor(), nullptr);

  owner->Release();
  target->Release();
  EXPECT_EQ(koremu::LiveObjectCount(), before);
}

TEST_F(WidgetTreeTest, AFailedAllocationYieldsNullAndEntersNothing) {
  WidgetOwner* owner = WidgetOwner::Make();
  const std::vector<std::pair<const char*, std::function<KORVidWidget*()>>> creations{
      {"panel", [&] { return new KORVidFraPanel(owner, "W", 1, 0); }},
      {"grid", [&] { return new KORVidLayGrid(owner, "W"); }},
      {"label", [&] { return new KORVidGPLabel(owner, "W", 0); }},
      {"group box", [&] { return KORVidCtlGroupBox::CreateGroupBox(owner, "W"); }},
      {"check box", [&] { return KORVidCtlCheckBox::CreateCheckBox(owner, "W"); }},
      {"combo", [&] { return KORVidCtlSimpleCombo::CreateSimpleCombo(owner, "W", 0); }},
      {"editor", [&] { return KORVidCtlTextEditor::CreateEditor(owner, "W"); }},
      {"progress bar", [&] { return KORVidCtlProgressBar::CreateProgressBar(owner, "W"); }},
  };
  for (const auto& [kind, create] : creations) {
    const std::size_t before = koremu::LiveObjectCount();
    koremu::FailNextAllocations(1);
    EXPECT_EQ(create(), nullptr) << kind;
    EXPECT_EQ(koremu::LiveObjectCount(), before) << kind;
    EXPECT_TRUE(koremu::WidgetsOf(owner).empty()) << kind;
    // The failure is used up: the next creation succeeds.
    KORVidWidget* made = create();
    ASSERT_NE(made, nullptr) << kind;
    owner->Release();
    owner = WidgetOwner::Make();
  }
  owner->Release();
}

// Someone who took a reference of their own keeps the widget beyond its command: it must then
// point at nothing that is gone, and nothing gone may point at it.
TEST_F(WidgetTreeTest, AWidgetHeldBeyondItsCommandIsDetached) {
  const std::size_t before = koremu::LiveObjectCount();
  WidgetOwner* owner = WidgetOwner::Make();
  auto* window = new KORVidFraPanel(owner, "Panel", 1, 0);
  auto* grid = new KORVidLayGrid(owner, "Grid");
  auto* label = new KORVidGPLabel(owner, "Label", 0);
  auto* editor = KORVidCtlTextEditor::CreateEditor(owner, "Editor");
  window->SetApplicativeWidget(grid);
  grid->SetConstraints(label, KORVidLayGridConstraints(0, 0, 1, 1, 1, 0, 1, 0));
  grid->AddRef();
  label->AddRef();
  KORVidTextCursor* cursor = editor->GetTextCursor();
  cursor->AddRef();

  owner->Release();
  EXPECT_EQ(label->GetParentCommand(), nullptr);
  EXPECT_FALSE(koremu::IsShown(label)) << "its window is gone";
  label->SetText("still usable");
  cursor->MovePosition(1, 0, 1);
  cursor->InsertText("into nothing", 0);  // the editor is gone: nothing happens
  label->Release();  // the grid must not keep a cell for it
  grid->Release();
  cursor->Release();
  EXPECT_EQ(koremu::LiveObjectCount(), before);
}

TEST_F(WidgetTreeTest, AToolWindowRemembersTheWindowCurrentAtItsCreation) {
  WidgetOwner* owner = WidgetOwner::Make();
  auto* homeless = new KORVidFraPanel(owner, "Before", 1, 0);
  koremu::SetCurrentLayout("L");
  std::string error;
  ASSERT_TRUE(koremu::CreateWindow("A", true, error)) << error;
  auto* inA = new KORVidFraPanel(owner, "InA", 1, 0);
  ASSERT_TRUE(koremu::CreateWindow("B", true, error)) << error;

  EXPECT_EQ(koremu::CurrentWindowAtCreation(homeless), nullptr);
  EXPECT_EQ(koremu::CurrentWindowAtCreation(inA), koremu::FindWindow("A"));
  EXPECT_EQ(koremu::ToolWindowOf(owner), homeless) << "the first one";
  owner->Release();
}

TEST_F(WidgetTreeTest, WidgetsWithoutACommandGoAtReset) {
  const std::size_t before = koremu::LiveObjectCount();
  auto* label = new KORVidGPLabel(nullptr, "Orphan", 0);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(koremu::LiveObjectCount(), before + 1);
  koremu::ResetHost();
  EXPECT_EQ(koremu::LiveObjectCount(), before);
}

}  // namespace
