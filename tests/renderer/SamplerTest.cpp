// Per-pixel random numbers: stratified over a pixel's passes, uniform, and different for every
// pass, draw and pixel.
#include "../../renderer/src/Math.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <vector>

namespace {

// The first 2D draw of the first 16 passes puts one point in each cell of a 4x4 grid, the first
// 64 one in each cell of 8x8: what makes early passes far less noisy than independent numbers.
TEST(EngineSampler, FirstDrawsOfAPixelsPassesAreStratified) {
  for (std::uint32_t pixel : {0u, 1u, 12345u}) {
    for (int draw = 0; draw < 4; ++draw) {
      for (int side : {4, 8}) {
        std::set<int> cells;
        for (int pass = 0; pass < side * side; ++pass) {
          render::Sampler s(pixel, static_cast<std::uint32_t>(pass));
          render::Sampler::Pair p{};
          for (int k = 0; k <= draw; ++k) p = s.Next2D();
          cells.insert(static_cast<int>(p.u * side) * side + static_cast<int>(p.v * side));
        }
        EXPECT_EQ(cells.size(), static_cast<std::size_t>(side * side))
            << "pixel " << pixel << " draw " << draw << " grid " << side;
      }
    }
  }
}

// Every draw, stratified or plain, varies with the pass and is spread evenly over [0, 1).
TEST(EngineSampler, EveryDrawVariesWithThePassAndIsUniform) {
  const int passes = 512, draws = 40, bins = 8;
  for (int draw = 0; draw < draws; ++draw) {
    std::array<int, bins> histogram{};
    std::set<float> values;
    for (int pass = 0; pass < passes; ++pass) {
      render::Sampler s(77, static_cast<std::uint32_t>(pass));
      float u = 0;
      for (int k = 0; k <= draw; ++k) u = (k % 3 == 0) ? s.Next() : s.Next2D().v;
      ASSERT_GE(u, 0.0f);
      ASSERT_LT(u, 1.0f);
      ++histogram[static_cast<std::size_t>(u * bins)];
      values.insert(u);
    }
    EXPECT_GT(values.size(), passes * 9u / 10) << "draw " << draw;
    for (int b = 0; b < bins; ++b) {
      EXPECT_GT(histogram[b], passes / bins / 2) << "draw " << draw << " bin " << b;
      EXPECT_LT(histogram[b], passes / bins * 2) << "draw " << draw << " bin " << b;
    }
  }
}

TEST(EngineSampler, NeighbouringPixelsDrawDifferentNumbers) {
  std::set<float> firsts;
  for (std::uint32_t pixel = 0; pixel < 256; ++pixel) firsts.insert(render::Sampler(pixel, 0).Next2D().u);
  EXPECT_GT(firsts.size(), 250u);
}

}  // namespace
