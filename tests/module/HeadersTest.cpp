// Header tests: which headers the add-in creates, how it sets them up, and the counted controller they carry.
#include "ModuleFixture.h"

#include "KORBaseUnknown.h"
#include "KORCommandHeader.h"
#include "KORIAfrGeneralWksAddin.h"
#include "koremu/Headers.h"
#include "koremu/Host.h"
#include "koremu/Journal.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

namespace {

using vrttc_test::ModuleTest;

const char* const kLogVariable = "VisNuvelarEnableRayTracingLog";
const char* const kFlyoutVariable = "VisNuvelarEnableRTTCFlyout";

// Keeps the order of the list and any repeated name, so the tests can compare creation order and
// count headers created twice.
std::vector<std::string> HeaderNames() {
  std::vector<std::string> names;
  for (const auto& header : koremu::DescribeHeaders()) names.push_back(header.name);
  return names;
}

// The value published under "Controller" (borrowed; null when none or empty).
KORBaseUnknown* PublishedController(KORCommandHeader* header) {
  // GetArgs hands over a counted reference, which is why both helpers release the set before they
  // return it to nobody else.
  KORAfrCommandHeaderArgs* args = header->GetArgs();
  if (!args) return nullptr;
  // The caller must not release the result, and may use it just as long as something else, such as
  // the header's own argument set, holds the controller.
  KORBaseUnknown* controller = args->Get("Controller").Get();
  args->Release();
  return controller;
}

// Tells an entry that holds null from an entry that is absent; PublishedController returns null
// for both.
bool HasControllerEntry(KORCommandHeader* header) {
  KORAfrCommandHeaderArgs* args = header->GetArgs();
  if (!args) return false;
  bool found = false;
  for (int i = 0; i < args->Count(); ++i) {
    // The loop goes on after a match instead of returning, so that the one Release below is
    // reached on every path that got a set.
    if (args->At(i)->GetID() == "Controller") found = true;
  }
  args->Release();
  return found;
}

class HeadersTest : public ModuleTest {
 protected:
  void SetUp() override {
    // Cleared before the base set-up, so that values from the shell that started the tests cannot
    // change which headers are created.
    unsetenv(kLogVariable);
    unsetenv(kFlyoutVariable);
    ModuleTest::SetUp();
  }
  void TearDown() override {
    // Tests may leave the variables defined, even when an assertion ends them early; clearing here
    // keeps that from reaching the next test.
    unsetenv(kLogVariable);
    unsetenv(kFlyoutVariable);
    ModuleTest::TearDown();
  }
};

// One combination of the two variables and the complete header list it must give, in creation
// order.
struct EnvironmentCase {
  const char* name;
  const char* logValue;     // null: undefined
  const char* flyoutValue;  // null: undefined
  std::vector<std::string> headers;
};

class HeaderGroupsTest : public HeadersTest, public ::testing::WithParamInterface<EnvironmentCase> {};

TEST_P(HeaderGroupsTest, GroupExistsOnlyWhileItsVariableIsUndefined) {
  const EnvironmentCase& row = GetParam();
  // The last argument makes setenv replace a value that is already there.
  if (row.logValue) setenv(kLogVariable, row.logValue, 1);
  if (row.flyoutValue) setenv(kFlyoutVariable, row.flyoutValue, 1);
  // The variables have to be set by now, since the workshop start creates the headers.
  Workshop();
  EXPECT_EQ(HeaderNames(), row.headers);
}

// It is the presence of a variable that counts, not its value: the log value "0" still removes the
// log header. The full six names drop to five without the log header, to four without the two view
// headers, and to three when both groups are gone.
INSTANTIATE_TEST_SUITE_P(
    Environment, HeaderGroupsTest,
    ::testing::Values(
        EnvironmentCase{"NeitherDefined", nullptr, nullptr,
                        {"RayTracingToggleHdr", "DistributedNuvelarToggle", "LocalNuvelarToggle",
                         "NuvelarRenderingLog", "DistributedNuvelarToggleView",
                         "LocalNuvelarToggleView"}},
        EnvironmentCase{"LogDefinedAsZero", "0", nullptr,
                        {"RayTracingToggleHdr", "DistributedNuvelarToggle", "LocalNuvelarToggle",
                         "DistributedNuvelarToggleView", "LocalNuvelarToggleView"}},
        EnvironmentCase{"FlyoutDefinedEmpty", nullptr, "",
                        {"RayTracingToggleHdr", "DistributedNuvelarToggle", "LocalNuvelarToggle",
                         "NuvelarRenderingLog"}},
        EnvironmentCase{"BothDefined", "1", "1",
                        {"RayTracingToggleHdr", "DistributedNuvelarToggle",
                         "LocalNuvelarToggle"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HeadersTest, LaterEnvironmentChangesChangeNothing) {
  Workshop();
  setenv(kLogVariable, "1", 1);
  setenv(kFlyoutVariable, "1", 1);
  // A second add-in object creates its commands in the same process, which shows that the choice
  // made at the workshop start is kept and not looked up again.
  KORIAfrGeneralWksAddin* addin = NewAddinTie();
  ASSERT_NE(addin, nullptr);
  addin->CreateCommands();
  addin->Release();
  const std::vector<std::string> set = {"RayTracingToggleHdr",          "DistributedNuvelarToggle",
                                        "LocalNuvelarToggle",           "NuvelarRenderingLog",
                                        "DistributedNuvelarToggleView", "LocalNuvelarToggleView"};
  // Six names from the workshop and the same six from the second creation, twelve in all, although
  // both variables are defined by then.
  std::vector<std::string> twice = set;
  twice.insert(twice.end(), set.begin(), set.end());
  EXPECT_EQ(HeaderNames(), twice);
}

// The opposite direction: the groups were left out at the start and stay out after the variables
// are gone, so three names appear twice.
TEST_F(HeadersTest, LaterUnsettingChangesNothingEither) {
  setenv(kLogVariable, "yes", 1);
  setenv(kFlyoutVariable, "yes", 1);
  Workshop();
  unsetenv(kLogVariable);
  unsetenv(kFlyoutVariable);
  KORIAfrGeneralWksAddin* addin = NewAddinTie();
  ASSERT_NE(addin, nullptr);
  addin->CreateCommands();
  addin->Release();
  EXPECT_EQ(HeaderNames(), (std::vector<std::string>{
                               "RayTracingToggleHdr", "DistributedNuvelarToggle",
                               "LocalNuvelarToggle", "RayTracingToggleHdr",
                               "DistributedNuvelarToggle", "LocalNuvelarToggle"}));
}

// Without a controller (its allocation fails) nothing but the add-in touches the headers, so
// they show exactly what creation gave them.
TEST_F(HeadersTest, CreationSetsEveryHeaderUpAndOnlyTheLogHeaderGetsIconAndAccelerator) {
  KORIAfrGeneralWksAddin* addin = NewAddinTie();
  ASSERT_NE(addin, nullptr);
  // Placed after the tie has been made, so that the one failing allocation falls inside
  // CreateCommands, where the controller is asked for first.
  koremu::FailNextAllocations(1);
  addin->CreateCommands();
  addin->Release();

  struct Row {
    const char* name;
    const char* className;
    const char* commandClass;
  };
  // The rows stand in creation order, because the loop compares row and header by index.
  const Row rows[] = {
      {"RayTracingToggleHdr", "RayTracingToggleCommandHeader", "RayTracingToggleCommand"},
      {"DistributedNuvelarToggle", "DistributedRayTracingToggleCommandHeader",
       "DistributedRayTracingToggleCommand"},
      {"LocalNuvelarToggle", "LocalRayTracingToggleCommandHeader", "LocalRayTracingToggleCommand"},
      {"NuvelarRenderingLog", "NuvelarRenderingLogDialogCommandHeader",
       "NuvelarRenderingLogDialogCommand"},
      {"DistributedNuvelarToggleView", "DNuvelarRayTracingToggleCommandHeader",
       "DNuvelarRayTracingToggleCommand"},
      {"LocalNuvelarToggleView", "SharedRayTracingToggleCommandHeader",
       "SharedRayTracingToggleCommand"},
  };
  const auto headers = koremu::DescribeHeaders();
  // Has to stop the test on a mismatch, since the loop runs over the headers and would read past
  // the rows if there were more of them.
  ASSERT_EQ(headers.size(), std::size(rows));
  for (std::size_t i = 0; i < headers.size(); ++i) {
    const auto& header = headers[i];
    const bool isLog = std::string(rows[i].name) == "NuvelarRenderingLog";
    EXPECT_EQ(header.name, rows[i].name);
    EXPECT_EQ(header.className, rows[i].className);
    EXPECT_EQ(header.commandClass, rows[i].commandClass);
    EXPECT_EQ(header.module, "VisRayTracingToggleCommand");
    EXPECT_EQ(header.resourceFile, "RayTracingToggleHdr");
    EXPECT_TRUE(header.alwaysAvailable) << header.name;
    EXPECT_EQ(header.behavior, 1) << header.name;
    EXPECT_EQ(header.check, 0) << header.name;
    EXPECT_EQ(header.icon, isLog ? "I_RayTracingToggle_LOG" : "") << header.name;
    EXPECT_EQ(header.accelerator, isLog ? "Alt+Shift+L" : "") << header.name;

    KORCommandHeader* object = KORCommandHeader::GetHeaderFromList(rows[i].name, 0);
    ASSERT_NE(object, nullptr);
    // The entry is published even though there is no controller. Both checks are needed: the first
    // proves that the entry exists, the second that it holds null.
    EXPECT_TRUE(HasControllerEntry(object)) << header.name;
    EXPECT_EQ(PublishedController(object), nullptr) << header.name;
  }
  // One journal entry shows that the accelerator was set once, for the log header, and not set and
  // cleared on the others.
  EXPECT_EQ(koremu::JournalEntries("SetAccelerator"),
            std::vector<std::string>{"SetAccelerator NuvelarRenderingLog Alt+Shift+L"});
}

TEST_F(HeadersTest, HeaderWithoutMemoryIsLeftOut) {
  Workshop();
  KORIAfrGeneralWksAddin* addin = NewAddinTie();
  ASSERT_NE(addin, nullptr);
  // The controller already exists from the workshop start, so here the failure hits the first
  // header and not the controller as in the creation test above.
  koremu::FailNextAllocations(1);  // the first header of this creation
  addin->CreateCommands();
  addin->Release();
  const auto names = HeaderNames();
  // Six headers from the workshop and five from the second creation. The first name therefore
  // occurs once and the next one twice, which shows that creation went on after the failure.
  ASSERT_EQ(names.size(), 11u);
  EXPECT_EQ(std::count(names.begin(), names.end(), "RayTracingToggleHdr"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "DistributedNuvelarToggle"), 2);
}

// Takes the controller of the first header as the reference and compares the others with it by
// address.
TEST_F(HeadersTest, EveryHeaderPublishesTheSingleController) {
  Workshop();
  KORBaseUnknown* controller = nullptr;
  for (KORCommandHeader* header : koremu::ListedHeaders()) {
    KORBaseUnknown* published = PublishedController(header);
    ASSERT_NE(published, nullptr) << header->GetHeaderName().ConvertToChar();
    if (!controller) controller = published;
    EXPECT_EQ(published, controller);
    EXPECT_STREQ(published->IsA(), "RayTracingToggleCommandController");
  }
}

// A copy shares the original's argument set, so its one counted reference is its own.
TEST_F(HeadersTest, CopyHoldsItsOwnReferenceOnTheController) {
  Workshop();
  for (KORCommandHeader* header : koremu::ListedHeaders()) {
    const std::string name = header->GetHeaderName().ConvertToChar();
    KORBaseUnknown* controller = PublishedController(header);
    ASSERT_NE(controller, nullptr);
    // Read anew for each header, so that the checks below measure the effect of this header's
    // copies alone.
    const unsigned long count = controller->GetRefCount();
    const std::size_t listed = koremu::ListedHeaders().size();

    KORCommandHeader* copy = header->Clone();
    ASSERT_NE(copy, nullptr) << name;
    // Clone gives an object on which the test has yet to take a reference; with this one held, the
    // Release below is what destroys the copy.
    copy->AddRef();
    // A copy that counted a second time through the shared argument set would give count + 2 here.
    EXPECT_EQ(controller->GetRefCount(), count + 1) << name;
    EXPECT_STREQ(copy->IsA(), header->IsA());
    EXPECT_EQ(copy->GetMetaObject(), header->GetMetaObject());
    EXPECT_EQ(copy->GetHeaderName(), header->GetHeaderName());
    EXPECT_STREQ(copy->GetFrameworkName(), "VisualizationCommands");
    EXPECT_EQ(PublishedController(copy), controller) << name;
    // The copy is not entered in the header list, so looping over that list while cloning does not
    // lengthen it.
    EXPECT_EQ(koremu::ListedHeaders().size(), listed);

    // A copy of the copy, then either destroyed: each lowers the count by one.
    KORCommandHeader* second = copy->Clone();
    ASSERT_NE(second, nullptr);
    second->AddRef();
    EXPECT_EQ(controller->GetRefCount(), count + 2) << name;
    // The first copy goes while the second, made from it, lives on. The second must still publish
    // the controller, so it cannot depend on the reference of its source.
    copy->Release();
    EXPECT_EQ(controller->GetRefCount(), count + 1) << name;
    EXPECT_EQ(PublishedController(second), controller);
    second->Release();
    // Back at the starting value, so neither copy kept a reference or gave back one too many.
    EXPECT_EQ(controller->GetRefCount(), count) << name;
    EXPECT_EQ(PublishedController(header), controller) << name;
  }
}

TEST_F(HeadersTest, CopyWithoutMemoryIsNullAndTakesNoReference) {
  Workshop();
  KORCommandHeader* header = KORCommandHeader::GetHeaderFromList("LocalNuvelarToggle", 0);
  ASSERT_NE(header, nullptr);
  KORBaseUnknown* controller = PublishedController(header);
  ASSERT_NE(controller, nullptr);
  const unsigned long count = controller->GetRefCount();
  // The single failure hits the allocation of the copy. An unchanged count afterwards shows that
  // no reference is taken for a copy that does not come into being.
  koremu::FailNextAllocations(1);
  EXPECT_EQ(header->Clone(), nullptr);
  EXPECT_EQ(controller->GetRefCount(), count);
}

}  // namespace
