// A window's image drawn in a terminal: coloured half-blocks, or plain characters.
#include "ImagePicture.h"

#include <algorithm>
#include <array>

namespace korhost {

namespace {

using Rgb = std::array<int, 3>;

// The mean colour of the pixels of cell (cx, cy) on a grid of `columns` x `rows` cells.
Rgb Cell(const koremu::Picture& p, int cx, int cy, int columns, int rows) {
  const int x0 = cx * p.width / columns, x1 = std::max(x0 + 1, (cx + 1) * p.width / columns);
  const int y0 = cy * p.height / rows, y1 = std::max(y0 + 1, (cy + 1) * p.height / rows);
  long sum[3] = {0, 0, 0};
  long count = 0;
  for (int y = y0; y < y1 && y < p.height; ++y)
    for (int x = x0; x < x1 && x < p.width; ++x) {
      const std::size_t at = (static_cast<std::size_t>(y) * p.width + x) * 3;
      for (int c = 0; c < 3; ++c) sum[c] += p.rgb[at + c];
      ++count;
    }
  if (count == 0) return {0, 0, 0};
  return {static_cast<int>(sum[0] / count), static_cast<int>(sum[1] / count), static_cast<int>(sum[2] / count)};
}

std::string Colour(const char* kind, const Rgb& c) {
  return std::string("\x1b[") + kind + ";2;" + std::to_string(c[0]) + ";" + std::to_string(c[1]) + ";" +
         std::to_string(c[2]) + "m";
}

}  // namespace

std::string DrawPicture(const koremu::Picture& picture, int columns, bool colour) {
  if (picture.width <= 0 || picture.height <= 0 || columns <= 0 ||
      picture.rgb.size() < static_cast<std::size_t>(picture.width) * picture.height * 3)
    return "(no image)\n";
  // Two pixel rows a character, and characters about twice as high as wide.
  const int rows = std::max(1, columns * picture.height / picture.width / 2);
  std::string out;
  static const std::string ramp = " .:-=+*#%@";
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const Rgb top = Cell(picture, column, 2 * row, columns, 2 * rows);
      const Rgb bottom = Cell(picture, column, 2 * row + 1, columns, 2 * rows);
      if (colour) {
        out += Colour("38", top) + Colour("48", bottom) + "\u2580";
      } else {
        const int luma = (2 * (top[0] + bottom[0]) + 5 * (top[1] + bottom[1]) + (top[2] + bottom[2])) / 16;
        out += ramp[static_cast<std::size_t>(luma * static_cast<int>(ramp.size()) / 256)];
      }
    }
    out += colour ? "\x1b[0m\n" : "\n";
  }
  return out;
}

}  // namespace korhost
