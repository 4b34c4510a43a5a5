// The size a pane's render has: the pane's picture in device pixels times the resolution scale,
// within the host's image limits, its aspect kept.
#pragma once

#include <QSize>

#include <vector>

namespace korgui {

// The resolution scales the settings panel offers, as divisors of the device pixels: 1, 1/2, 1/4.
const std::vector<int>& ResolutionDivisors();

// `logical` widget pixels at `devicePixelRatio`, divided by `divisor`; at least 1x1, and shrunk
// as a whole (not cropped) where it would pass the image limits.
QSize RenderSizeFor(QSize logical, double devicePixelRatio, int divisor);

}  // namespace korgui
