// The host's observable state as one JSON object, drawn from the host's side only.
#include "StateDump.h"

#include "DialogState.h"

#include "koremu/Commands.h"
#include "koremu/Frame.h"
#include "koremu/Headers.h"
#include "koremu/Loop.h"
#include "koremu/Modules.h"
#include "koremu/Renderer.h"
#include "koremu/Rendering.h"
#include "koremu/Viewport.h"

#include <charconv>

#include <optional>

namespace korhost {

using nlohmann::ordered_json;

namespace {

// An object with room for `members`: its members live in a vector whose growth copies (the keys
// are const) every member already in, arrays of windows and headers included.
ordered_json Object(std::size_t members) {
  ordered_json object = ordered_json::object();
  object.get_ref<ordered_json::object_t&>().reserve(members);
  return object;
}

// A float as the shortest decimal that reads back as it, not as the double it widens to.
ordered_json Number(float value) {
  char text[32];
  double widened = static_cast<double>(value);
  const auto written = std::to_chars(text, text + sizeof text, value);
  if (written.ec == std::errc()) std::from_chars(text, written.ptr, widened);  // the locale plays no part
  return widened;
}

ordered_json Point(render::Vec3 v) { return ordered_json::array({Number(v.x), Number(v.y), Number(v.z)}); }

// The window's camera; null for a window without a viewer or with the renderer off.
ordered_json Camera(const std::string& window) {
  koremu::WindowCamera view;
  if (!koremu::DescribeCamera(window, view)) return nullptr;
  const render::Camera& c = view.camera;
  const bool orthographic = c.projection == render::Camera::Projection::Orthographic;
  ordered_json camera = Object(7);
  camera["view"] = render::ViewName(view.view);
  camera["projection"] = orthographic ? "orthographic" : "perspective";
  camera["eye"] = Point(c.eye);
  camera["target"] = Point(c.target);
  camera["up"] = Point(c.up);
  if (orthographic)
    camera["height"] = Number(c.orthoHeight);
  else
    camera["fov"] = Number(c.fovYDegrees);
  camera["near"] = Number(c.nearDistance);
  return camera;
}

ordered_json Windows() {
  ordered_json list = ordered_json::array();
  for (const koremu::WindowView& w : koremu::DescribeWindows()) {
    ordered_json entry = Object(7);
    entry["name"] = w.name;
    entry["layout"] = w.layout;
    entry["current"] = w.current;
    entry["viewer"] = w.viewer;
    entry["raytracing"] = w.raytracing;
    koremu::RenderView render;
    if (koremu::DescribeRender(w.name, render)) {
      ordered_json state = Object(6);
      state["rendering"] = render.rendering;
      state["shows"] = render.showsRender ? "render" : "normal";
      state["passes"] = render.passes;
      state["target"] = render.target;
      state["error"] = render.lastError.empty() ? ordered_json(nullptr) : ordered_json(render.lastError);
      koremu::WindowCamera camera;
      if (koremu::DescribeCamera(w.name, camera))
        state["resolution"] = std::to_string(camera.width) + "x" + std::to_string(camera.height);
      entry["render"] = std::move(state);
    }
    entry["camera"] = Camera(w.name);
    list.push_back(std::move(entry));
  }
  return list;
}

ordered_json Headers() {
  ordered_json list = ordered_json::array();
  for (const koremu::HeaderView& h : koremu::DescribeHeaders()) {
    ordered_json entry = Object(7);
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
  ordered_json entry = Object(4);
  entry["hardware"] = r.hardware;
  entry["distributed"] = r.distributed;
  entry["hostname"] = r.hostname;
  entry["port"] = r.port;
  return entry;
}

template <typename T>
ordered_json OrNull(const std::optional<T>& value) {
  return value ? ordered_json(*value) : ordered_json(nullptr);
}

// What the host sees of a dialog: its construction and destruction, its drain time-out, and the
// tool window and named widgets it built. A widget it did not build shows as null.
ordered_json Dialog(const DialogState& d) {
  ordered_json entry = Object(12);
  entry["id"] = d.id;
  if (d.destroyed) {
    entry["destroyed"] = true;
    entry["drain_armed"] = false;
    return entry;
  }
  entry["window"] = OrNull(d.window);
  entry["destroyed"] = false;
  entry["visible"] = d.visible;
  entry["title"] = OrNull(d.title);
  ordered_json checks = Object(d.checks.size());
  for (const auto& [name, checked] : d.checks) checks[name] = OrNull(checked);
  entry["checks"] = std::move(checks);
  ordered_json boxes = Object(3);
  boxes["render_info"] = OrNull(d.renderInfoBox);
  boxes["progress_info"] = OrNull(d.progressInfoBox);
  boxes["log"] = OrNull(d.logBox);
  entry["boxes"] = std::move(boxes);
  if (d.hasFilter) {
    ordered_json filter = Object(2);
    filter["selected"] = d.filterSelected;
    filter["lines"] = d.filterLines;
    entry["filter"] = std::move(filter);
  } else {
    entry["filter"] = nullptr;
  }
  ordered_json labels = Object(d.labels.size());
  for (const auto& [name, text] : d.labels) labels[name] = OrNull(text);
  entry["labels"] = std::move(labels);
  entry["progress_bar"] = OrNull(d.progressBar);
  entry["editor"] = OrNull(d.editor);
  entry["drain_armed"] = d.drainArmed;
  return entry;
}

ordered_json Dialogs() {
  ordered_json list = ordered_json::array();
  const std::size_t count = LogDialogs().size();
  for (std::size_t id = 0; id < count; ++id) {
    DialogState state;
    if (ReadDialog(static_cast<int>(id), state)) list.push_back(Dialog(state));
  }
  return list;
}

}  // namespace

ordered_json DumpState() {
  ordered_json state = Object(8);
  state["clock_ms"] = koremu::NowMs();
  state["module_loaded"] = koremu::IsModuleLoaded(kDefaultModule);
  state["frame"] = koremu::FrameExists();
  const std::string layout = koremu::CurrentLayoutName();
  state["current_layout"] = layout.empty() ? ordered_json(nullptr) : ordered_json(layout);
  state["windows"] = Windows();
  state["headers"] = Headers();
  state["renderer"] = Renderer();
  state["dialogs"] = Dialogs();
  return state;
}

std::string DumpStateLine() {
  return DumpState().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace korhost
