// The host's header list as the host application and tests see it.
#pragma once

#include <string>
#include <vector>

class KORCommandHeader;

namespace koremu {

// Headers in the list, in creation order (borrowed). When two listed headers share a name,
// GetHeaderFromList and SelectHeader use the first.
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
// check state (0 becomes 3, any other value 0), journalled as a SetCmdState. The host holds the
// command once, until the next turn if it requested its delayed destruction, else it lets go at
// once. False with `error` when the header is unknown, not available (IsAvailable() is 0, whatever
// SetCommandHeaderAlwaysAvailable said), or its command class cannot be created; nothing is
// toggled then.
bool SelectHeader(const std::string& name, std::string& error);

}  // namespace koremu
