// The header list, header settings and titles, and what selecting a header does.
#include "KORCommand.h"
#include "KORCommandHeader.h"
#include "KORMetaClass.h"
#include "ModuleFixture.h"
#include "koremu/Commands.h"
#include "koremu/Headers.h"
#include "koremu/Host.h"
#include "koremu/Journal.h"
#include "koremu/Loop.h"
#include "koremu/WholeHost.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Exercises the host's list of command headers: ownership and look-up, copies, settings, titles
// from catalogs, and the selection of a header. Selecting looks the header up by name, creates its
// command class through the registered factory, hands it the header's arguments together with the
// check state, and then toggles that state. Probe commands write what they see into one shared
// record, which a test resets before it selects. The journal and the descriptions of headers and
// created commands show the effects from outside.
class HostHeadersTest : public vrttc_test::HostTest {
 protected:
  // The bare new leaks nothing: the constructor enters the header in the host's list, which holds
  // the reference, so tests neither keep nor release one.
  KORCommandHeader* Make(const char* name, const char* commandClass = "SelectProbe") {
    return new KORCommandHeader(name, "TestModule", commandClass, nullptr, 1);
  }
};

// What the command created for a selected header saw of the arguments.
struct Seen {
  int creations = 0;
  bool hadArgs = false;
  // No state used here is -1, so the value stays recognisable if the command never got a check
  // state.
  int check = -1;
  std::string extra;
};
// Global because the host creates the command through a plain function, which has no way to hand a
// test's own object to the constructor.
Seen seen;

// Reads the arguments in its constructor because they are there only while the command is being
// created. It then asks for a delayed destruction, which a turn of the loop carries out.
class SelectProbe : public KORCommand {
 public:
  SelectProbe() : KORCommand("SelectProbe", KORCmdModeShared) {
    ++seen.creations;
    KORAfrCommandHeaderArgs* args = KORAfrGetArguments();
    seen.hadArgs = args != nullptr;
    if (args) {
      KORBoxingOfint::Unbox(args->Get("KORAfrCheckState"), seen.check);
      KORBaseUnknown_var extra = args->Get("Extra");
      if (extra != nullptr) seen.extra = extra->IsA();
    }
    RequestDelayedDestruction();
  }
};
KORBaseUnknown* CreateSelectProbe() { return new SelectProbe; }

// Unlike SelectProbe it never asks to be destroyed, so its lifetime depends on the references
// others hold.
class StayingProbe : public KORCommand {
 public:
  StayingProbe() : KORCommand("StayingProbe", KORCmdModeShared) {}
};
KORBaseUnknown* CreateStayingProbe() { return new StayingProbe; }

TEST_F(HostHeadersTest, ListOwnsItsHeadersAndFindsThemByName) {
  const std::size_t before = koremu::LiveObjectCount();
  KORCommandHeader* first = Make("First");
  KORCommandHeader* second = Make("Second");
  KORCommandHeader* twin = Make("First");
  ASSERT_TRUE(first && second && twin);
  EXPECT_EQ(first->GetRefCount(), 1u);  // the list's reference
  EXPECT_EQ(KORCommandHeader::GetHeaderFromList("First", 0), first);  // the first listed answers
  EXPECT_EQ(KORCommandHeader::GetHeaderFromList("Second", 0), second);
  EXPECT_EQ(KORCommandHeader::GetHeaderFromList("None", 0), nullptr);
  // Headers are listed in order of creation, and a second header of the same name is listed too
  // rather than replacing the first.
  EXPECT_EQ(koremu::ListedHeaders(), (std::vector<KORCommandHeader*>{first, second, twin}));
  EXPECT_STREQ(first->IsA(), "KORCommandHeader");
  EXPECT_STREQ(first->GetFrameworkName(), "KORAfrFoundation");

  KORCommandHeader* copy = first->Clone();
  ASSERT_NE(copy, nullptr);
  // No list holds the copy, so the test takes a reference to keep it and gives it back below.
  copy->AddRef();
  EXPECT_EQ(koremu::ListedHeaders().size(), 3u);  // a copy is not listed
  koremu::ResetHost();
  EXPECT_TRUE(koremu::ListedHeaders().empty());
  // The three listed headers are gone, but the copy shares the argument set of the first one and
  // so keeps it alive.
  EXPECT_EQ(koremu::LiveObjectCount(), before + 2);  // the copy and its argument set remain
  copy->Release();
  EXPECT_EQ(koremu::LiveObjectCount(), before);
}

TEST_F(HostHeadersTest, CopyHasTheSettingsAndSharesTheArguments) {
  KORCommandHeader* header = Make("Original", "SomeCommand");
  header->SetIconName("I_Icon", 0);
  header->SetAccelerator("Alt+X");
  header->SetCmdState(3);
  header->SetTitle("Title é");
  KORAfrCommandHeaderArgs* args = header->GetArgs();
  KORBaseUnknown* value = new KORBoxingOfint(7);
  args->Set("Value", value, 0);
  // GetArgs hands out a counted reference, which the caller gives back.
  args->Release();

  KORCommandHeader* copy = header->Clone();
  ASSERT_NE(copy, nullptr);
  copy->AddRef();
  EXPECT_TRUE(copy->GetHeaderName() == "Original");
  EXPECT_TRUE(copy->GetCommandClass() == "SomeCommand");
  EXPECT_TRUE(copy->GetIconName(0) == "I_Icon");
  // Icon names are kept per index: setting index 0 leaves index 1 empty.
  EXPECT_TRUE(copy->GetIconName(1) == "");
  EXPECT_TRUE(copy->GetAccelerator() == "Alt+X");
  EXPECT_EQ(copy->GetCmdState(), 3);
  EXPECT_STREQ(copy->GetTitle().ConvertToChar(), "Title é");
  KORAfrCommandHeaderArgs* copied = copy->GetArgs();
  // Compares addresses, so the value is the same object and not an equal one.
  EXPECT_EQ(copied->Get("Value").Get(), value);
  args = header->GetArgs();
  EXPECT_EQ(args, copied);  // one set: the copy starts the same command with the same arguments
  args->Release();
  copied->Release();
  copy->Release();
}

TEST_F(HostHeadersTest, SettersAreJournalledEvenWhenNothingChanges) {
  KORCommandHeader* header = Make("H");
  header->SetAvailable(1);
  header->SetAvailable(1);
  // Any value but 0 means available, and the journal shows the 5 as 1.
  header->SetAvailable(5);
  header->SetCmdState(0);
  header->SetIconName("I_A", 0);
  header->SetTitle("Two words");
  header->SetAccelerator("Alt+Shift+L");
  header->SetBehavior(1);
  header->SetCommandHeaderAlwaysAvailable();
  header->SetResourceFile("NoSuchCatalog");
  // The last three setters leave no line in the journal; their effect shows in the view below.
  EXPECT_EQ(koremu::JournalEntries(),
            (std::vector<std::string>{"SetAvailable H 1", "SetAvailable H 1", "SetAvailable H 1",
                                      "SetCmdState H 0", "SetIconName H I_A", "SetTitle H Two words",
                                      "SetAccelerator H Alt+Shift+L"}));
  const std::vector<koremu::HeaderView> views = koremu::DescribeHeaders();
  ASSERT_EQ(views.size(), 1u);
  const koremu::HeaderView& view = views[0];
  EXPECT_EQ(view.name, "H");
  EXPECT_EQ(view.className, "KORCommandHeader");
  EXPECT_EQ(view.icon, "I_A");
  // The title set earlier survives SetResourceFile, as the catalog named there does not exist.
  EXPECT_EQ(view.title, "Two words");
  EXPECT_EQ(view.accelerator, "Alt+Shift+L");
  EXPECT_EQ(view.module, "TestModule");
  EXPECT_EQ(view.commandClass, "SelectProbe");
  EXPECT_EQ(view.resourceFile, "NoSuchCatalog");
  EXPECT_EQ(view.behavior, 1);
  EXPECT_TRUE(view.alwaysAvailable);
  EXPECT_TRUE(view.available);
}

TEST_F(HostHeadersTest, ResourceFileGivesTheCatalogTitleWhenThereIsOne) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("emucore_titles_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // A title is looked up under the header's name followed by ".Title", so this catalog has one for
  // "Known" and none for "Unknown".
  std::ofstream(dir / "Titles.catalog") << "Known.Title = Known Title ü\n";
  koremu::SetResourceDirectory(dir.string());
  KORCommandHeader* known = Make("Known");
  KORCommandHeader* unknown = Make("Unknown");
  KORCommandHeader* missing = Make("Known2");
  EXPECT_STREQ(known->GetTitle().ConvertToChar(), "Known");  // the name until a resource file
  known->SetResourceFile("Titles");
  unknown->SetResourceFile("Titles");
  missing->SetResourceFile("Absent");
  EXPECT_STREQ(known->GetTitle().ConvertToChar(), "Known Title ü");
  EXPECT_STREQ(unknown->GetTitle().ConvertToChar(), "Unknown");
  EXPECT_STREQ(missing->GetTitle().ConvertToChar(), "Known2");
  // A title taken from a catalog is not written to the journal as a call of SetTitle.
  EXPECT_TRUE(koremu::JournalEntries("SetTitle").empty());
  std::filesystem::remove_all(dir);
}

TEST_F(HostHeadersTest, SelectingCreatesTheCommandWithArgumentsAndTogglesTheCheckState) {
  // Selecting finds the command by its class name, so the factory is registered before the header
  // is selected.
  KORFillDictionary entry("SelectProbe", &CreateSelectProbe);
  KORCommandHeader* header = Make("Toggle");
  KORAfrCommandHeaderArgs* args = header->GetArgs();
  args->Set("Extra", new KORBoxingOfint(1), 0);
  args->Release();
  seen = {};
  std::string error;
  ASSERT_TRUE(koremu::SelectHeader("Toggle", error)) << error;
  EXPECT_EQ(seen.creations, 1);
  EXPECT_TRUE(seen.hadArgs);
  // The command sees the state from before the toggle: 0 here, while the header has moved to 3 by
  // the time SelectHeader returns. The second selection passes 3 and ends at 0.
  EXPECT_EQ(seen.check, 0);
  EXPECT_EQ(seen.extra, "KORBoxingOfint");
  EXPECT_EQ(header->GetCmdState(), 3);
  EXPECT_EQ(KORAfrGetArguments(), nullptr);  // only while the command is being created
  // The delayed destruction has been requested but not carried out, which takes the turn that
  // follows.
  EXPECT_FALSE(koremu::CommandsCreated("SelectProbe").at(0).destroyed);
  koremu::RunTurn();
  EXPECT_TRUE(koremu::CommandsCreated("SelectProbe").at(0).destroyed);

  ASSERT_TRUE(koremu::SelectHeader("Toggle", error)) << error;
  EXPECT_EQ(seen.check, 3);
  EXPECT_EQ(header->GetCmdState(), 0);
  header->SetCmdState(1);  // any state but 0 toggles to 0
  ASSERT_TRUE(koremu::SelectHeader("Toggle", error)) << error;
  EXPECT_EQ(header->GetCmdState(), 0);
  // The toggles are journalled like the test's own SetCmdState(1), so three selections and one
  // direct call give four lines.
  EXPECT_EQ(koremu::JournalEntries("SetCmdState"),
            (std::vector<std::string>{"SetCmdState Toggle 3", "SetCmdState Toggle 0",
                                      "SetCmdState Toggle 1", "SetCmdState Toggle 0"}));
  args = header->GetArgs();
  int check = -1;
  EXPECT_EQ(KORBoxingOfint::Unbox(args->Get("KORAfrCheckState"), check), 0);
  // The check state stays in the header's argument set after the selection; 1 is what the last one
  // passed.
  EXPECT_EQ(check, 1);
  EXPECT_EQ(args->Count(), 2);  // replaced, not added again
  args->Release();
}

TEST_F(HostHeadersTest, CommandThatStaysIsReleasedAtOnce) {
  KORFillDictionary entry("StayingProbe", &CreateStayingProbe);
  Make("Stay", "StayingProbe");
  std::string error;
  ASSERT_TRUE(koremu::SelectHeader("Stay", error)) << error;
  // No turn has run in between: the command goes as soon as the host lets go of it.
  EXPECT_TRUE(koremu::CommandsCreated("StayingProbe").at(0).destroyed);
}

TEST_F(HostHeadersTest, SelectionRefusedForUnknownUnavailableOrUncreatable) {
  KORFillDictionary entry("SelectProbe", &CreateSelectProbe);
  KORCommandHeader* off = Make("Off");
  off->SetAvailable(0);
  off->SetCommandHeaderAlwaysAvailable();  // does not override an explicit SetAvailable(0)
  // The header is listed and available, but no factory is registered for its class, so this
  // refusal comes from the last of the three checks.
  Make("Orphan", "NoSuchCommand");
  seen = {};
  std::string error;
  EXPECT_FALSE(koremu::SelectHeader("Nope", error));
  EXPECT_EQ(error, "unknown header 'Nope'");
  EXPECT_FALSE(koremu::SelectHeader("Off", error));
  EXPECT_EQ(error, "header 'Off' is not available");
  EXPECT_FALSE(koremu::SelectHeader("Orphan", error));
  EXPECT_EQ(error, "command class 'NoSuchCommand' of header 'Orphan' is not registered");
  // A refused selection leaves no trace: no command was created and no check state toggled, not
  // even for "Orphan", whose header was found.
  EXPECT_EQ(seen.creations, 0);
  EXPECT_TRUE(koremu::JournalEntries("SetCmdState").empty());
}

}  // namespace
