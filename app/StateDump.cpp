// The host's observable state as one JSON object, drawn from the host's side only.
#include "StateDump.h"

#include "koremu/Commands.h"
#include "koremu/Frame.h"
#include "koremu/Headers.h"
#include "koremu/Loop.h"
#include "koremu/Modules.h"
#include "koremu/Renderer.h"

namespace korhost {

using nlohmann::ordered_json;

namespace {

// Collects what the host reports about itself into one JSON object. Four builders each turn a host
// query into an array or object, and DumpState puts them behind the scalar members. The JSON type
// keeps insertion order, so the order of the assignments is the order of the output.
ordered_json Windows() {
  ordered_json list = ordered_json::array();
  for (const koremu::WindowView& w : koremu::DescribeWindows()) {
    ordered_json entry;
    entry["name"] = w.name;
    entry["layout"] = w.layout;
    entry["current"] = w.current;
    entry["viewer"] = w.viewer;
    entry["raytracing"] = w.raytracing;
    list.push_back(std::move(entry));
  }
  return list;
}

ordered_json Headers() {
  ordered_json list = ordered_json::array();
  for (const koremu::HeaderView& h : koremu::DescribeHeaders()) {
    ordered_json entry;
    entry["name"] = h.name;
    entry["class"] = h.className;
    entry["icon"] = h.icon;
    entry["check"] = h.check;
    entry["available"] = h.available;
    entry["title"] = h.title;
    entry["accelerator"] = h.accelerator;
    list.push_back(std::move(entry));
  }
  return list;
}

ordered_json Renderer() {
  const koremu::RendererView r = koremu::DescribeRenderer();
  ordered_json entry;
  entry["hardware"] = r.hardware;
  entry["distributed"] = r.distributed;
  entry["hostname"] = r.hostname;
  entry["port"] = r.port;
  return entry;
}

// Only what the host itself knows of a dialog: that it was constructed, whether it was
// destroyed, and whether its drain time-out is pending.
ordered_json Dialogs() {
  ordered_json list = ordered_json::array();
  int id = 0;
  for (const koremu::CommandRecord& d : koremu::CommandsCreated(kLogDialogCommandName)) {
    ordered_json entry;
    // Destroyed dialogs are counted too, so a later dialog keeps its number when an earlier one
    // goes away.
    entry["id"] = id++;
    entry["destroyed"] = d.destroyed;
    // The order of the tests matters: the command is passed on only when the record is not
    // destroyed and its pointer is set.
    entry["drain_armed"] = !d.destroyed && d.command && koremu::PendingTimeOutCount(d.command) > 0;
    list.push_back(std::move(entry));
  }
  return list;
}

}  // namespace

ordered_json DumpState() {
  ordered_json state;
  state["clock_ms"] = koremu::NowMs();
  state["module_loaded"] = koremu::IsModuleLoaded(kDefaultModule);
  state["frame"] = koremu::FrameExists();
  const std::string layout = koremu::CurrentLayoutName();
  // No current layout arrives as an empty name and is written as null, so readers need not treat
  // "" specially.
  state["current_layout"] = layout.empty() ? ordered_json(nullptr) : ordered_json(layout);
  state["windows"] = Windows();
  state["headers"] = Headers();
  state["renderer"] = Renderer();
  state["dialogs"] = Dialogs();
  return state;
}

std::string DumpStateLine() {
  // Indent -1 keeps everything on one line. Invalid UTF-8 in a name becomes the replacement
  // character, where the default handler would throw.
  return DumpState().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace korhost
