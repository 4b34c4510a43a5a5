// The coarse preview's levels: finer in turn until a full pass fits a display frame, and, when
// one rank previews a pass that ranks share, no preview dearer than a quarter of that pass.
#include "render/CoarsePreview.h"

#include <gtest/gtest.h>

namespace {

TEST(CoarsePreviewTest, NextLevel) {
  struct Case {
    const char* name;
    int level;
    double previewMs;
    int sharers;
    int next;
  } cases[] = {
      {"a full pass fits the frame: no more", 3, 0.2, 1, 0},
      {"slow: 1/4 after 1/8", 3, 10, 1, 2},
      {"slow: 1/2 after 1/4", 2, 10, 1, 1},
      {"1/2 is the finest", 1, 10, 1, 0},
      {"two ranks: 1/4 after 1/8", 3, 10, 2, 2},
      {"two ranks: 1/2 alone would cost half their pass", 2, 10, 2, 0},
      {"sixteen ranks: 1/4 alone would cost their whole pass", 3, 10, 16, 0},
      {"sixteen ranks whose pass fits the frame", 3, 4, 16, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(render::NextPreviewLevel(c.level, c.previewMs, c.sharers), c.next) << c.name;
}

}  // namespace
