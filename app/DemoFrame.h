// One picture of the demo: its step's title, the toolbar's headers, the log dialog on screen and
// the window's image, fitted to a terminal when one is given.
#pragma once

#include "koremu/Rendering.h"

#include <string>

namespace korhost {

struct DemoFrameInput {
  std::string title;               // the step's, "== 2. ..."
  std::string window;              // whose image and render are shown
  koremu::RenderView view;
  const koremu::Picture* picture = nullptr;  // null: `pictureError` says why there is none
  std::string pictureError;
  int dialog = -1;                 // the log dialog on screen, or -1
  bool colour = false;             // the image in terminal colours
  bool internals = false;          // the dialog's frame with its drain time-out and fitted rows
};

// Without a size (`columns` or `rows` 0): the whole toolbar, the dialog's tool window and the
// image 64 columns wide. With one, the same when it fits; else a compact frame that does: the
// title wrapped, the checked headers on as few lines as they take, the dialog's values, its
// progress and its last log lines, then the image scaled to the rows that are left. No line is
// wider than `columns` and the frame takes fewer than `rows` lines (the last one stays free for
// the cursor). Every line ends with a newline.
std::string DrawDemoFrame(const DemoFrameInput& input, int columns = 0, int rows = 0);

// `text` in lines of at most `columns` characters, broken between words (a word longer than a
// line keeps its own line); each line ends with a newline.
std::string WrapWords(const std::string& text, int columns);

}  // namespace korhost
