// Checks a screenshot: a PNG at least WIDTHxHEIGHT that is not one flat colour.
#include <QGuiApplication>
#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <set>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: png_check FILE.png MIN_WIDTH MIN_HEIGHT\n");
    return 2;
  }
  const QImage image(QString::fromLocal8Bit(argv[1]), "PNG");
  if (image.isNull()) {
    std::fprintf(stderr, "%s: not a readable PNG\n", argv[1]);
    return 1;
  }
  if (image.width() < std::atoi(argv[2]) || image.height() < std::atoi(argv[3])) {
    std::fprintf(stderr, "%s: %dx%d is smaller than %sx%s\n", argv[1], image.width(), image.height(), argv[2],
                 argv[3]);
    return 1;
  }
  std::set<QRgb> colours;
  for (int y = 0; y < image.height(); y += 3)
    for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
  // A window with a toolbar, a picture and text has many; a blank capture has one or two.
  if (colours.size() < 50) {
    std::fprintf(stderr, "%s: only %zu colours: a flat picture\n", argv[1], colours.size());
    return 1;
  }
  std::printf("%s: %dx%d, %zu colours\n", argv[1], image.width(), image.height(), colours.size());
  return 0;
}
