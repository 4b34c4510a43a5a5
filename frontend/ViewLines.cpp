// The lines that move a window's view and open scenes, each one emulator call.
#include "ViewLines.h"

#include "PathRules.h"
#include "ScriptGrammar.h"

#include "koremu/Frame.h"
#include "koremu/Rendering.h"
#include "koremu/Viewport.h"
#include "render/ImageLimits.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>

namespace korhost {

namespace {

using Args = std::vector<std::string>;

// Turns a whole word into a finite double with strtod, and names the word in the ScriptError when
// any of it is left over. "-1.5" passes, while "1.5x" stops at the x and is refused.
double ParseNumber(const std::string& word, const std::string& what) {
  const char* begin = word.c_str();
  char* end = nullptr;
  // strtod sets errno on a range error but never clears it, so an ERANGE left by an earlier call
  // would refuse a good number.
  errno = 0;
  const double value = std::strtod(begin, &end);
  // An empty word needs its own test, because strtod then stops at the terminator as if all had
  // been read. "1e999" is caught by ERANGE, and "inf" and "nan", which strtod accepts, by
  // isfinite.
  if (word.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(value))
    throw ScriptError("malformed " + what + " " + Quoted(word) + ": expected a number such as -1.5");
  return value;
}

// The window a line names: one that exists, with a viewer that renders.
const std::string& RenderedWindow(const std::string& line, const std::string& window) {
  if (!koremu::FindWindow(window)) throw ScriptError(line + ": unknown window " + Quoted(window));
  if (!koremu::RenderingEnabled()) throw ScriptError(line + ": the renderer is off (--renderer off)");
  koremu::RenderView render;
  // Called just for its yes or no; the filled description is dropped.
  if (!koremu::DescribeRender(window, render))
    throw ScriptError(line + ": window " + Quoted(window) + " has no viewer");
  // This is the caller's own string, not a copy, so the argument words must outlive the result.
  return window;
}

void ExpectCount(const Args& args, std::size_t count, const std::string& usage) {
  if (args.size() != count) throw ScriptError("expected: " + usage);
}

// Takes `error` by reference on purpose: callers pass the emulator call and the text it fills in
// one argument list, whose evaluation order is unspecified. The text is read here, after the call
// has run.
void Check(bool done, const std::string& what, const std::string& error) {
  if (!done) throw ScriptError(what + ": " + error);
}

}  // namespace

const std::vector<std::string>& CameraActions() {
  // RunCameraLine compares against its own literals, so a new action has to be added in both
  // places; one added only here would be offered in the error message and still refused.
  static const std::vector<std::string> actions = {"view", "projection", "orbit", "pan", "zoom", "fit", "set"};
  return actions;
}

std::vector<std::string> ViewNames() {
  std::vector<std::string> names;
  // Relies on the views being numbered from 0 without gaps up to Custom, which is itself left out
  // and so cannot be chosen by name.
  for (int v = 0; v < static_cast<int>(render::View::Custom); ++v)
    names.push_back(render::ViewName(static_cast<render::View>(v)));
  return names;
}

// `args` starts at the window, without the word "camera", and the window is checked before the
// action is looked at. Each branch checks its word count and parses its values before the one
// emulator call, so a malformed line changes nothing.
void RunCameraLine(const Args& args) {
  const std::string& window = RenderedWindow("camera", args.at(0));
  // A missing action becomes an empty one, which matches no branch and ends in the error listing
  // the actions.
  const std::string action = args.size() > 1 ? args[1] : std::string();
  const std::string what = "camera " + action;
  std::string error;
  if (action == "view") {
    // The count includes the window and the action, and must be checked before the unchecked
    // args[2].
    ExpectCount(args, 3, "camera WINDOW view NAME");
    const std::optional<render::View> view = render::ViewNamed(args[2]);
    if (!view) {
      std::string names;
      for (const std::string& name : ViewNames()) names += (names.empty() ? "" : ", ") + name;
      throw ScriptError("camera view: unknown view " + Quoted(args[2]) + ": expected one of " + names);
    }
    Check(koremu::ViewWindow(window, *view, error), what, error);
  } else if (action == "projection") {
    ExpectCount(args, 3, "camera WINDOW projection perspective|orthographic");
    render::Camera::Projection projection;
    if (args[2] == "perspective")
      projection = render::Camera::Projection::Perspective;
    else if (args[2] == "orthographic")
      projection = render::Camera::Projection::Orthographic;
    else
      throw ScriptError("camera projection: unknown projection " + Quoted(args[2]) +
                        ": expected perspective or orthographic");
    Check(koremu::SetWindowProjection(window, projection, error), what, error);
  } else if (action == "orbit") {
    ExpectCount(args, 4, "camera WINDOW orbit DEG_AROUND DEG_UP");
    const double around = ParseNumber(args[2], "angle"), up = ParseNumber(args[3], "angle");
    Check(koremu::OrbitWindow(window, around, up, error), what, error);
  } else if (action == "pan") {
    ExpectCount(args, 4, "camera WINDOW pan DX DY");
    const double dx = ParseNumber(args[2], "offset"), dy = ParseNumber(args[3], "offset");
    Check(koremu::PanWindow(window, dx, dy, error), what, error);
  } else if (action == "zoom") {
    ExpectCount(args, 3, "camera WINDOW zoom FACTOR");
    const double factor = ParseNumber(args[2], "factor");
    if (!(factor > 0)) throw ScriptError("camera zoom: the factor must be more than 0, not " + args[2]);
    Check(koremu::ZoomWindow(window, factor, error), what, error);
  } else if (action == "fit") {
    ExpectCount(args, 2, "camera WINDOW fit");
    Check(koremu::FitWindow(window, error), what, error);
  } else if (action == "set") {
    // Eight words are the window, "set" and six coordinates; a ninth is the field of view.
    if (args.size() != 8 && args.size() != 9) throw ScriptError("expected: camera WINDOW set EX EY EZ TX TY TZ [FOV]");
    double v[6];
    for (int i = 0; i < 6; ++i) v[i] = ParseNumber(args[2 + static_cast<std::size_t>(i)], "coordinate");
    auto f = [](double d) { return static_cast<float>(d); };
    std::optional<float> fov;
    if (args.size() == 9) fov = f(ParseNumber(args[8], "field of view"));
    // The casts through `f` are needed because braces do not allow narrowing from double to float.
    // Without a ninth word `fov` is passed empty.
    Check(koremu::SetWindowCamera(window, {f(v[0]), f(v[1]), f(v[2])}, {f(v[3]), f(v[4]), f(v[5])}, fov, error),
          what, error);
  } else {
    std::string actions;
    for (const std::string& a : CameraActions()) actions += (actions.empty() ? "" : ", ") + a;
    throw ScriptError("camera: unknown action " + Quoted(action) + ": expected one of " + actions);
  }
}

void RunResizeLine(const Args& args) {
  const std::string& window = RenderedWindow("resize", args.at(0));
  const render::ImageLimits& limits = render::kDefaultImageLimits;
  const int width = static_cast<int>(ParseInteger(args.at(1), 1, limits.maxWidth, "width"));
  const int height = static_cast<int>(ParseInteger(args.at(2), 1, limits.maxHeight, "height"));
  std::string error;
  Check(koremu::ResizeWindow(window, width, height, error), "resize", error);
}

bool IsSceneFileName(const std::string& path) {
  // Only the last extension counts: "a.b.OBJ" passes, "a.obj.txt" does not, nor does a file named
  // just ".obj", which has no extension.
  const std::string extension = std::filesystem::path(path).extension().string();
  std::string lower;
  // tolower is undefined for negative values, which a plain char may hold for non-ASCII bytes.
  for (const char c : extension) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == ".obj" || lower == ".gltf" || lower == ".glb";
}

void RunOpenLine(const Args& args, const std::string& folder) {
  const std::string& path = args.at(0);
  if (!koremu::RenderingEnabled()) throw ScriptError("open: the renderer is off (--renderer off)");
  if (!IsSceneFileName(path))
    throw ScriptError("open: " + Quoted(path) + " is not a scene file (.obj, .gltf or .glb)");
  std::string resolved, why;
  // From here on the resolved path is tested and opened, while messages keep quoting the path as
  // typed.
  if (!ConfineToFolder(folder, path, resolved, why)) throw ScriptError("open: " + Quoted(path) + ": " + why);
  std::error_code ec;
  // With `ec` a failed look-up gives false instead of throwing filesystem_error, so a missing file
  // is refused with a ScriptError too.
  if (!std::filesystem::is_regular_file(resolved, ec))
    throw ScriptError("open: " + Quoted(path) + " is not a regular file");
  std::string error;
  Check(koremu::OpenScene(resolved, error), "open", error);
}

}  // namespace korhost
