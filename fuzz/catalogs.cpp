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

using namespace vrttc_fuzz;

namespace {

const char* const kDialogKeys[] = {"Dialog.Title", "RaytracingLogRenderInfoCheck.Text",
                                   "VerboseCheck.Text", "LogLevelSelector.Info",
                                   "LogLevelSelector.Debug", "ProgressLabel.Text"};

void Write(const std::string& path, const std::string& content) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << content;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string resources = [] {
    const std::string folder = PrivateFolder();
    std::filesystem::copy(VRTTC_RESOURCE_DIR, folder,
                          std::filesystem::copy_options::overwrite_existing |
                              std::filesystem::copy_options::recursive);
    return folder;
  }();
  StartModuleSessionOnce(resources);
  koremu::JournalClear();
  if (size == 0) return 0;
  const std::string content(reinterpret_cast<const char*>(data) + 1, size - 1);
  const bool headerCatalog = data[0] & 1;
  Write(resources + (headerCatalog ? "/RayTracingToggleHdr.catalog" : "/VisRayTracingLogDialog.catalog"),
        content);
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
  // The catalogs as shipped again, so that the next input starts from them.
  std::filesystem::copy(VRTTC_RESOURCE_DIR, resources,
                        std::filesystem::copy_options::overwrite_existing |
                            std::filesystem::copy_options::recursive);
  return 0;
}
