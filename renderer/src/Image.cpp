// Accumulated images: their 8-bit display form, PNG files, and the distance between two images.
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>

#include "Internal.h"
#include "render/Renderer.h"

namespace render {
namespace {

// thresholds[k] is the linear value from which the 8-bit sRGB code exceeds k. Encoding by
// comparison rather than by pow() keeps the bytes independent of the C library's variant.
const std::array<float, 255>& SrgbThresholds() {
  // Built on the first call and then shared. Codes 0 to 255 have 255 boundaries between them,
  // hence 255 entries, which rise with k as the binary search in EncodeSrgb requires.
  static const std::array<float, 255> table = [] {
    std::array<float, 255> t{};
    for (int k = 0; k < 255; ++k) {
      // The boundary lies halfway between codes k and k + 1. For k = 0, 0.5 / 255 / 12.92 gives
      // about 0.000152; for k = 254 the power branch gives about 0.9955, so linear values from
      // there up encode as 255.
      double c = (k + 0.5) / 255.0;
      double linear = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
      t[k] = static_cast<float>(linear);
    }
    return t;
  }();
  return table;
}

// The code is the number of thresholds at or below the value. 0.0002 passes only the first
// (0.000152, then 0.000455) and gives 1. Anything above 1, infinity included, passes all 255, so
// the cast cannot overflow.
std::uint8_t EncodeSrgb(float linear) {
  const auto& t = SrgbThresholds();
  // Written as a negation because comparisons with NaN are false; without this test upper_bound
  // would run to the end and turn NaN into 255.
  if (!(linear > 0.0f)) return 0;  // also NaN
  return static_cast<std::uint8_t>(std::upper_bound(t.begin(), t.end(), linear) - t.begin());
}

// Serves as both the I/O and the error pointer of libpng. It lives in the caller, so its strings
// and bytes survive the longjmp out of EncodePng.
struct PngSink {
  std::vector<std::uint8_t> bytes;
  std::string error;
};

void PngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  sink->bytes.insert(sink->bytes.end(), data, data + length);
}
void PngFlush(png_structp) {}
void PngError(png_structp png, png_const_charp message) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  // Copied before the jump, since the message may sit in a stack buffer that the jump discards.
  sink->error = message;
  png_longjmp(png, 1);
}
void PngWarning(png_structp, png_const_charp) {}

// Kept free of objects with destructors: libpng reports errors by longjmp.
bool EncodePng(int width, int height, const std::uint8_t* rgb, PngSink* sink) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, sink, PngError, PngWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  // A libpng error after this point resumes here with a nonzero setjmp result, so one branch frees
  // everything. Neither png nor info changes between setjmp and a jump, so both are still valid
  // here.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, sink, PngWrite, PngFlush);
  // Fixed settings, no time stamp: the same pixels always give the same file.
  png_set_compression_level(png, 6);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y)
    png_write_row(png, rgb + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Borrows the bytes, which must outlive the decode. PngRead keeps at no greater than their size.
struct PngSource {
  const std::vector<std::uint8_t>* bytes;
  std::size_t at = 0;
  std::string error;
};

void PngRead(png_structp png, png_bytep data, png_size_t length) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  // The subtraction cannot wrap because at never passes the size. With 100 bytes, at = 96 and
  // length = 8, 4 < 8 raises the error; png_error does not return, so the copy is not reached.
  if (src->bytes->size() - src->at < length) png_error(png, "file ends early");
  std::copy_n(src->bytes->data() + src->at, length, data);
  src->at += length;
}
void PngReadError(png_structp png, png_const_charp message) {
  static_cast<PngSource*>(png_get_error_ptr(png))->error = message;
  png_longjmp(png, 1);
}

// The pixel vector belongs to the caller, so a longjmp skips no destructor. A failure in the rows
// leaves width, height and rgb already changed.
bool DecodePng(PngSource* src, std::vector<std::uint8_t>* rgb, int* width, int* height) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, src, PngReadError, PngWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, src, PngRead);
  // Checked when the header is read, before the pixel buffer is sized. At most 32768 x 32768 x 3
  // bytes, about 3.2 billion, can be asked for, which is why the sizes are computed in size_t.
  png_set_user_limits(png, 1u << 15, 1u << 15);
  png_read_info(png, info);
  // Whatever the file holds, hand back 8-bit RGB.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_strip_alpha(png);
  png_set_gray_to_rgb(png);
  // Must follow the requests above: it makes them take effect, so that a row has the width * 3
  // bytes the buffer is laid out for.
  png_read_update_info(png, info);
  *width = static_cast<int>(png_get_image_width(png, info));
  *height = static_cast<int>(png_get_image_height(png, info));
  rgb->assign(static_cast<std::size_t>(*width) * static_cast<std::size_t>(*height) * 3, 0);
  for (int y = 0; y < *height; ++y)
    png_read_row(png, rgb->data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(*width) * 3, nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

Image Engine::NewImage() const {
  Image image;
  image.width = Settings().width;
  image.height = Settings().height;
  image.sum.assign(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3, 0.0f);
  return image;
}

// Encodes the mean, sum / passes: a sum of 2.0 after 4 passes is 0.5, code 188. Without passes the
// result is black and nothing is divided by zero.
std::vector<std::uint8_t> ToRgb8(const Image& image) {
  std::vector<std::uint8_t> out(image.sum.size(), 0);
  if (image.passes <= 0) return out;
  const float passes = static_cast<float>(image.passes);
  for (std::size_t i = 0; i < image.sum.size(); ++i) out[i] = EncodeSrgb(image.sum[i] / passes);
  return out;
}

std::vector<std::uint8_t> EncodeRgb8(const std::vector<float>& linear) {
  std::vector<std::uint8_t> out(linear.size());
  for (std::size_t i = 0; i < linear.size(); ++i) out[i] = EncodeSrgb(linear[i]);
  return out;
}

bool WritePngRgb8(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb,
                  std::string& error) {
  // EncodePng walks a raw pointer, so the size must match exactly. The signs are tested first
  // because a negative int would become huge in the cast.
  if (width <= 0 || height <= 0 ||
      rgb.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3) {
    error = "image size does not match its pixels";
    return false;
  }
  // The file is encoded in memory first, so a failed encode leaves an existing file untouched.
  PngSink sink;
  if (!EncodePng(width, height, rgb.data(), &sink)) {
    error = "cannot encode PNG: " + (sink.error.empty() ? std::string("out of memory") : sink.error);
    return false;
  }
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(sink.bytes.data()), static_cast<std::streamsize>(sink.bytes.size()));
  // Closing flushes the buffer, so the test below also catches a late write failure as well as a
  // failed open.
  file.close();
  if (!file) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

bool WritePng(const std::string& path, const Image& image, std::string& error) {
  return WritePngRgb8(path, image.width, image.height, ToRgb8(image), error);
}

std::optional<std::vector<std::uint8_t>> ReadPngRgb8(const std::string& path, int& width, int& height,
                                                     std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot open " + path;
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  PngSource src{&bytes, 0, {}};
  std::vector<std::uint8_t> rgb;
  if (!DecodePng(&src, &rgb, &width, &height)) {
    error = path + ": not a readable PNG" + (src.error.empty() ? "" : ": " + src.error);
    return std::nullopt;
  }
  return rgb;
}

// With 25 passes of 100 in 50 seconds: 2 seconds per sample, 150 remaining, fraction 0.25. Passes
// beyond the target still count in the time per sample, but the fraction stops at 1 and the
// remaining time at 0.
Progress MeasureProgress(int passes, int target, double elapsedSeconds) {
  Progress p;
  p.elapsedSeconds = std::isfinite(elapsedSeconds) ? std::max(0.0, elapsedSeconds) : 0.0;
  if (passes <= 0 || target <= 0) return p;
  const int done = std::min(passes, target);
  p.secondsPerSample = p.elapsedSeconds / passes;
  p.remainingSeconds = p.secondsPerSample * (target - done);
  p.fraction = static_cast<double>(done) / target;
  return p;
}

// Compares linear means, not 8-bit codes, so images with different pass counts are comparable.
// Mismatched or empty images give infinity, which no finite tolerance accepts.
double RmsDifference(const Image& a, const Image& b) {
  if (a.width != b.width || a.height != b.height || a.sum.size() != b.sum.size() || a.sum.empty())
    return std::numeric_limits<double>::infinity();
  // An image without passes counts as black.
  const double sa = a.passes > 0 ? 1.0 / a.passes : 0.0, sb = b.passes > 0 ? 1.0 / b.passes : 0.0;
  double total = 0;
  for (std::size_t i = 0; i < a.sum.size(); ++i) {
    double d = a.sum[i] * sa - b.sum[i] * sb;
    total += d * d;
  }
  return std::sqrt(total / static_cast<double>(a.sum.size()));
}

}  // namespace render
