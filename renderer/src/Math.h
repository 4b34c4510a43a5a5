// Small vector arithmetic, counter-based random numbers and libm-free trigonometry for the tracer.
#pragma once

#include <cmath>
#include <cstdint>

#include "render/Renderer.h"

namespace render {

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
inline Vec3 operator*(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
inline Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 operator*(float s, Vec3 a) { return a * s; }
inline Vec3& operator+=(Vec3& a, Vec3 b) { return a = a + b; }
inline Vec3& operator*=(Vec3& a, Vec3 b) { return a = a * b; }
inline float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Length(Vec3 a) { return std::sqrt(Dot(a, a)); }
inline Vec3 Normalize(Vec3 a) {
  float len = Length(a);
  return len > 0 ? a * (1.0f / len) : Vec3{};
}
inline float MaxComponent(Vec3 a) {
  float m = a.x > a.y ? a.x : a.y;
  return m > a.z ? m : a.z;
}
inline float Luminance(Vec3 a) { return 0.2126f * a.x + 0.7152f * a.y + 0.0722f * a.z; }
inline bool IsFinite(Vec3 a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }

// The same direction scaled by a power of two (exactly) into a range where squaring neither
// underflows nor overflows; vectors already in that range are returned untouched, bit for bit.
inline Vec3 Rescaled(Vec3 a) {
  float m = MaxComponent({std::fabs(a.x), std::fabs(a.y), std::fabs(a.z)});
  if (!(m > 0x1p-32f && m < 0x1p32f) || !std::isfinite(m)) {
    if (!(m > 0) || !std::isfinite(m)) return a;
    int exponent = 0;
    std::frexp(m, &exponent);
    return {std::ldexp(a.x, -exponent), std::ldexp(a.y, -exponent), std::ldexp(a.z, -exponent)};
  }
  return a;
}

constexpr float kPi = 3.14159265358979323846f;

// An orthonormal basis around a unit normal (branchless construction), z along the normal.
struct Frame {
  Vec3 t, b, n;
  explicit Frame(Vec3 normal) : n(normal) {
    float sign = std::copysign(1.0f, n.z);
    float a = -1.0f / (sign + n.z);
    float c = n.x * n.y * a;
    t = {1.0f + sign * n.x * n.x * a, sign * c, -sign * n.x};
    b = {c, sign + n.y * n.y * a, -n.y};
  }
  Vec3 ToLocal(Vec3 v) const { return {Dot(v, t), Dot(v, b), Dot(v, n)}; }
  Vec3 ToWorld(Vec3 v) const { return t * v.x + b * v.y + n * v.z; }
};

inline std::uint64_t Mix64(std::uint64_t z) {
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

inline std::uint32_t ReverseBits(std::uint32_t x) {
  x = __builtin_bswap32(x);
  x = ((x >> 4) & 0x0F0F0F0Fu) | ((x & 0x0F0F0F0Fu) << 4);
  x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
  return ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
}

// Laine and Karras' hash permutation with Burley's constants, on bit-reversed values: it keeps
// the stratification of a Sobol sequence (an Owen scrambling), ReverseBits(LkPermute(
// ReverseBits(x))) being the scrambled x.
inline std::uint32_t LkPermute(std::uint32_t x, std::uint32_t seed) {
  x ^= x * 0x3d20adeau;
  x += seed;
  x *= (seed >> 16) | 1u;
  x ^= x * 0x05526c56u;
  x ^= x * 0x53a22864u;
  return x;
}

// The second dimension of the Sobol sequence, bit-reversed (the first is the bit-reversed index
// itself): the XOR of the generator matrix's columns for the index's set bits, a byte at a time.
struct ReversedSobol1Table {
  std::uint32_t byByte[4][256];
  constexpr ReversedSobol1Table() : byByte{} {
    std::uint32_t column[32] = {};
    std::uint32_t v = 1u << 31;
    for (int bit = 0; bit < 32; ++bit, v ^= v >> 1) {
      std::uint32_t reversed = 0;
      for (int k = 0; k < 32; ++k)
        if (v & (1u << k)) reversed |= 1u << (31 - k);
      column[bit] = reversed;
    }
    for (int b = 0; b < 4; ++b)
      for (int value = 0; value < 256; ++value) {
        std::uint32_t r = 0;
        for (int bit = 0; bit < 8; ++bit)
          if (value & (1 << bit)) r ^= column[8 * b + bit];
        byByte[b][value] = r;
      }
  }
};
inline constexpr ReversedSobol1Table kReversedSobol1{};

inline std::uint32_t ReversedSobol1(std::uint32_t index) {
  return kReversedSobol1.byByte[0][index & 0xFF] ^ kReversedSobol1.byByte[1][(index >> 8) & 0xFF] ^
         kReversedSobol1.byByte[2][(index >> 16) & 0xFF] ^ kReversedSobol1.byByte[3][index >> 24];
}

// Random numbers that depend only on (pixel, pass, how many were drawn before): the same
// sample whatever thread renders the pixel or in which order. Each draw is a point of an
// Owen-scrambled 2D Sobol sequence indexed by the pass, shuffled and scrambled with seeds of
// its own per pixel and draw, so that a pixel's passes spread evenly over each pair of
// dimensions (far less noise for the same passes than independent numbers).
class Sampler {
 public:
  Sampler(std::uint32_t pixel, std::uint32_t pass) : pixelSeed_(Mix64(pixel)), reversedPass_(ReverseBits(pass)) {}
  struct Pair {
    float u, v;
  };
  Pair Next2D() {
    const std::uint64_t h = Hash();
    if (draws_ > kStratifiedDraws) {
      const std::uint64_t r = Plain(h);
      return {ToUnit(static_cast<std::uint32_t>(r)), ToUnit(static_cast<std::uint32_t>(r >> 32))};
    }
    const std::uint32_t index = Index(h);
    const auto seedV = static_cast<std::uint32_t>(((h ^ (h >> 29)) * 0xBF58476D1CE4E5B9ull) >> 32);
    return {U(index, h), ToUnit(ReverseBits(LkPermute(ReversedSobol1(index), seedV)))};
  }
  float Next() {
    const std::uint64_t h = Hash();
    if (draws_ > kStratifiedDraws) return ToUnit(static_cast<std::uint32_t>(Plain(h)));
    return U(Index(h), h);
  }

 private:
  // Past the first few surfaces the stratification no longer shows in the noise and plain
  // hashed numbers are cheaper: the camera jitter and two surfaces' draws are stratified.
  static constexpr std::uint64_t kStratifiedDraws = 9;
  std::uint64_t Hash() { return Mix64(pixelSeed_ + 0xD1B54A32D192ED03ull * ++draws_); }
  // An independent number for this pixel, draw and pass.
  std::uint64_t Plain(std::uint64_t h) const { return Mix64(h ^ (0x9E3779B97F4A7C15ull * (reversedPass_ + 1ull))); }
  // The pass's place in this draw's shuffled order.
  std::uint32_t Index(std::uint64_t h) const { return ReverseBits(LkPermute(reversedPass_, static_cast<std::uint32_t>(h))); }
  static float U(std::uint32_t index, std::uint64_t h) {
    return ToUnit(ReverseBits(LkPermute(index, static_cast<std::uint32_t>(h >> 32))));
  }
  static float ToUnit(std::uint32_t bits) { return static_cast<float>(bits >> 8) * 0x1p-24f; }  // [0, 1)
  std::uint64_t pixelSeed_;
  std::uint32_t reversedPass_;
  std::uint64_t draws_ = 0;
};

// sin and cos of 2*pi*u for u in [0, 1) with plain arithmetic: the C library picks different
// implementations on different processors, which would make images differ between machines.
inline void SinCos2Pi(float u, float& s, float& c) {
  float q4 = u * 4.0f;
  int quadrant = static_cast<int>(q4);
  float a = (q4 - static_cast<float>(quadrant)) * (kPi * 0.5f) - kPi * 0.25f;  // [-pi/4, pi/4)
  float a2 = a * a;
  float sa = a * (1.0f + a2 * (-1.0f / 6 + a2 * (1.0f / 120 + a2 * (-1.0f / 5040 + a2 * (1.0f / 362880)))));
  float ca = 1.0f + a2 * (-0.5f + a2 * (1.0f / 24 + a2 * (-1.0f / 720 + a2 * (1.0f / 40320))));
  // Undo the quarter-turn shift of pi/4: angle = a + pi/4 within the quadrant.
  constexpr float h = 0.70710678118654752f;
  float sq = (sa + ca) * h;
  float cq = (ca - sa) * h;
  switch (quadrant & 3) {
    case 0: s = sq; c = cq; break;
    case 1: s = cq; c = -sq; break;
    case 2: s = -sq; c = -cq; break;
    default: s = -cq; c = sq; break;
  }
}

}  // namespace render
