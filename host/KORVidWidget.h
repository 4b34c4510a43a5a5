// The widget toolkit's base: widgets, their geometry and colours, and event handlers.
//
// Widgets are created with a parent command and a name and belong to the toolkit's ownership
// tree under that command: the toolkit destroys them with the command, and holders of a widget
// pointer borrow it. A creation the toolkit cannot carry out yields null.
#pragma once

#include "KORBaseUnknown.h"
#include "KORHostExport.h"
#include "KORString.h"

class KORCommand;
class KORVidWidget;

struct KOR_HOST_API KORMathPoint2Df {
  KORMathPoint2Df(float x = 0.f, float y = 0.f) : x(x), y(y) {}
  float x;
  float y;
};

struct KOR_HOST_API KORVidRGB {
  KORVidRGB(unsigned char red = 0, unsigned char green = 0, unsigned char blue = 0)
      : red(red), green(green), blue(blue) {}
  unsigned char red;
  unsigned char green;
  unsigned char blue;
};

struct KOR_HOST_API KORVidColor {
  KORVidColor() = default;
  KORVidColor(const KORVidRGB& rgb, unsigned char alpha) : rgb(rgb), alpha(alpha) {}
  KORVidRGB rgb;
  unsigned char alpha = 255;
  int colorModel = 0;  // the toolkit's further field: 0 is plain RGB
};

// An event handler: a weak reference to its target and the operation to call on it.
// Firing it calls the operation only while the target exists, holding a reference meanwhile.
typedef void (KORBaseUnknown::*KORSYPMethod)(KORVidWidget* sender, KORBaseUnknown* eventArgs);

class KOR_HOST_API KORSYPEventHandler : public KORBaseUnknown {
 public:
  KORSYPEventHandler(KORBaseUnknown* target, KORSYPMethod method);
  ~KORSYPEventHandler() override;
  void Invoke(KORVidWidget* sender, KORBaseUnknown* eventArgs);

 private:
  KORBaseUnknown_WR _target;
  KORSYPMethod _method;
};

class KOR_HOST_API KORVidWidget : public KORBaseUnknown {
 public:
  const KORString& GetWidgetName() const;
  KORCommand* GetParentCommand() const;

  void SetVisibleFlag(int visible);
  int GetVisibleFlag() const;
  // 0: a hidden widget gives up its room in its layout.
  void SetLayoutWhenUnvisibleFlag(int flag);
  void SetMinimumDimension(const KORMathPoint2Df& size);
  void SetDimension(const KORMathPoint2Df& size);
  void SetTitle(const KORUnicodeString& title);
  KORUnicodeString GetTitle() const;
  // The widget keeps a reference to the handler and fires it for events named `eventName`.
  void AddHandler(const char* eventName, KORSYPEventHandler* handler);

  struct Data;

 protected:
  KORVidWidget(KORCommand* parent, const KORString& name);
  ~KORVidWidget() override;

 private:
  friend struct KORVidWidgetAccess;  // the toolkit's own access to its state
  Data* _data;
};
