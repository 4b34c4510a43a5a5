// Fuzzes the message catalogs' contents: every look-up gives its default or a defined text, and
// a log dialog built from such a catalog still has a title.
#include "FuzzSupport.h"
#include "SessionActions.h"

#include "DialogState.h"

#include "KORMsgCatalog.h"
#include "koremu/Frame.h"
#include "koremu/Host.h"
#include "koremu/Journal.h"
#include "koremu/Loop.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

using namespace vrttc_fuzz;

namespace {

const char* const kDialogKeys[] = {"Dialog.Title", "RaytracingLogRenderInfoCheck.Text",
                                   "VerboseCheck.Text", "LogLevelSelector.Info",
                                   "LogLevelSelector.Debug", "ProgressLabel.Text"};

void Write(const std::string& path, const std::string& content) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << content;
}

// The shipped catalogs, copied once into the private folder; each input overwrites one of them.
struct Catalogs {
  std::string folder;
  std::map<std::string, std::string> shipped;  // file name -> contents
};

const Catalogs& Shipped() {
  static const Catalogs catalogs = [] {
    Catalogs c{PrivateFolder(), {}};
    for (const auto& entry : std::filesystem::directory_iterator(VRTTC_RESOURCE_DIR)) {
      if (entry.path().extension() != ".catalog") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream content;
      content << in.rdbuf();
      const std::string name = entry.path().filename().string();
      c.shipped[name] = content.str();
      Write(c.folder + "/" + name, content.str());
    }
    return c;
  }();
  return catalogs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& resources = Shipped().folder;
  StartModuleSessionOnce(resources);
  koremu::JournalClear();
  if (size == 0) return 0;
  const std::string content(reinterpret_cast<const char*>(data) + 1, size - 1);
  const bool headerCatalog = data[0] & 1;
  const std::string fileName = headerCatalog ? "RayTracingToggleHdr.catalog" : "VisRayTracingLogDialog.catalog";
  Write(resources + "/" + fileName, content);
  koremu::SetResourceDirectory(resources);  // read afresh, whatever the file's time stamp

  const KORUnicodeString parameters[] = {"first", "/P2", "third"};
  for (const char* key : kDialogKeys) {
    for (int count = 0; count <= 3; ++count) {
      const KORUnicodeString text = KORMsgCatalog::BuildMessage(
          headerCatalog ? "RayTracingToggleHdr" : "VisRayTracingLogDialog", key, parameters, count,
          "default");
      Check(text.ConvertToChar() != nullptr, "a look-up without a text");
    }
  }

  // The module builds a dialog with these texts: one for a new window, shown by the log header.
  CreateOrActivateWindow(0, "L", true);
  koremu::RunTurn();
  SelectIfPossible("NuvelarRenderingLog");
  koremu::RunTurn();
  const std::vector<koremu::CommandRecord> dialogs = korhost::LogDialogs();
  if (!dialogs.empty()) {
    korhost::DialogState state;
    if (korhost::ReadDialog(static_cast<int>(dialogs.size() - 1), state) && state.title)
      Check(!state.title->empty(), "a dialog built from a catalog has an empty title");
  }
  DeleteWindowSlot(0, false);
  koremu::RunTurn();
  koremu::ReleaseDeletedWindows();
  koremu::ForgetCommandRecords();
  // The catalog as shipped again, so that the next input starts from it.
  Write(resources + "/" + fileName, Shipped().shipped.at(fileName));
  return 0;
}
