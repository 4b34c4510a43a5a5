// The application frame, layouts and windows as the host application drives them.
#pragma once

#include <string>
#include <vector>

class KORFrmWindow;
class KORFrmLayout;

namespace koremu {

void SetFrameExists(bool exists);
bool FrameExists();

// Creates layout `name` if needed and makes it current; "" makes no layout current, and a name
// with blanks changes nothing.
void SetCurrentLayout(const std::string& name);
// The same for a layout NAME, checked: false with `error` when it is empty or holds blanks, and
// then nothing changes.
bool SetCurrentLayout(const std::string& name, std::string& error);
std::string CurrentLayoutName();  // "" when none
// Every layout made since the last reset, in creation order.
std::vector<std::string> LayoutNames();

// Creates a window in the current layout and makes it current (WINDOW_DEACTIVATED is sent
// for the window that stopped being current). False when there is no current layout or the
// name is taken.
bool CreateWindow(const std::string& name, bool withViewer, std::string& error);
// Makes the window current in its layout and its layout current; sends WINDOW_DEACTIVATED
// for the window that stopped being current. Activating the current window sends nothing.
bool ActivateWindow(const std::string& name, std::string& error);
// Sends WINDOW_DELETED while the window is still current (if it was), then removes it.
// With `currentFirst`, the current window is cleared before WINDOW_DELETED is sent.
bool DeleteWindow(const std::string& name, std::string& error, bool currentFirst = false);
// The host keeps deleted windows (counted) until ResetHost, so that no later window takes the
// address of one a module may still compare against. Long sessions (fuzzing, soak) let go of
// them here: a deleted window that nobody else holds is destroyed.
void ReleaseDeletedWindows();
// The frame dispatcher sends its access-changed notification.
void SendAccessChanged();

KORFrmWindow* FindWindow(const std::string& name);
std::string WindowName(const KORFrmWindow* window);  // "" for null or unknown
std::string LayoutName(const KORFrmLayout* layout);

struct WindowView {
  std::string name;
  std::string layout;
  bool current = false;  // current window of the current layout
  bool viewer = false;
  bool raytracing = false;  // the viewer's 0x200000 bit
};
std::vector<WindowView> DescribeWindows();

}  // namespace koremu
