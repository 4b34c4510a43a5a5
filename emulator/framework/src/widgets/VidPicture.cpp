// A picture in text of a tool window: a frame with its title around its content tree.
#include "widgets/Vid.h"
#include "koremu/Widgets.h"

#include <algorithm>
#include <cstdint>
#include <map>

namespace {

using Lines = std::vector<std::string>;

// The filled and the empty part of a bar add up to this many characters.
constexpr int kBarCells = 20;

// Width on screen: UTF-8 code points.
std::size_t Width(const std::string& text) {
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a two-byte letter counts
  // as one. Wide and combining characters count as one each too.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Text that is already wide enough comes back whole, never cut; the test also keeps the unsigned
// subtraction from wrapping around.
std::string Pad(const std::string& text, std::size_t width) {
  const std::size_t has = Width(text);
  return has >= width ? text : text + std::string(width - has, ' ');
}

std::string TrimRight(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  return text;
}

std::string Text(const KORUnicodeString& text) { return text.ConvertToChar(); }

// A text's lines ("\r\n" or "\n" end a line), right-trimmed.
Lines SplitLines(const std::string& text) {
  Lines lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(TrimRight(line));
    // The piece after the last line feed is pushed before the loop ends: "a\n" gives "a" and an
    // empty line, and an empty text gives one empty line. A visible label therefore has at least
    // one line.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

Lines Indented(const Lines& lines, const std::string& indent) {
  Lines out;
  // Empty lines get no indent, which would only be trailing blanks.
  for (const std::string& line : lines) out.push_back(line.empty() ? line : indent + line);
  return out;
}

// Declared early because Draw and DrawGrid call each other for nested widgets.
Lines Draw(const KORVidWidget* widget);

// Draws each cell's widget first, groups the results by row and sorts them by column. Rows made
// only of one-line cells are joined into one aligned line; a row with a taller cell is stacked
// instead, one cell below the other.
Lines DrawGrid(const KORVidWidget* grid) {
  struct Placed {
    int column;
    Lines lines;
    std::size_t gap;  // blanks before the next cell: a label reads on into its value
  };
  std::map<int, std::vector<Placed>> rows;
  for (const KORVidGridCell& cell : KORVidWidgetAccess::Of(grid).cells) {
    Lines lines = Draw(cell.widget);
    // A widget that draws nothing takes no part in its row, so it neither widens a column nor adds
    // a gap.
    if (lines.empty()) continue;
    const std::size_t gap = dynamic_cast<const KORVidGPLabel*>(cell.widget) ? 1 : 2;
    rows[cell.constraints.row].push_back(Placed{cell.constraints.column, std::move(lines), gap});
  }
  for (auto& [row, cells] : rows) {
    // The sort is stable so that cells with the same column keep the order in which they were
    // placed.
    std::stable_sort(cells.begin(), cells.end(),
                     [](const Placed& a, const Placed& b) { return a.column < b.column; });
  }
  auto singleLine = [](const std::vector<Placed>& cells) {
    return std::all_of(cells.begin(), cells.end(), [](const Placed& p) { return p.lines.size() == 1; });
  };
  // Columns line up across the one-line rows: a cell followed by another is padded to its column.
  std::map<int, std::size_t> widths;
  for (const auto& [row, cells] : rows) {
    if (!singleLine(cells)) continue;
    // The last cell of a row is not measured, as nothing follows it to line up. With "A:" before
    // "1" and "Name:" before "2", column 0 is 5 wide, giving "A:    1" and "Name: 2" with the
    // label's one-blank gap.
    for (std::size_t i = 0; i + 1 < cells.size(); ++i) {
      widths[cells[i].column] = std::max(widths[cells[i].column], Width(cells[i].lines.front()));
    }
  }
  Lines out;
  for (const auto& [row, cells] : rows) {
    if (!singleLine(cells)) {
      for (const Placed& cell : cells) out.insert(out.end(), cell.lines.begin(), cell.lines.end());
      continue;
    }
    std::string line;
    // Only the cells present are joined: a row without a cell in column 0 starts at the left edge
    // with its first cell.
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const std::string& text = cells[i].lines.front();
      line += i + 1 < cells.size() ? Pad(text, widths[cells[i].column]) + std::string(cells[i].gap, ' ')
                                   : text;
    }
    out.push_back(TrimRight(line));
  }
  return out;
}

std::string DrawCombo(const KORVidWidget* combo) {
  const KORVidWidget::Data& data = KORVidWidgetAccess::Of(combo);
  std::string all;
  for (const KORVidComboLine& line : data.lines) all += (all.empty() ? "" : " | ") + Text(line.text);
  // A selection of -1 fails this test and shows as "(none)". With the title "Mode", lines A and B
  // and index 1, the result is "Mode: B (A | B)".
  const bool selected = data.selected >= 0 && data.selected < static_cast<int>(data.lines.size());
  const std::string title = Text(data.title);
  return (title.empty() ? "" : title + ": ") +
         (selected ? Text(data.lines[static_cast<std::size_t>(data.selected)].text) : "(none)") + " (" +
         all + ")";
}

std::string DrawBar(const KORVidWidget* bar) {
  const KORVidWidget::Data& data = KORVidWidgetAccess::Of(bar);
  // Widened to 64 bits before subtracting, since the distance between two int limits may not fit
  // an int.
  const std::int64_t range = static_cast<std::int64_t>(data.maximum) - data.minimum;
  std::int64_t filled = 0;
  // An empty or reversed range leaves the bar empty; it also avoids a division by zero and a clamp
  // with crossed limits.
  if (range > 0) {
    const std::int64_t value = std::clamp<std::int64_t>(data.value, data.minimum, data.maximum);
    // Rounds down: 50 in the range 0 to 200 fills 50 * 20 / 200 = 5 cells. The number printed
    // after the bar is the unclamped value, so 250 shows a full bar and "250/200".
    filled = (value - data.minimum) * kBarCells / range;
  }
  const std::string title = Text(data.title);
  return (title.empty() ? "" : title + " ") + "[" + std::string(static_cast<std::size_t>(filled), '#') +
         std::string(static_cast<std::size_t>(kBarCells - filled), '-') + "] " + std::to_string(data.value) +
         "/" + std::to_string(data.maximum);
}

// The lines of one widget; nothing for a hidden one, but a hidden group box still names itself.
Lines Draw(const KORVidWidget* widget) {
  const KORVidWidget::Data& data = KORVidWidgetAccess::Of(widget);
  // This test comes before the general visibility check because a hidden box must still give its
  // one line.
  if (dynamic_cast<const KORVidCtlHeaderedContent*>(widget)) {
    std::string label = TrimRight(Text(data.label));
    if (label.empty()) label = widget->GetWidgetName().ConvertToChar();
    if (!data.visible) return {label + " (hidden)"};
    Lines out{label};
    if (data.content) {
      const Lines content = Draw(data.content);
      const Lines indented = Indented(content, "  ");
      out.insert(out.end(), indented.begin(), indented.end());
    }
    return out;
  }
  if (!data.visible) return {};
  if (dynamic_cast<const KORVidLayGrid*>(widget)) return DrawGrid(widget);
  if (dynamic_cast<const KORVidCtlButton*>(widget)) {
    return {std::string(data.checkState ? "[x] " : "[ ] ") + TrimRight(Text(data.label))};
  }
  if (dynamic_cast<const KORVidGPLabel*>(widget)) return SplitLines(Text(data.text));
  if (dynamic_cast<const KORVidCtlBaseCombo*>(widget)) return {DrawCombo(widget)};
  if (dynamic_cast<const KORVidCtlProgressBar*>(widget)) return {DrawBar(widget)};
  if (dynamic_cast<const KORVidCtlTextEditor*>(widget)) {
    Lines lines = koremu::EditorLines(widget);
    // The placeholder keeps an empty editor visible, since DrawGrid leaves out a widget without
    // lines.
    return lines.empty() ? Lines{"(empty)"} : lines;
  }
  if (dynamic_cast<const KORVidFraWindow*>(widget)) return {"[window " + Text(data.title) + "]"};
  return {widget->GetWidgetName().ConvertToChar()};
}

}  // namespace

namespace koremu {

std::string DrawToolWindow(const KORVidFraWindow* window) {
  if (!window) return "";
  const KORVidWidget::Data& data = KORVidWidgetAccess::Of(window);
  std::string title = Text(data.title);
  if (title.empty()) title = window->GetWidgetName().ConvertToChar();
  if (!data.visible) title += " (hidden)";
  const Lines lines = data.content ? Draw(data.content) : Lines();
  // The extra 2 leaves room for a blank and at least one dash after the title, so the dash count
  // below cannot go under zero.
  std::size_t inner = Width(title) + 2;
  for (const std::string& line : lines) inner = std::max(inner, Width(line));
  // Every row is inner + 4 wide. For the title "Log" and no wider content, inner is 5 and 5 + 2 -
  // 3 - 3 = 1 dash follows, giving "+- Log -+".
  std::string picture = "+- " + title + " " + std::string(inner + 2 - 3 - Width(title), '-') + "+\n";
  for (const std::string& line : lines) picture += "| " + Pad(line, inner) + " |\n";
  picture += "+" + std::string(inner + 2, '-') + "+\n";
  return picture;
}

}  // namespace koremu
