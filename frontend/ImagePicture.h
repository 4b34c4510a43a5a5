// A window's image drawn in a terminal: coloured half-blocks, or plain characters.
#pragma once

#include "koremu/Rendering.h"

#include <string>

namespace korhost {

// `columns` characters wide, each character two pixel rows high (the image's aspect kept). With
// `colour`, each character is an upper half-block with the top cell as foreground and the bottom
// as background (24-bit terminal colours); otherwise a character of a brightness ramp.
std::string DrawPicture(const koremu::Picture& picture, int columns, bool colour);

}  // namespace korhost
