// Test fixtures: a fresh host, and the real module loaded from the build with dlopen.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

class KORFrmWindow;
class KORIAfrGeneralWksAddin;

namespace vrttc_test {

// A fresh host (frame, application, empty journal) with the build's resources.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// The host with the module loaded; unloaded (if still loaded) at the end of each test.
class ModuleTest : public HostTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  void Load();
  void Unload();
  // Creates layout `layout` and window `window` in it (with a viewer unless told otherwise).
  KORFrmWindow* Window(const std::string& window, const std::string& layout = "L",
                       bool withViewer = true);
  // Starts the general workshop (the add-in creates the headers and sets the controller up).
  void Workshop();
  // Selects a header as the user would; fails the test when the host refuses.
  void Select(const std::string& header);
  // The module's exported symbol, or null.
  void* Symbol(const char* name);
  // A new tie of the module's add-in, made the way the host makes one and seen through the
  // interface it implements (one reference held), or null.
  KORIAfrGeneralWksAddin* NewAddinTie();
};

}  // namespace vrttc_test
