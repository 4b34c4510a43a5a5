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

// Random numbers that depend only on (pixel, pass) and how many were drawn before: the same
// sample whatever thread renders the pixel or in which order.
class Sampler {
 public:
  Sampler(std::uint32_t pixel, std::uint32_t pass)
      : seed_(Mix64((static_cast<std::uint64_t>(pass) << 32) | pixel)) {}
  float Next() {
    std::uint64_t bits = Mix64(seed_ + 0xD1B54A32D192ED03ull * ++counter_);
    return static_cast<float>(bits >> 40) * 0x1p-24f;  // in [0, 1)
  }

 private:
  std::uint64_t seed_;
  std::uint64_t counter_ = 0;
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
