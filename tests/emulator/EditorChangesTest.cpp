// A reader that follows an editor by its changes holds the editor's text after every edit, and is
// told to take the whole text only when the text changed other than at its two ends.
#include "KORVidControls.h"
#include "ModuleFixture.h"
#include "WidgetNames.h"
#include "WidgetTestSupport.h"
#include "koremu/WidgetViews.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What a front end's log view does with the changes.
struct Reader {
  std::string text;
  koremu::EditorRevision revision;
  bool replaced = false;  // the last changes replaced the whole text

  void Follow(const KORVidWidget* editor) {
    const koremu::EditorChanges changes = koremu::EditorChangesSince(editor, revision);
    replaced = changes.replaced;
    if (changes.replaced) {
      text = changes.appended;
    } else {
      std::size_t cut = 0;
      for (std::uint64_t line = 0; line < changes.droppedLines; ++line) cut = text.find('\n', cut) + 1;
      text = text.substr(cut) + changes.appended;
    }
    revision = changes.revision;
  }
};

class EditorChangesTest : public vrttc_test::HostTest {
 public:
  void SetUp() override {
    HostTest::SetUp();
    owner = vrttc_test::WidgetOwner::Make();
    // Named as the log dialog names its log.
    editor = KORVidCtlTextEditor::CreateEditor(owner, vrttc_widgets::kLogEditor);
  }
  void TearDown() override {
    owner->Release();
    HostTest::TearDown();
  }
  // The log dialog's edits: a line at the end, the oldest lines dropped.
  void Append(const std::string& line) {
    editor->GetTextCursor()->MovePosition(1, 0, 1);
    editor->GetTextCursor()->InsertText(line.c_str(), 0);
  }
  void DropLines(int lines) {
    editor->GetTextCursor()->MovePosition(0, 0, 1);
    editor->GetTextCursor()->MovePosition(2, 1, lines);
    editor->GetTextCursor()->InsertText("", 0);
  }
  std::string Text() const { return editor->GetText().ConvertToChar(); }

  vrttc_test::WidgetOwner* owner = nullptr;
  KORVidCtlTextEditor* editor = nullptr;
  Reader reader;
};

TEST_F(EditorChangesTest, AFollowingReaderHoldsTheTextAndReplacesItOnlyWhenItMust) {
  struct Step {
    const char* what;
    void (*edit)(EditorChangesTest&);
    bool replaced;
  };
  const Step steps[] = {
      {"first read", [](EditorChangesTest&) {}, true},
      {"lines appended", [](EditorChangesTest& t) { t.Append("one\n"); t.Append("two\n"); }, false},
      {"nothing changed", [](EditorChangesTest&) {}, false},
      {"a line dropped, one appended", [](EditorChangesTest& t) { t.DropLines(1); t.Append("three\n"); }, false},
      // Far past the compaction of the skipped prefix, which must not disturb the reader.
      {"a long log trimmed as it grows",
       [](EditorChangesTest& t) {
         for (int i = 0; i < 3000; ++i) {
           t.Append("record " + std::to_string(i) + " with some text to fill the line\n");
           if (i % 10 != 9) continue;
           t.DropLines(9);
           t.reader.Follow(t.editor);  // as a view does at each update
           if (t.reader.replaced || t.reader.text != t.Text()) return;
         }
       },
       false},
      {"every line dropped", [](EditorChangesTest& t) { t.DropLines(100000); }, false},
      {"an unfinished line appended", [](EditorChangesTest& t) { t.Append("half"); }, false},
      {"the unfinished line dropped", [](EditorChangesTest& t) { t.DropLines(1); }, true},
      {"text set", [](EditorChangesTest& t) { t.editor->SetText("a\nb\n"); }, true},
      {"an insertion at the start", [](EditorChangesTest& t) {
         t.editor->GetTextCursor()->MovePosition(0, 0, 1);
         t.editor->GetTextCursor()->InsertText("z", 0);
       }, true},
      {"cleared", [](EditorChangesTest& t) { t.editor->SetText(""); }, true},
  };
  for (const Step& step : steps) {
    step.edit(*this);
    reader.Follow(editor);
    EXPECT_EQ(reader.text, Text()) << step.what;
    EXPECT_EQ(reader.replaced, step.replaced) << step.what;
  }
}

TEST_F(EditorChangesTest, AReaderThatFellBehindAnEraOrPastTheDroppedLinesTakesTheWholeText) {
  Append("one\n");
  Reader behind;
  behind.Follow(editor);
  Append("two\n");
  DropLines(2);  // both the line the reader holds and one it never saw
  Append("three\n");
  behind.Follow(editor);
  EXPECT_TRUE(behind.replaced);
  EXPECT_EQ(behind.text, "three\n");
  // Not an editor: nothing to follow.
  const koremu::EditorChanges none = koremu::EditorChangesSince(nullptr, {});
  EXPECT_TRUE(none.replaced);
  EXPECT_EQ(none.appended, "");
}

}  // namespace
