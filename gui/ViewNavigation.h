// How the mouse and the keys of a 3D pane move its view: which gesture is which camera action,
// and how far a pixel or a wheel step goes. The pane and the View menu read the same table.
#pragma once

#include "render/CameraControl.h"

#include <QPointF>
#include <QString>
#include <Qt>

#include <string>
#include <vector>

namespace korgui {

class HostBridge;

enum class DragAction { None, Orbit, Pan, Zoom };

// The drag a button starts with the modifiers held: middle orbits, Shift+middle pans, and with
// Alt held left, middle and right orbit, pan and zoom.
DragAction DragActionOf(Qt::MouseButton button, Qt::KeyboardModifiers modifiers);

// The named views on the numeric keypad, in the View menu's order: front 1, back Ctrl+1,
// right 3, left Ctrl+3, top 7, bottom Ctrl+7. Perspective has no key.
struct ViewKey {
  render::View view;
  const char* label;  // the View menu's text, with its mnemonic
  int key = 0;        // the keypad key, Qt::Key_1...; 0: none
  bool control = false;
};
const std::vector<ViewKey>& ViewKeys();
// The key as the View menu shows it ("Num+7", "Ctrl+Num+7"); empty when it has none.
QString KeyText(const ViewKey& key);

// What a key typed in a focused pane asks for; Kind::None leaves the key to whoever else wants it.
struct KeyAction {
  enum class Kind { None, View, ToggleProjection, Fit } kind = Kind::None;
  render::View view = render::View::Perspective;
};
// `key` and `modifiers` as a QKeyEvent has them; the keypad digits count with Num Lock on or off.
KeyAction KeyActionOf(int key, Qt::KeyboardModifiers modifiers);
inline constexpr int kFitKey = Qt::Key_F;
inline constexpr int kProjectionKey = Qt::Key_5;  // on the keypad

// One move of a drag by `delta` logical pixels over a picture `height` logical pixels high,
// made as the window's one camera call: the scene follows the hand (dragging right turns it
// right and pans it right; dragging up zooms in).
bool Drag(HostBridge& bridge, const std::string& window, DragAction action, QPointF delta, double height,
          std::string& error);
// One wheel turn of `angleDelta` eighths of a degree (120 a notch); away from the user zooms in.
bool Wheel(HostBridge& bridge, const std::string& window, int angleDelta, std::string& error);
// The key's action on the window: false with `error` when the host refused it.
bool DoKeyAction(HostBridge& bridge, const std::string& window, const KeyAction& action, std::string& error);

inline constexpr double kOrbitDegreesPerPixel = 0.4;
inline constexpr double kZoomPerNotch = 1.2;
inline constexpr double kZoomPerPixel = 1.01;

}  // namespace korgui
