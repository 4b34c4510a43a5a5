// Tool windows of the widget toolkit.
#pragma once

#include "KORVidWidget.h"

class KOR_HOST_API KORVidFraWindow : public KORVidWidget {
 public:
  void SetIconName(const KORString& iconName);
  // The widget the window shows as its content.
  void SetApplicativeWidget(KORVidWidget* content);
  void SetAutoCloseFlag(int flag);
  void SetCompactFlag(int flag);
  void SetResizableFlag(int flag);
  void SetMinimizeButtonFlag(int flag);
  void SetActiveFlag(int flag);
  // Switching it on re-fits the window's height to its content.
  void SetVerticallyCompactFlag(int flag);
  // The notification the window sends (itself as publisher) when the user asks to close it.
  const char* GetCloseNotification() const;
  // 1 when the window's content is on screen.
  int GetContentVisibleState() const;
  // Shows the window and brings it to the front.
  void EnsureVisible();

 protected:
  KORVidFraWindow(KORCommand* parent, const KORString& name);
  ~KORVidFraWindow() override;
};

class KOR_HOST_API KORVidFraPanel : public KORVidFraWindow {
 public:
  KORVidFraPanel(KORCommand* parent, const KORString& name, int style, int options);
  ~KORVidFraPanel() override;
};
