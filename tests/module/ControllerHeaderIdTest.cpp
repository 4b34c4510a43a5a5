// The identifier-to-name map of the module's headers, built here from the module's own source.
//
// The module hides its symbols, so this test compiles the map's source into the test program:
// the code under test is the module's, the instance is the test's own.
#include "../../controller/RayTracingHeaderId.cpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

TEST(ControllerHeaderIdTest, FilledMapNamesEverySevenIdentifiers) {
  RayTracingHeaderNames::Fill();
  const char* const expected[] = {"DistributedNuvelarToggleView", "LocalNuvelarToggleView",
                                  "LocalNuvelarToggle",           "DistributedNuvelarToggle",
                                  "RayTracingToggleHdr",          "NuvelarRenderingLog",
                                  "NotValidCmd"};
  ASSERT_EQ(RayTracingHeaderNames::Map().size(), 7u);
  for (RayTracingHeaderId id = 0; id < 7; ++id)
    EXPECT_STREQ(RayTracingHeaderNames::NameOf(id).ConvertToChar(), expected[id]) << id;
  // Filling again (a second load) keeps seven entries.
  RayTracingHeaderNames::Fill();
  EXPECT_EQ(RayTracingHeaderNames::Map().size(), 7u);
}

TEST(ControllerHeaderIdTest, UnknownIdentifierRaisesTheStandardOutOfRange) {
  RayTracingHeaderNames::Fill();
  for (RayTracingHeaderId id : {7, -1, 100}) {
    try {
      RayTracingHeaderNames::NameOf(id);
      ADD_FAILURE() << "no error for " << id;
    } catch (const std::out_of_range& error) {
      EXPECT_STREQ(error.what(), "invalid map<K, T> key");
    }
  }
}

TEST(ControllerHeaderIdTest, ClearedMapKnowsNoIdentifier) {
  RayTracingHeaderNames::Fill();
  RayTracingHeaderNames::Clear();
  EXPECT_TRUE(RayTracingHeaderNames::Map().empty());
  EXPECT_THROW(RayTracingHeaderNames::NameOf(RayTracingToggleHdr), std::out_of_range);
}

}  // namespace
