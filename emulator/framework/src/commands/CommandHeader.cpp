// Command headers: the settings behind a toolbar or menu entry, journalled as the module sets them.
#include "objects/HostAllocation.h"
#include "objects/Classes.h"
#include "commands/HeaderList.h"
#include "platform/Catalog.h"
#include "KORCommandHeader.h"
#include "KORMetaClass.h"
#include "koremu/Headers.h"
#include "koremu/Journal.h"
#include "loop/ChangeNotices.h"

#include <map>
#include <unordered_map>
#include <string>

namespace {

// A header's settings. Headers are found here by address so that the host's views can read the
// settings that the interface has no getter for.
struct HeaderState {
  KORString headerName;
  KORString moduleName;
  KORString commandClass;
  // Not owned: the destructor leaves it alone, and a copied header carries the same pointer.
  void* argument = nullptr;
  int state = 0;
  KORString resourceFile;
  bool alwaysAvailable = false;
  int behavior = KORCommandHeader::KORAfrHeaderDefault;
  std::map<int, KORString> icons;  // by icon kind
  KORString accelerator;
  // The check state behind GetCmdState, kept apart from the constructor's `state`. SelectHeader
  // flips it: 0 becomes 3, and any other value becomes 0.
  int check = 0;
  int available = 1;
  KORUnicodeString title;
  KORAfrCommandHeaderArgs* args = nullptr;  // counted
};

// Maps each live header to its own Data without owning it. The map is allocated once and not
// freed, so a header destroyed during exit can still erase its entry.
std::unordered_map<const KORCommandHeader*, const HeaderState*>& States() {
  static auto* states = new std::unordered_map<const KORCommandHeader*, const HeaderState*>;
  return *states;
}

// The set comes back with one reference, which belongs to the header and is given back in its
// destructor.
KORAfrCommandHeaderArgs* NewArgs() {
  koremu::core::InternalAllocation internal;  // a header always has its argument set
  auto* args = new KORAfrCommandHeaderArgs;
  args->AddRef();
  return args;
}

}  // namespace

// Deriving from HeaderState lets the file-local map point at the settings without naming the
// nested type. It adds no members, so copying a Data copies the settings one by one, including the
// bare `args` pointer.
struct KORCommandHeader::Data : HeaderState {};

KORCommandHeader::KORCommandHeader(const KORString& headerName, const KORString& moduleName,
                                   const KORString& commandClass, void* argument, int state)
    : _data(new Data) {
  _data->headerName = headerName;
  _data->moduleName = moduleName;
  _data->commandClass = commandClass;
  _data->argument = argument;
  _data->state = state;
  // The header name serves as title until SetResourceFile finds one in the catalog or SetTitle
  // gives one.
  _data->title = KORUnicodeString(headerName);
  _data->args = NewArgs();
  // Must come before EnterHeader, which notifies listeners: one that calls DescribeHeader at that
  // point would otherwise get an empty view.
  States()[this] = _data;
  koremu::core::EnterHeader(this);
}

KORCommandHeader::KORCommandHeader(const KORCommandHeader& other)
    : KORBaseUnknown(other), _data(new Data(*other._data)) {
  // A duplicate starts the same command with the same arguments: it shares the original's
  // argument set (counted), so a copy adds no second holder of what the arguments hold.
  _data->args->AddRef();
  // The copy can be described but is not entered in the host's list, so GetHeaderFromList does not
  // find it.
  States()[this] = _data;
}

KORCommandHeader::~KORCommandHeader() {
  // Leaves the list first, while the settings still exist, because listeners are told of the
  // change here. The map entry goes before `_data` is deleted, so the map holds no pointer to
  // freed settings.
  koremu::core::LeaveHeader(this);
  States().erase(this);
  // Gives back only this header's reference; a clone that shares the set keeps it alive.
  _data->args->Release();
  delete _data;
}

KORMetaClass* KORCommandHeader::GetMetaObject() const { return MetaObject(); }
const char* KORCommandHeader::IsA() const { return MetaObject()->GetClassName(); }
int KORCommandHeader::IsAKindOf(const char* className) const {
  return MetaObject()->IsAKindOf(className);
}
// The static is initialised on the first call, and every later call returns the same meta object,
// which IsA and IsAKindOf rely on.
KORMetaClass* KORCommandHeader::MetaObject() {
  static KORMetaClass* const meta = koremu::core::HostMeta(
      "KORCommandHeader", Implementation, KORBaseUnknown::MetaObject(), sizeof(KORCommandHeader));
  return meta;
}

KORCommandHeader* KORCommandHeader::Clone() { return new KORCommandHeader(*this); }
const char* KORCommandHeader::GetFrameworkName() const { return "KORAfrFoundation"; }

const KORString& KORCommandHeader::GetHeaderName() const { return _data->headerName; }
const KORString& KORCommandHeader::GetModuleName() const { return _data->moduleName; }
const KORString& KORCommandHeader::GetCommandClass() const { return _data->commandClass; }

// Looks up the title under the header name plus ".Title", so a header named "Save" asks for
// "Save.Title". A hit replaces the current title, even one given through SetTitle; a miss leaves
// it as it was. Listeners are notified either way.
void KORCommandHeader::SetResourceFile(const KORString& resourceFile) {
  _data->resourceFile = resourceFile;
  std::string title;
  if (koremu::core::LookupCatalog(resourceFile.ConvertToChar(),
                                  std::string(_data->headerName.ConvertToChar()) + ".Title", title)) {
    _data->title = KORUnicodeString(title.c_str());
  }
  koremu::notices::Notify(koremu::ChangeKind::Header, this);
}

// Stored for DescribeHeader to report; IsAvailable does not consult it.
void KORCommandHeader::SetCommandHeaderAlwaysAvailable() { _data->alwaysAvailable = true; }
void KORCommandHeader::SetBehavior(int behavior) { _data->behavior = behavior; }

void KORCommandHeader::SetIconName(const KORString& iconName, int iconKind) {
  // Journalled before the store: if the journal throws, as an injected failure does, the old icon
  // stays and nobody is notified.
  koremu::Journal([&] { return std::string("SetIconName ") + _data->headerName.ConvertToChar() + " " +
                        iconName.ConvertToChar(); });
  _data->icons[iconKind] = iconName;
  koremu::notices::Notify(koremu::ChangeKind::Header, this);
}

// Looks up with find, so asking for an unset kind adds no entry. The static empty string gives the
// returned reference something that outlives the call.
const KORString& KORCommandHeader::GetIconName(int iconKind) const {
  static const KORString none;
  auto found = _data->icons.find(iconKind);
  return found == _data->icons.end() ? none : found->second;
}

void KORCommandHeader::SetAccelerator(const KORString& accelerator) {
  koremu::Journal([&] { return std::string("SetAccelerator ") + _data->headerName.ConvertToChar() + " " +
                        accelerator.ConvertToChar(); });
  _data->accelerator = accelerator;
  koremu::notices::Notify(koremu::ChangeKind::Header, this);
}

const KORString& KORCommandHeader::GetAccelerator() const { return _data->accelerator; }

// The value is stored as given, with no range check.
void KORCommandHeader::SetCmdState(int state) {
  koremu::Journal([&] { return std::string("SetCmdState ") + _data->headerName.ConvertToChar() + " " +
                        std::to_string(state); });
  _data->check = state;
  koremu::notices::Notify(koremu::ChangeKind::Header, this);
}

int KORCommandHeader::GetCmdState() const { return _data->check; }

void KORCommandHeader::SetAvailable(int available) {
  // Stored before journalling so that the entry shows the normalised value: an argument of 5 is
  // kept and journalled as 1.
  _data->available = available ? 1 : 0;
  koremu::Journal([&] { return std::string("SetAvailable ") + _data->headerName.ConvertToChar() + " " +
                        std::to_string(_data->available); });
  koremu::notices::Notify(koremu::ChangeKind::Header, this);
}

int KORCommandHeader::IsAvailable() const { return _data->available; }

void KORCommandHeader::SetTitle(const KORUnicodeString& title) {
  koremu::Journal([&] { return std::string("SetTitle ") + _data->headerName.ConvertToChar() + " " +
                        title.ConvertToChar(); });
  _data->title = title;
  koremu::notices::Notify(koremu::ChangeKind::Header, this);
}

KORUnicodeString KORCommandHeader::GetTitle() const { return _data->title; }

// The caller receives a reference of its own and must Release it, as SelectHeader does. Clones
// share the set, so a value set through it shows in them too.
KORAfrCommandHeaderArgs* KORCommandHeader::GetArgs() {
  _data->args->AddRef();
  return _data->args;
}

namespace koremu::core {

HeaderView DescribeHeader(const KORCommandHeader* header) {
  HeaderView view;
  // The address is looked up before the header is touched, so a pointer that is not in the map
  // yields a default view instead of being dereferenced.
  auto found = States().find(header);
  if (found == States().end()) return view;
  const HeaderState& state = *found->second;
  view.name = state.headerName.ConvertToChar();
  view.className = header->IsA();
  // The view carries just the icon of kind 0; without one, its icon keeps the default.
  auto icon = state.icons.find(0);
  if (icon != state.icons.end()) view.icon = icon->second.ConvertToChar();
  view.check = state.check;
  view.available = state.available != 0;
  view.alwaysAvailable = state.alwaysAvailable;
  view.title = state.title.ConvertToChar();
  view.accelerator = state.accelerator.ConvertToChar();
  view.module = state.moduleName.ConvertToChar();
  view.commandClass = state.commandClass.ConvertToChar();
  view.resourceFile = state.resourceFile.ConvertToChar();
  view.behavior = state.behavior;
  return view;
}

}  // namespace koremu::core
