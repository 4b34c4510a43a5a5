// Text pictures of the host's state for people: the toolbar's headers, windows, dialogs.
#include "Pictures.h"

#include "DialogState.h"
#include "StateDump.h"

#include "koremu/Commands.h"
#include "koremu/Frame.h"
#include "koremu/Headers.h"
#include "koremu/Loop.h"
#include "koremu/Renderer.h"
#include "koremu/WholeHost.h"
#include "koremu/Widgets.h"

#include <algorithm>

namespace korhost {

namespace {

// Characters of a UTF-8 text: every byte that does not continue a sequence.
std::size_t Width(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    // Continuation bytes have the top bits 10. For the two bytes C3 A9, the mask gives C0 and 80,
    // so only the first is counted and the width is 1.
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string Pad(const std::string& text, std::size_t width) {
  const std::size_t w = Width(text);
  // Text that is already too wide is returned uncut; the test also keeps the unsigned subtraction
  // from wrapping round.
  return w >= width ? text : text + std::string(width - w, ' ');
}

// States other than 3 and 0 are shown by their number, so 1 reads as [1].
std::string CheckMark(int state) {
  if (state == 3) return "[x]";
  if (state == 0) return "[ ]";
  // A state the module is not meant to set. Appended piece by piece: GCC 12's optimiser warns
  // falsely (-Wrestrict) about a chain of string concatenations here.
  std::string mark = "[";
  mark += std::to_string(state);
  mark += "]";
  return mark;
}

}  // namespace

std::string DrawTable(const std::vector<std::string>& columns,
                      const std::vector<std::vector<std::string>>& rows) {
  // The header row fixes the number of columns. Cells beyond it are neither measured nor drawn,
  // and a row that is too short is filled up with blanks.
  std::vector<std::size_t> widths;
  for (const std::string& c : columns) widths.push_back(Width(c));
  for (const auto& row : rows)
    for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i)
      widths[i] = std::max(widths[i], Width(row[i]));

  std::string rule = "+";
  // The two extra dashes stand for the space on either side of a cell: a column 3 wide gets five.
  for (std::size_t w : widths) rule += std::string(w + 2, '-') + "+";
  rule += "\n";
  auto line = [&](const std::vector<std::string>& cells) {
    std::string out = "|";
    for (std::size_t i = 0; i < widths.size(); ++i)
    {
      out += " ";
      out += Pad(i < cells.size() ? cells[i] : std::string(), widths[i]);
      out += " |";
    }
    return out + "\n";
  };

  std::string out = rule + line(columns) + rule;
  for (const auto& row : rows) out += line(row);
  return out + rule;
}

std::string DrawHeaders() {
  const std::vector<koremu::HeaderView> headers = koremu::DescribeHeaders();
  if (headers.empty()) return "headers: none in the header list\n";
  std::vector<std::vector<std::string>> rows;
  for (const koremu::HeaderView& h : headers)
    rows.push_back({CheckMark(h.check), h.name, h.available ? "" : "(unavailable)", h.icon,
                    h.title, h.accelerator});
  // The class is in the dump: the picture keeps what a user sees of a toolbar button.
  return DrawTable({"chk", "header", "state", "icon", "title", "accelerator"}, rows);
}

std::string DrawWindows() {
  const std::vector<koremu::WindowView> windows = koremu::DescribeWindows();
  const std::string layout = koremu::CurrentLayoutName();
  std::string out = "current layout: " + (layout.empty() ? std::string("none") : layout) + "\n";
  if (windows.empty()) return out + "windows: none\n";
  std::vector<std::vector<std::string>> rows;
  // Ray tracing belongs to a viewer, so a window without one shows a dash rather than "off".
  for (const koremu::WindowView& w : windows)
    rows.push_back({w.name, w.layout, w.current ? "yes" : "", w.viewer ? "yes" : "none",
                    w.viewer ? (w.raytracing ? "ON" : "off") : "-"});
  return out + DrawTable({"window", "layout", "current", "viewer", "ray tracing"}, rows);
}

std::string DrawSubscriptions(const std::vector<std::string>& layouts) {
  std::vector<std::vector<std::string>> rows;
  auto row = [&](const std::string& kind, const std::string& name) {
    // The name is both the label shown and the key SubscriptionCount looks up. A publisher that
    // does not exist counts as 0, so its row still appears.
    rows.push_back({kind, name, std::to_string(koremu::SubscriptionCount(name))});
  };
  for (const char* repository : {"NuvelarPreciseRepository", "KORVisRayTracing", "PictoriaSettings",
                                 "RenderingLiveSettings", "RenderingBatchSettings", "FrameGeneral"})
    row("repository", repository);
  row("frame", "dispatcher");
  row("renderer", "logmanager");
  for (const std::string& layout : layouts) row("layout", layout);
  for (const koremu::WindowView& w : koremu::DescribeWindows()) row("window", w.name);
  return DrawTable({"publisher", "name", "registrations"}, rows);
}

bool DrawDialog(int id, std::string& picture, bool internals) {
  DialogState d;
  // `picture` is written only further down, so a caller's text survives an unknown id.
  if (!ReadDialog(id, d)) return false;
  std::vector<std::string> lines;
  std::string body;
  if (d.destroyed) {
    // A destroyed dialog gets this one line and an empty body, so nothing follows its frame.
    lines.push_back("destroyed");
  } else {
    // ReadDialog has already checked `id` against the same list, which makes the indexing valid.
    // The list is a temporary, so only the window pointer is kept from it, not a reference to the
    // record.
    const KORVidFraWindow* tool = DialogToolWindow(LogDialogs()[static_cast<std::size_t>(id)]);
    std::string line = "window: " + d.window.value_or("none") + "   " + (d.visible ? "shown" : "hidden");
    if (internals) line += std::string("   drain time-out: ") + (d.drainArmed ? "armed" : "not armed");
    // The height the window last fitted itself to, so that hiding a box visibly shrinks it.
    if (tool && internals) line += "   height: " + std::to_string(koremu::FittedRows(tool)) + " rows";
    lines.push_back(line);
    body = tool ? koremu::DrawToolWindow(tool) : std::string("(not built: no tool window)\n");
  }
  std::size_t width = 0;
  std::string title = " log dialog ";  // appended, not concatenated: see CheckMark
  title += std::to_string(id);
  title += " ";
  for (const std::string& l : lines) width = std::max(width, Width(l));
  // `width` counts what lies between the two corner signs, including a space on each side of a
  // line. For destroyed dialog 0, the line needs 9 + 2 = 11 and the title 14 + 2 = 16, so it
  // becomes 16.
  width = std::max(width + 2, Width(title) + 2);
  // One dash stands before the title, hence the extra 1 taken off. With width 16 and a title of
  // 14, one dash follows and the row is 18 characters, like the bottom one. The 2 added to the
  // title's width above keeps this subtraction from going below zero.
  picture = "+-" + title + std::string(width - Width(title) - 1, '-') + "+\n";
  for (const std::string& l : lines) {
    picture += "| ";
    picture += Pad(l, width - 2);
    picture += " |\n";
  }
  picture += "+";
  picture += std::string(width, '-');
  picture += "+\n";
  // The tool window's picture goes beneath the frame as it is; its width plays no part in the
  // frame's.
  picture += body;
  return true;
}

}  // namespace korhost
