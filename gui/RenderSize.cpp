// The size a pane's render has.
#include "RenderSize.h"

#include "render/ImageLimits.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace korgui {

const std::vector<int>& ResolutionDivisors() {
  static const std::vector<int> divisors = {1, 2, 4};
  return divisors;
}

QSize RenderSizeFor(QSize logical, double devicePixelRatio, int divisor) {
  const double scale = devicePixelRatio / std::max(divisor, 1);
  double width = std::max(1.0, std::round(logical.width() * scale));
  double height = std::max(1.0, std::round(logical.height() * scale));
  const render::ImageLimits& limits = render::kDefaultImageLimits;
  const double shrink = std::min({1.0, limits.maxWidth / width, limits.maxHeight / height,
                                  std::sqrt(static_cast<double>(limits.maxPixels) / (width * height))});
  if (shrink >= 1.0) return QSize(static_cast<int>(width), static_cast<int>(height));
  // Rounded down, but not below a limit's exact value for a rounding error of the shrink.
  int w = std::clamp(static_cast<int>(std::floor(width * shrink + 1e-6)), 1, limits.maxWidth);
  int h = std::clamp(static_cast<int>(std::floor(height * shrink + 1e-6)), 1, limits.maxHeight);
  while (static_cast<std::int64_t>(w) * h > limits.maxPixels) (w >= h ? w : h) -= 1;
  return QSize(w, h);
}

}  // namespace korgui
