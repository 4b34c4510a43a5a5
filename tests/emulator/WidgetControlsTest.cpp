// Widget controls and layout: editor cursor, combo lines, shown state, height re-fit, journal, picture.
#include "KORVidControls.h"
#include "KORVidFraWindow.h"
#include "KORVidLayGrid.h"
#include "ModuleFixture.h"
#include "WidgetTestSupport.h"
#include "koremu/Journal.h"
#include "koremu/Widgets.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using vrttc_test::WidgetOwner;
using Lines = std::vector<std::string>;

// Places a child by column and row. The column span is the one other thing a caller can vary, as
// the progress bar does with Cell(0, 3, 3); the remaining constraints are fixed, so the row counts
// expected below depend on the row arguments alone.
KORVidLayGridConstraints Cell(int column, int row, int columnSpan = 1) {
  return KORVidLayGridConstraints(column, row, columnSpan, 1, 1, 1, 1, 0);
}

// Gives a test a fresh host and one owner, which is passed as the parent when widgets are created
// and is also the root for FindWidget lookups by name.
class WidgetControlsTest : public vrttc_test::HostTest {
 protected:
  // The owner is made after the host is set up and released before the host is torn down, so
  // widgets are not created or dropped without a host around them. Keep the two orders mirrored.
  void SetUp() override {
    HostTest::SetUp();
    owner = WidgetOwner::Make();
  }
  void TearDown() override {
    owner->Release();
    HostTest::TearDown();
  }

  // A box in `grid` at `row` whose content grid holds one label; hidden boxes give up their room.
  KORVidCtlGroupBox* Box(KORVidLayGrid* grid, int row, const char* label) {
    // The names of the inner widgets derive from the label: "Box" gives a grid "BoxGrid" and a
    // text "BoxText". The shown-state test finds its label by that derived name, so changing the
    // suffixes breaks the lookup.
    auto* box = KORVidCtlGroupBox::CreateGroupBox(owner, label);
    box->SetLabel(label);
    box->SetLayoutWhenUnvisibleFlag(0);
    auto* content = new KORVidLayGrid(owner, std::string(label) + "Grid");
    auto* text = new KORVidGPLabel(owner, std::string(label) + "Text", 0);
    text->SetText("text");
    content->SetConstraints(text, Cell(0, 0));
    box->SetContent(content);
    grid->SetConstraints(box, Cell(0, row));
    return box;
  }

  WidgetOwner* owner = nullptr;
};

// Follows one cursor through inserts and whole-text replacements. After MovePosition(1, 0, 1) an
// insert lands behind the last line, and after MovePosition(0, 0, 1) it lands before the first.
TEST_F(WidgetControlsTest, TheCursorInsertsWhereItWasMoved) {
  auto* editor = KORVidCtlTextEditor::CreateEditor(owner, "Editor");
  KORVidTextCursor* cursor = editor->GetTextCursor();
  ASSERT_NE(cursor, nullptr);
  editor->SetText("b\r\n");
  cursor->MovePosition(1, 0, 1);
  cursor->InsertText("c\r\n", 0);
  cursor->InsertText("d\r\n", 0);  // the cursor moved past the text it inserted
  EXPECT_EQ(koremu::EditorLines(editor), (Lines{"b", "c", "d"}));
  cursor->MovePosition(0, 0, 1);
  cursor->InsertText("a\r\n", 0);
  EXPECT_EQ(koremu::EditorLines(editor), (Lines{"a", "b", "c", "d"}));

  editor->SetText("x\n");  // the cursor goes to the end of the new text
  cursor->InsertText("y", 0);
  // The lone "\n" comes back as it was set: the editor's text is not rewritten to "\r\n".
  EXPECT_EQ(std::string(editor->GetText().ConvertToChar()), "x\ny");
  // The cursor fetched at the start stays usable after the text is emptied, and text without a
  // line end still counts as one line.
  editor->SetText("");
  cursor->InsertText("only", 0);
  EXPECT_EQ(koremu::EditorLines(editor), (Lines{"only"}));
}

// A selection made by moving with the anchor left behind (mode 1) is what InsertText replaces.
struct SelectionCase {
  // Becomes the last part of the generated test's name, so it must be unique in the table and hold
  // only letters, digits or underscores.
  const char* name;
  // Played in order before the single insert. In the table the first move has mode 0, which sets
  // cursor and anchor together and so fixes where a selection begins.
  std::vector<std::array<int, 3>> moves;  // operation, mode, count
  const char* inserted;
  // What must remain of the starting lines a, b, c after the insert.
  Lines lines;
};

class WidgetCursorSelectionTest : public WidgetControlsTest,
                                  public ::testing::WithParamInterface<SelectionCase> {};

// Runs one row of the table: fill the editor, replay the moves, insert once, compare lines. For
// OldestLineDropped the cursor and anchor go to the start, the cursor then moves one line on and
// leaves the anchor, so "a\r\n" is selected and the empty insert removes it, leaving b and c.
TEST_P(WidgetCursorSelectionTest, InsertReplacesTheSelection) {
  auto* editor = KORVidCtlTextEditor::CreateEditor(owner, "Editor");
  KORVidTextCursor* cursor = editor->GetTextCursor();
  ASSERT_NE(cursor, nullptr);
  editor->SetText("a\r\nb\r\nc\r\n");
  for (const auto& move : GetParam().moves) cursor->MovePosition(move[0], move[1], move[2]);
  cursor->InsertText(GetParam().inserted, 0);
  EXPECT_EQ(koremu::EditorLines(editor), GetParam().lines);
}

// The count is cut off at the end of the text: nine lines asked from the start of three select all
// three. An unknown operation leaves the cursor at the end and selects nothing, so "d" is
// appended.
INSTANTIATE_TEST_SUITE_P(
    Moves, WidgetCursorSelectionTest,
    ::testing::Values(
        SelectionCase{"OldestLineDropped", {{0, 0, 1}, {2, 1, 1}}, "", {"b", "c"}},
        SelectionCase{"TwoLinesDropped", {{0, 0, 1}, {2, 1, 2}}, "", {"c"}},
        SelectionCase{"PastTheEndSelectsTheRest", {{0, 0, 1}, {2, 1, 9}}, "", {}},
        SelectionCase{"SelectionReplaced", {{0, 0, 1}, {2, 1, 1}}, "z\r\n", {"z", "b", "c"}},
        // Mode 0 takes the anchor along: nothing is selected, the text goes in at the cursor.
        SelectionCase{"MoveWithoutSelecting", {{0, 0, 1}, {2, 0, 1}}, "x\r\n", {"a", "x", "b", "c"}},
        // The anchor stays where mode 0 left it; selecting backwards works the same.
        SelectionCase{"BackwardSelection", {{1, 0, 1}, {0, 1, 1}}, "", {}},
        SelectionCase{"UnknownOperationStays", {{1, 0, 1}, {7, 1, 1}}, "d\r\n", {"a", "b", "c", "d"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A log that appends at the end and drops its oldest line at the start keeps exactly its newest
// lines however long it runs, through every compaction of the dropped text.
TEST_F(WidgetControlsTest, AppendingAndDroppingTheOldestKeepsTheNewestLines) {
  auto* editor = KORVidCtlTextEditor::CreateEditor(owner, "Editor");
  KORVidTextCursor* cursor = editor->GetTextCursor();
  ASSERT_NE(cursor, nullptr);
  constexpr int kKept = 50;
  for (int i = 0; i < 20000; ++i) {
    // Needed in every round, because dropping the oldest line leaves the cursor at the start of
    // the text.
    cursor->MovePosition(1, 0, 1);
    cursor->InsertText(("line " + std::to_string(i) + "\r\n").c_str(), 0);
    if (i >= kKept) {
      // Mode 0 must come first to bring the anchor to the start. The mode 1 move then stretches
      // the selection over one line, and the empty insert deletes it.
      cursor->MovePosition(0, 0, 1);
      cursor->MovePosition(2, 1, 1);
      cursor->InsertText("", 0);
    }
  }
  const Lines lines = koremu::EditorLines(editor);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kKept));
  EXPECT_EQ(lines.front(), "line 19950");
  EXPECT_EQ(lines.back(), "line 19999");
  // An insertion at the start after all that still lands at the start.
  cursor->MovePosition(0, 0, 1);
  cursor->InsertText("first\r\n", 0);
  EXPECT_EQ(koremu::EditorLines(editor).front(), "first");
  EXPECT_EQ(std::string(editor->GetText().ConvertToChar()).substr(0, 19), "first\r\nline 19950\r\n");
}

TEST_F(WidgetControlsTest, EditorLinesSplitOnEitherLineEnd) {
  // A line end closes a line and does not open another, so "a\r\nb\r\n" is two lines, not three.
  // That is also why "" gives no line while "\n" gives one empty line.
  const std::vector<std::pair<const char*, Lines>> cases{
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\n\nb\n", {"a", "", "b"}},
      {"a\r\n\r\n", {"a", ""}},
      {"\n", {""}},
  };
  auto* editor = KORVidCtlTextEditor::CreateEditor(owner, "Editor");
  for (const auto& [text, lines] : cases) {
    editor->SetText(text);
    EXPECT_EQ(koremu::EditorLines(editor), lines) << '"' << text << '"';
  }
  // A widget that is not an editor gives an empty list, not a failure.
  EXPECT_TRUE(koremu::EditorLines(new KORVidGPLabel(owner, "Label", 0)).empty());
}

// Setting the read-only flag changes the background by itself. The second half gives an editable
// editor that same colour explicitly and expects it to hold; comparing red is enough, since the
// two looks are first shown to differ there.
TEST_F(WidgetControlsTest, AReadOnlyEditorsBackgroundKeepsItsLookOnceSet) {
  auto* editor = KORVidCtlTextEditor::CreateEditor(owner, "Editor");
  const KORVidColor editable = editor->GetBackgroundColor();
  editor->SetReadOnlyFlag(1);
  const KORVidColor readOnly = editor->GetBackgroundColor();
  EXPECT_NE(readOnly.rgb.red, editable.rgb.red);
  editor->SetReadOnlyFlag(0);
  editor->SetBackgroundColor(readOnly);
  EXPECT_EQ(editor->GetBackgroundColor().rgb.red, readOnly.rgb.red);
}

TEST_F(WidgetControlsTest, ComboLinesAppendReplaceAndSelect) {
  auto* combo = KORVidCtlSimpleCombo::CreateSimpleCombo(owner, "Combo", 0);
  // -1 means no line is selected, which is how a new combo starts.
  EXPECT_EQ(combo->GetSelectedIndex(), -1);
  const KORString image("I_Line");
  combo->SetLine("A", nullptr, -1, 0, "");
  combo->SetLine("B", &image, -1, 0, "");
  combo->SetLine("C", nullptr, 2, 0, "");  // just past the end: appended
  combo->SetLine("b", &image, 1, 0, "");   // replaced
  combo->SetLine("Z", nullptr, 7, 0, "");  // would leave a hole: ignored
  EXPECT_EQ(koremu::ComboLines(combo), (Lines{"A", "b", "C"}));
  EXPECT_EQ(combo->GetLineCount(), 3);

  KORUnicodeString text;
  KORString got;
  // GetLine returns 0 and fills both outputs for a valid index. With three lines the valid indexes
  // are 0 to 2, so 3 gives -1.
  EXPECT_EQ(combo->GetLine(1, text, got), 0);
  EXPECT_EQ(std::string(text.ConvertToChar()), "b");
  EXPECT_EQ(std::string(got.ConvertToChar()), "I_Line");
  EXPECT_EQ(combo->GetLine(3, text, got), -1);

  // Only the first of these three calls takes effect: 3 is past the last line and -2 is below -1,
  // the value that clears the selection.
  combo->SetSelectedIndex(2);
  combo->SetSelectedIndex(3);
  combo->SetSelectedIndex(-2);
  EXPECT_EQ(combo->GetSelectedIndex(), 2) << "out of range is ignored";
  combo->SetSelectedIndex(-1);
  EXPECT_EQ(combo->GetSelectedIndex(), -1);
}

// Counts the rows the window was last fitted to, which can lag behind what is visible. Main has
// four rows: the check box and three boxes.
TEST_F(WidgetControlsTest, AHiddenBoxGivesUpItsRowAtTheNextRefit) {
  auto* window = new KORVidFraPanel(owner, "Panel", 1, 0);
  auto* main = new KORVidLayGrid(owner, "Main");
  window->SetApplicativeWidget(main);
  auto* checks = KORVidCtlCheckBox::CreateCheckBox(owner, "Check");
  main->SetConstraints(checks, Cell(0, 0));
  KORVidCtlGroupBox* first = Box(main, 1, "First");
  KORVidCtlGroupBox* second = Box(main, 2, "Second");
  KORVidCtlGroupBox* keeper = Box(main, 3, "Keeper");
  keeper->SetLayoutWhenUnvisibleFlag(1);

  EXPECT_EQ(koremu::FittedRows(window), 0) << "never re-fitted";
  window->SetVerticallyCompactFlag(1);
  EXPECT_EQ(koremu::FittedRows(window), 4);

  second->SetVisibleFlag(0);
  keeper->SetVisibleFlag(0);  // hidden, but it keeps its room
  EXPECT_EQ(koremu::FittedRows(window), 4) << "the height changes only when it is re-fitted";
  // The flag is already 1 from the first fit, so it is switched off and on again to get a new fit.
  // Second drops out and Keeper holds its row though hidden: check box, First and Keeper make 3.
  window->SetVerticallyCompactFlag(0);
  window->SetVerticallyCompactFlag(1);
  EXPECT_EQ(koremu::FittedRows(window), 3);

  first->SetVisibleFlag(0);
  // The opposite order, 1 then 0, must leave the window fitted as well: with First gone too, the
  // check box and Keeper make 2.
  window->SetVerticallyCompactFlag(1);
  window->SetVerticallyCompactFlag(0);
  EXPECT_EQ(koremu::FittedRows(window), 2);

  first->SetVisibleFlag(1);
  second->SetVisibleFlag(1);
  window->SetVerticallyCompactFlag(1);
  // Keeper is still hidden here, yet the count is back to 4 because it never gave up its row.
  EXPECT_EQ(koremu::FittedRows(window), 4);
  EXPECT_EQ(koremu::JournalEntries("SetVerticallyCompactFlag").front(), "SetVerticallyCompactFlag Panel 1");
}

// Visibility is tested along the chain from label to BoxGrid, Box, Main and Panel. Hiding a link
// hides what is inside it, not what contains it, so Main stays shown when Box is hidden.
TEST_F(WidgetControlsTest, AWidgetIsShownOnlyWhenEverythingUpToItsWindowIs) {
  auto* window = new KORVidFraPanel(owner, "Panel", 1, 0);
  auto* main = new KORVidLayGrid(owner, "Main");
  window->SetApplicativeWidget(main);
  KORVidCtlGroupBox* box = Box(main, 0, "Box");
  KORVidWidget* label = koremu::FindWidget(owner, "BoxText");
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(koremu::IsShown(label));

  box->SetVisibleFlag(0);
  EXPECT_FALSE(koremu::IsShown(label));
  EXPECT_TRUE(koremu::IsShown(main));
  box->SetVisibleFlag(1);
  window->SetVisibleFlag(0);
  EXPECT_FALSE(koremu::IsShown(label));
  EXPECT_EQ(window->GetContentVisibleState(), 0);
  window->EnsureVisible();
  EXPECT_EQ(window->GetContentVisibleState(), 1);
  EXPECT_TRUE(koremu::IsShown(label));

  EXPECT_FALSE(koremu::IsShown(new KORVidGPLabel(owner, "Loose", 0))) << "in no window";
  // Entries come in call order. EnsureVisible shows the panel again without adding a
  // "SetVisibleFlag Panel 1" entry; it is journalled under its own name.
  EXPECT_EQ(koremu::JournalEntries("SetVisibleFlag"),
            (Lines{"SetVisibleFlag Box 0", "SetVisibleFlag Box 1", "SetVisibleFlag Panel 0"}));
  EXPECT_EQ(koremu::JournalEntries("EnsureVisible"), (Lines{"EnsureVisible Panel"}));
}

// Placing a widget in a second grid takes it out of the first, and a grid cannot be placed inside
// itself, directly or through a grid it contains.
TEST_F(WidgetControlsTest, ContainmentMovesWidgetsAndRefusesLoops) {
  auto* window = new KORVidFraPanel(owner, "Panel", 1, 0);
  auto* outer = new KORVidLayGrid(owner, "Outer");
  auto* inner = new KORVidLayGrid(owner, "Inner");
  auto* label = new KORVidGPLabel(owner, "Label", 0);
  window->SetApplicativeWidget(outer);
  outer->SetConstraints(inner, Cell(0, 0));
  outer->SetConstraints(label, Cell(0, 1));
  window->SetVerticallyCompactFlag(1);
  EXPECT_EQ(koremu::FittedRows(window), 2);

  inner->SetConstraints(label, Cell(0, 0));  // moved out of the outer grid
  inner->SetConstraints(outer, Cell(0, 1));  // the outer grid would contain itself: refused
  inner->SetConstraints(inner, Cell(0, 2));
  window->SetVerticallyCompactFlag(1);
  // Outer keeps just the row of Inner, so the count falls from 2 to 1. The label is still shown,
  // now reached through Inner, which proves the refused calls left the tree intact.
  EXPECT_EQ(koremu::FittedRows(window), 1);
  EXPECT_TRUE(koremu::IsShown(label));
}

// In the journal "\r\n" and "\n" both become a backslash followed by n, which keeps an entry on
// one line; the label's own text is untouched.
TEST_F(WidgetControlsTest, LabelTextsAreJournalledOnOneLine) {
  auto* label = new KORVidGPLabel(owner, "Value", 0);
  label->SetText("1920x1080");
  label->SetText("two\r\nlines\nhere");
  EXPECT_EQ(koremu::JournalEntries("SetText"),
            (Lines{"SetText Value 1920x1080", "SetText Value two\\nlines\\nhere"}));
  EXPECT_EQ(std::string(label->GetText().ConvertToChar()), "two\r\nlines\nhere");
}

// Builds one window with every kind of row and compares the whole drawing, so a change in padding
// or wording in the drawer shows up here.
TEST_F(WidgetControlsTest, DrawToolWindowShowsTheTreeRowByRow) {
  auto* window = new KORVidFraPanel(owner, "Panel", 1, 0);
  window->SetTitle("Demo");
  auto* main = new KORVidLayGrid(owner, "Main");
  window->SetApplicativeWidget(main);

  auto* checks = new KORVidLayGrid(owner, "Checks");
  main->SetConstraints(checks, Cell(0, 0));
  auto* one = KORVidCtlCheckBox::CreateCheckBox(owner, "One");
  one->SetLabel("One");
  one->SetCheckState(1);
  auto* two = KORVidCtlCheckBox::CreateCheckBox(owner, "Two");
  two->SetLabel("Two");
  checks->SetConstraints(two, Cell(1, 0));  // placed first, drawn second
  checks->SetConstraints(one, Cell(0, 0));

  auto* info = KORVidCtlGroupBox::CreateGroupBox(owner, "Info");
  info->SetLabel("Info");
  auto* infoGrid = new KORVidLayGrid(owner, "InfoGrid");
  info->SetContent(infoGrid);
  main->SetConstraints(info, Cell(0, 1));
  const char* rows[][2] = {{"Size: ", "--"}, {"Quality: ", "high"}};
  for (int row = 0; row < 2; ++row) {
    auto* name = new KORVidGPLabel(owner, "Name", 0);
    name->SetText(rows[row][0]);
    auto* value = new KORVidGPLabel(owner, "Value", 0);
    value->SetText(rows[row][1]);
    // The value is again placed before the name: the column decides the drawing order. The value
    // column starts after the widest name, so "Size: " is padded to the 9 characters of "Quality:
    // ".
    infoGrid->SetConstraints(value, Cell(1, row, 2));
    infoGrid->SetConstraints(name, Cell(0, row));
  }

  KORVidCtlGroupBox* hidden = Box(main, 2, "Hidden");
  // A hidden box is drawn as its label with "(hidden)"; its inner text row is left out.
  hidden->SetVisibleFlag(0);

  auto* bar = KORVidCtlProgressBar::CreateProgressBar(owner, "Bar");
  bar->SetTitle("Progress");
  bar->SetMaximumValue(5000);
  // Half of the maximum, so 10 of the bar's 20 marks are filled.
  bar->SetValue(2500);
  main->SetConstraints(bar, Cell(0, 3, 3));

  auto* combo = KORVidCtlSimpleCombo::CreateSimpleCombo(owner, "Combo", 0);
  combo->SetTitle("Filter");
  combo->SetLine("Info", nullptr, -1, 0, "");
  combo->SetLine("Error", nullptr, -1, 0, "");
  combo->SetSelectedIndex(1);
  main->SetConstraints(combo, Cell(0, 4));

  auto* editor = KORVidCtlTextEditor::CreateEditor(owner, "Editor");
  editor->SetText("[00:00:01][Info]first\r\n[00:00:02][Error]second\r\n");
  main->SetConstraints(editor, Cell(0, 5));

  // The widest row sets the frame. Here it is the progress row with 41 characters, and the others
  // are padded to match.
  const std::string expected =
      "+- Demo ------------------------------------+\n"
      "| [x] One  [ ] Two                          |\n"
      "| Info                                      |\n"
      "|   Size:    --                             |\n"
      "|   Quality: high                           |\n"
      "| Hidden (hidden)                           |\n"
      "| Progress [##########----------] 2500/5000 |\n"
      "| Filter: Error (Info | Error)              |\n"
      "| [00:00:01][Info]first                     |\n"
      "| [00:00:02][Error]second                   |\n"
      "+-------------------------------------------+\n";
  EXPECT_EQ(koremu::DrawToolWindow(window), expected);

  // A hidden window is still drawn, with the mark in its title, and an editor without text takes a
  // row reading "(empty)".
  window->SetVisibleFlag(0);
  editor->SetText("");
  const std::string picture = koremu::DrawToolWindow(window);
  EXPECT_EQ(picture.substr(0, picture.find('\n')), "+- Demo (hidden) ---------------------------+");
  EXPECT_NE(picture.find("| (empty) "), std::string::npos);
}

}  // namespace
