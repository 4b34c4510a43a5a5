// The demo's pictures, whole or fitted to a terminal.
#include "DemoFrame.h"

#include "DialogState.h"
#include "ImagePicture.h"
#include "Pictures.h"
#include "ScriptRunner.h"
#include "WindowCaption.h"

#include "koremu/Headers.h"

#include <algorithm>
#include <sstream>
#include <vector>

namespace korhost {

namespace {

// Characters of UTF-8 text, not bytes.
std::size_t Characters(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// The first `width` characters of a line.
std::string Cut(const std::string& text, std::size_t width) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (characters++ == width) return text.substr(0, i);
  }
  return text;
}

// Pieces joined by `gap` into lines of at most `width` characters; a piece too long is cut.
std::vector<std::string> Flow(const std::vector<std::string>& pieces, const std::string& gap, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  for (const std::string& piece : pieces) {
    if (!line.empty() && Characters(line) + Characters(gap) + Characters(piece) > width) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : gap) + piece;
  }
  if (!line.empty()) lines.push_back(line);
  for (std::string& l : lines) l = Cut(l, width);
  return lines;
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

std::string WholeFrame(const DemoFrameInput& in) {
  std::string text;
  if (!in.title.empty()) text += in.title + "\n\n";
  text += DrawHeaders();
  std::string dialog;
  if (in.dialog >= 0) DrawDialog(in.dialog, dialog, in.internals);
  text += dialog + WindowCaption(in.window, in.view);
  text += in.picture ? DrawPicture(*in.picture, ScriptRunner::kPictureColumns, in.colour) : in.pictureError + "\n";
  return text;
}

// The dialog in a few lines: its values, its progress, then as many of its last log lines as asked.
std::vector<std::string> CompactDialog(int id, std::size_t logLines) {
  DialogState d;
  if (id < 0 || !ReadDialog(id, d) || d.destroyed) return {};
  auto label = [&](std::size_t i) {
    return i < d.labels.size() && d.labels[i].second ? *d.labels[i].second : std::string("--");
  };
  std::vector<std::string> lines = {
      "log dialog " + std::to_string(id) + " (window " + d.window.value_or("none") + "): " + label(0) + ", " +
          label(1) + ", " + label(2),
      "  Progress: " + label(5) + "   Elapsed: " + label(3) + "   Estimated: " + label(4)};
  const std::vector<std::string> log = d.editor.value_or(std::vector<std::string>());
  for (std::size_t i = log.size() - std::min(log.size(), logLines); i < log.size(); ++i)
    lines.push_back("  " + log[i]);
  return lines;
}

std::string FittedFrame(const DemoFrameInput& in, int columns, int rows) {
  const std::size_t width = static_cast<std::size_t>(columns);
  std::vector<std::string> top = in.title.empty() ? std::vector<std::string>() : Flow(Words(in.title), " ", width);
  std::vector<std::string> checked;
  for (const koremu::HeaderView& h : koremu::DescribeHeaders())
    if (h.check == 3) checked.push_back("[x] " + h.name);
  for (const std::string& l : Flow(checked, "  ", width)) top.push_back(l);
  std::vector<std::string> caption;
  for (const std::string& l : Lines(WindowCaption(in.window, in.view))) caption.push_back(Cut(l, width));

  // The log's last lines give way to the image first, down to none.
  const int free = rows - 1;
  std::vector<std::string> dialog;
  int pictureRows = 0;
  for (std::size_t logLines = 3;; --logLines) {
    dialog = CompactDialog(in.dialog, logLines);
    pictureRows = free - static_cast<int>(top.size() + dialog.size() + caption.size());
    if (pictureRows >= 8 || logLines == 0) break;
  }
  for (std::string& l : dialog) l = Cut(l, width);

  std::vector<std::string> lines;
  for (const std::vector<std::string>* part : {&top, &dialog, &caption}) lines.insert(lines.end(), part->begin(), part->end());
  if (!in.picture) lines.push_back(Cut(in.pictureError, width));
  // A terminal too small for even these keeps their first lines: the title, then the headers.
  if (lines.size() > static_cast<std::size_t>(std::max(free, 1))) lines.resize(static_cast<std::size_t>(std::max(free, 1)));
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  if (!in.picture) return text;
  if (pictureRows < 1 || in.picture->width <= 0 || in.picture->height <= 0) return text;
  // The widest image whose rows fit: DrawPicture makes columns * height / width / 2 of them.
  int pictureColumns = std::min(columns, (2 * pictureRows + 1) * in.picture->width / in.picture->height);
  while (pictureColumns > 1 && pictureColumns * in.picture->height / in.picture->width / 2 > pictureRows)
    --pictureColumns;
  return text + DrawPicture(*in.picture, pictureColumns, in.colour);
}

std::size_t WidestLine(const std::string& text) {
  std::size_t widest = 0;
  for (const std::string& l : Lines(text)) widest = std::max(widest, Characters(l));
  return widest;
}

}  // namespace

std::string DrawDemoFrame(const DemoFrameInput& input, int columns, int rows) {
  std::string whole = WholeFrame(input);
  if (columns <= 0 || rows <= 0) return whole;
  // The image's colour escapes are no characters on screen: measure its plain form.
  DemoFrameInput plain = input;
  plain.colour = false;
  const std::string measured = input.colour ? WholeFrame(plain) : whole;
  const auto height = static_cast<int>(std::count(measured.begin(), measured.end(), '\n'));
  if (WidestLine(measured) <= static_cast<std::size_t>(columns) && height < rows) return whole;
  return FittedFrame(input, columns, rows);
}

std::string WrapWords(const std::string& text, int columns) {
  std::string wrapped, line;
  for (const std::string& word : Words(text)) {
    if (!line.empty() && Characters(line) + 1 + Characters(word) > static_cast<std::size_t>(columns)) {
      wrapped += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  return wrapped + line + "\n";
}

}  // namespace korhost
