// How the mouse and the keys of a 3D pane move its view.
#include "ViewNavigation.h"

#include "HostBridge.h"

#include <QKeySequence>

#include <cmath>

namespace korgui {

// Mouse and key input becomes view commands in two steps. Functions without side effects first
// decide what a button or key means, then Drag, Wheel and DoKeyAction carry the answer out on the
// bridge for the named window. The ViewKeys table is the one place that ties views to keys:
// KeyActionOf searches it and KeyText spells out its entries. A None action reports success
// without touching the bridge, so a false result comes only from the bridge.
DragAction DragActionOf(Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
  const bool alt = modifiers & Qt::AltModifier;
  const bool shift = modifiers & Qt::ShiftModifier;
  switch (button) {
    case Qt::MiddleButton:
      return alt || shift ? DragAction::Pan : DragAction::Orbit;
    case Qt::LeftButton: return alt ? DragAction::Orbit : DragAction::None;
    case Qt::RightButton: return alt ? DragAction::Zoom : DragAction::None;
    default: return DragAction::None;
  }
}

const std::vector<ViewKey>& ViewKeys() {
  static const std::vector<ViewKey> keys = {
      {render::View::Perspective, "&Perspective"},
      {render::View::Front, "&Front", Qt::Key_1, false},
      {render::View::Back, "&Back", Qt::Key_1, true},
      {render::View::Right, "&Right", Qt::Key_3, false},
      {render::View::Left, "&Left", Qt::Key_3, true},
      {render::View::Top, "&Top", Qt::Key_7, false},
      {render::View::Bottom, "B&ottom", Qt::Key_7, true},
  };
  return keys;
}

QString KeyText(const ViewKey& key) {
  // An entry with key 0, such as Perspective, has no shortcut and gives an empty text.
  if (key.key == 0) return {};
  const QKeyCombination combination(
      Qt::KeypadModifier | (key.control ? Qt::ControlModifier : Qt::NoModifier), static_cast<Qt::Key>(key.key));
  return QKeySequence(combination).toString(QKeySequence::NativeText);
}

namespace {

// With Num Lock off the keypad's digits come as the keys printed beside them.
int KeypadDigit(int key) {
  switch (key) {
    case Qt::Key_End: return Qt::Key_1;
    case Qt::Key_PageDown: return Qt::Key_3;
    case Qt::Key_Clear: return Qt::Key_5;
    case Qt::Key_Home: return Qt::Key_7;
    default: return key;
  }
}

}  // namespace

KeyAction KeyActionOf(int key, Qt::KeyboardModifiers modifiers) {
  const bool control = modifiers & Qt::ControlModifier;
  // Keypad and Control are judged below; with any other modifier held, Shift or Alt for example,
  // the key does nothing here.
  const Qt::KeyboardModifiers others = modifiers & ~(Qt::KeypadModifier | Qt::ControlModifier);
  if (others != Qt::NoModifier) return {};
  if (!(modifiers & Qt::KeypadModifier)) {
    if (key == kFitKey && !control) return {KeyAction::Kind::Fit};
    return {};
  }
  const int digit = KeypadDigit(key);
  if (digit == kProjectionKey && !control) return {KeyAction::Kind::ToggleProjection};
  // Control must match exactly, since it alone tells opposite views apart: keypad 1 is Front,
  // Control with keypad 1 is Back.
  for (const ViewKey& k : ViewKeys())
    if (k.key != 0 && k.key == digit && k.control == control) return {KeyAction::Kind::View, k.view};
  return {};
}

bool Drag(HostBridge& bridge, const std::string& window, DragAction action, QPointF delta, double height,
          std::string& error) {
  switch (action) {
    case DragAction::Orbit:
      return bridge.Orbit(window, -delta.x() * kOrbitDegreesPerPixel, delta.y() * kOrbitDegreesPerPixel, error);
    // Both axes are divided by the height, so a pixel counts the same in either direction: 50
    // pixels to the right in a pane 500 high pass -0.1. The floor of 1 keeps a pane without height
    // from dividing by zero.
    case DragAction::Pan:
      // Eye and target move against the hand, so that the scene under the cursor goes with it.
      return bridge.Pan(window, -delta.x() / std::max(height, 1.0), delta.y() / std::max(height, 1.0), error);
    // As a power, the factors of successive moves multiply to that of the whole drag, however it
    // is split into events.
    case DragAction::Zoom: return bridge.Zoom(window, std::pow(kZoomPerPixel, -delta.y()), error);
    case DragAction::None: break;
  }
  return true;
}

bool Wheel(HostBridge& bridge, const std::string& window, int angleDelta, std::string& error) {
  if (angleDelta == 0) return true;
  // Qt reports 120 for one notch of a common wheel: 120 gives kZoomPerNotch, -120 its reciprocal,
  // and 60 from a finer wheel its square root.
  return bridge.Zoom(window, std::pow(kZoomPerNotch, angleDelta / 120.0), error);
}

bool DoKeyAction(HostBridge& bridge, const std::string& window, const KeyAction& action, std::string& error) {
  switch (action.kind) {
    case KeyAction::Kind::View: return bridge.View(window, action.view, error);
    case KeyAction::Kind::ToggleProjection: return bridge.ToggleProjection(window, error);
    case KeyAction::Kind::Fit: return bridge.Fit(window, error);
    case KeyAction::Kind::None: break;
  }
  return true;
}

}  // namespace korgui
