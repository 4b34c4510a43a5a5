// What standard output can take: a terminal that redraws in place, colours, and its size.
#pragma once

namespace korhost {

struct TerminalTraits {
  bool redraw = false;  // a terminal that takes cursor escapes (not TERM=dumb)
  bool colour = false;  // and colours: NO_COLOR is not set (or empty)
  int columns = 0;      // its size; 0 when it is no terminal
  int rows = 0;
};

// Standard output's, read now (a terminal may be resized between two reads).
TerminalTraits StandardOutputTraits();

}  // namespace korhost
