// Standard output's terminal: isatty, TERM, NO_COLOR and its window size.
#include "TerminalTraits.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace korhost {

TerminalTraits StandardOutputTraits() {
  TerminalTraits traits;
  if (isatty(STDOUT_FILENO) == 0) return traits;
  const char* term = std::getenv("TERM");
  const char* noColour = std::getenv("NO_COLOR");
  traits.redraw = !(term && std::string(term) == "dumb");
  traits.colour = traits.redraw && !(noColour && *noColour);
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    traits.columns = size.ws_col;
    traits.rows = size.ws_row;
  } else {
    traits.columns = 80;  // what a terminal that does not say is taken to be
    traits.rows = 24;
  }
  return traits;
}

}  // namespace korhost
