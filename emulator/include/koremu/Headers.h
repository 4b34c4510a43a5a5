// The host's header list as the host application and tests see it.
#pragma once

#include <string>
#include <vector>

class KORCommandHeader;

namespace koremu {

// Headers in the list, in creation order (borrowed).
std::vector<KORCommandHeader*> ListedHeaders();

struct HeaderView {
  std::string name;
  std::string className;  // IsA()
  std::string icon;       // icon of kind 0
  int check = 0;
  bool available = true;
  bool alwaysAvailable = false;
  std::string title;
  std::string accelerator;
  std::string module;
  std::string commandClass;
  std::string resourceFile;
  int behavior = 0;
};
std::vector<HeaderView> DescribeHeaders();

// The user selects a header: its command class is created by name with the header's
// arguments current and "KORAfrCheckState" holding its check state; then the host toggles the
// check state (0 becomes 3, any other value 0). False with `error` when the header is unknown
// or not available, or its command class cannot be created.
bool SelectHeader(const std::string& name, std::string& error);

}  // namespace koremu
