// The host's header list: it owns the headers, finds them by name and selects them for the user.
#include "objects/HostAllocation.h"
#include "koremu/MessageValue.h"
#include "objects/Classes.h"
#include "loop/DelayedDestruction.h"
#include "commands/HeaderList.h"
#include "commands/CurrentArguments.h"
#include "KORCommandHeader.h"
#include "koremu/Headers.h"
#include "koremu/Modules.h"
#include "loop/ChangeNotices.h"

#include <algorithm>
#include <vector>

namespace {

// Each listed header is held with one reference (interactive thread only).
std::vector<KORCommandHeader*>& List() {
  static auto* list = new std::vector<KORCommandHeader*>;  // headers die at exit too
  return *list;
}

}  // namespace

// Names may repeat (an add-in asked twice makes its headers twice): the first listed answers.
KORCommandHeader* KORCommandHeader::GetHeaderFromList(const KORString& headerName, int) {
  for (KORCommandHeader* header : List()) {
    if (header->GetHeaderName() == headerName) return header;
  }
  return nullptr;
}

namespace koremu {

std::vector<KORCommandHeader*> ListedHeaders() { return List(); }

std::vector<HeaderView> DescribeHeaders() {
  std::vector<HeaderView> views;
  for (const KORCommandHeader* header : List()) views.push_back(core::DescribeHeader(header));
  return views;
}

bool SelectHeader(const std::string& name, std::string& error) {
  KORCommandHeader* header = KORCommandHeader::GetHeaderFromList(name.c_str(), 0);
  if (!header) {
    error = "unknown header '" + MessageValue(name) + "'";
    return false;
  }
  if (!header->IsAvailable()) {
    error = "header '" + MessageValue(name) + "' is not available";
    return false;
  }
  const KORBaseUnknown_var keepHeader(header);  // whatever the command does to the list
  const std::string commandClass = header->GetCommandClass().ConvertToChar();
  KORAfrCommandHeaderArgs* args = header->GetArgs();
  const KORBaseUnknown_var keepArgs(args);
  args->Release();  // GetArgs' reference; keepArgs holds its own
  KORBaseUnknown* box;
  {
    core::InternalAllocation internal;
    box = new KORBoxingOfint(header->GetCmdState());
  }
  args->Set("KORAfrCheckState", KORBaseUnknown_var(box), 0);

  KORBaseUnknown* command;
  {
    core::CurrentArgumentsScope current(args);
    command = CreateByName(commandClass);
  }
  if (!command) {
    error = core::IsClassRegistered(commandClass)
                ? "the creation of '" + commandClass + "' for header '" + name + "' failed"
                : "command class '" + commandClass + "' of header '" + name + "' is not registered";
    return false;
  }
  // The host's reference: kept for the next turn when the command asked to be destroyed then.
  command->AddRef();
  if (!core::IsDestructionPending(command)) command->Release();

  header->SetCmdState(header->GetCmdState() == 0 ? 3 : 0);  // as a check button does
  return true;
}

namespace core {

void EnterHeader(KORCommandHeader* header) {
  header->AddRef();
  List().push_back(header);
  notices::Notify(ChangeKind::HeaderList, header);
}

void LeaveHeader(const KORCommandHeader* header) {
  if (std::erase(List(), header) > 0) notices::Notify(ChangeKind::HeaderList, header);
}

void DestroyHeadersIf(const std::function<bool(const KORCommandHeader*)>& match, bool force) {
  std::vector<KORCommandHeader*> taken;
  std::erase_if(List(), [&](KORCommandHeader* header) {
    if (!match(header)) return false;
    taken.push_back(header);
    return true;
  });
  if (!taken.empty()) notices::Notify(ChangeKind::HeaderList);
  // One header's destruction may end another's life (through what it held): each is reached
  // again through a weak reference.
  std::vector<KORBaseUnknown_WR> weak(taken.begin(), taken.end());
  for (const KORBaseUnknown_WR& header : weak) {
    if (KORBaseUnknown* alive = header.Get()) alive->Release();
  }
  if (!force) return;
  for (const KORBaseUnknown_WR& header : weak) delete header.Get();
}

void ResetHeaders() {
  DestroyHeadersIf([](const KORCommandHeader*) { return true; }, false);
}

}  // namespace core
}  // namespace koremu
