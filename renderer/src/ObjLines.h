// What the OBJ loader refuses or changes in a scene's files, found line by line so that a
// message can name the first line of each kind and how many there were.
#pragma once

#include <string>
#include <string_view>

namespace render {

// One kind of finding in one file: its first line (1-based, 0 when none) and how many lines.
struct LineFinding {
  int firstLine = 0;
  int count = 0;
  std::string firstText;  // the first such line, as written
};

// `v` lines with a coordinate that is not a finite number (nan, inf, 1e999, a word): the
// parser would read it as 0.
LineFinding NonFiniteVertices(std::string_view objText);

// `Kd` and `Ks` lines of a material library with a component outside [0, 1], which the loader
// clamps.
LineFinding ColoursOutOfRange(std::string_view mtlText);

// The first `mtllib` line that names `library`, or 0.
int MaterialLibraryLine(std::string_view objText, std::string_view library);

// "FILE:LINE: WHAT (N times)", the warnings' and errors' shape.
std::string DescribeFinding(const std::string& file, const LineFinding& finding, const std::string& what);

}  // namespace render
