// Surface scattering: Lambert and a GGX lobe, each with its sampling routine and density.
#pragma once

#include <algorithm>
#include <cmath>

#include "Math.h"

namespace render {

// GGX (Trowbridge-Reitz) with Smith shadowing and Schlick's Fresnel on the albedo.
struct Ggx {
  float alpha;
  float D(float cosH) const {
    float a2 = alpha * alpha;
    float k = cosH * cosH * (a2 - 1.0f) + 1.0f;
    return a2 / (kPi * k * k);
  }
  float Lambda(float cosW) const {
    float c2 = cosW * cosW;
    float tan2 = std::max(0.0f, 1.0f - c2) / c2;
    return 0.5f * (-1.0f + std::sqrt(1.0f + alpha * alpha * tan2));
  }
  // Heitz's sampling of the normals visible from wo (local frame, wo.z > 0).
  Vec3 SampleHalf(Vec3 wo, float u1, float u2) const {
    Vec3 vh = Normalize({alpha * wo.x, alpha * wo.y, wo.z});
    float lensq = vh.x * vh.x + vh.y * vh.y;
    Vec3 t1 = lensq > 0 ? Vec3{-vh.y, vh.x, 0} * (1.0f / std::sqrt(lensq)) : Vec3{1, 0, 0};
    Vec3 t2 = Cross(vh, t1);
    float r = std::sqrt(u1), s, c;
    SinCos2Pi(u2, s, c);
    float p1 = r * c, p2 = r * s;
    float blend = 0.5f * (1.0f + vh.z);
    p2 = (1.0f - blend) * std::sqrt(std::max(0.0f, 1.0f - p1 * p1)) + blend * p2;
    Vec3 nh = t1 * p1 + t2 * p2 + vh * std::sqrt(std::max(0.0f, 1.0f - p1 * p1 - p2 * p2));
    return Normalize({alpha * nh.x, alpha * nh.y, std::max(1e-6f, nh.z)});
  }
};

inline Vec3 Schlick(Vec3 f0, float cosTheta) {
  float m = std::clamp(1.0f - cosTheta, 0.0f, 1.0f);
  float m5 = m * m * m * m * m;
  return f0 + (Vec3{1, 1, 1} - f0) * m5;
}

// What a surface does with light, in its local frame (z along the facing normal).
struct Bsdf {
  const Material& m;
  // f * cos(wi) and the density of sampling wi, both zero below the surface.
  void Eval(Vec3 wo, Vec3 wi, Vec3& value, float& pdf) const {
    value = {};
    pdf = 0;
    if (wi.z <= 0 || wo.z <= 0) return;
    if (m.kind == Material::Kind::Diffuse) {
      value = m.albedo * (wi.z / kPi);
      pdf = wi.z / kPi;
      return;
    }
    Ggx g{Alpha()};
    Vec3 h = Normalize(wo + wi);
    float d = g.D(h.z);
    float g1 = 1.0f / (1.0f + g.Lambda(wo.z));
    float g2 = 1.0f / (1.0f + g.Lambda(wo.z) + g.Lambda(wi.z));
    value = Schlick(m.albedo, Dot(wo, h)) * (d * g2 / (4.0f * wo.z));
    pdf = g1 * d / (4.0f * wo.z);
  }
  // Draws wi; `weight` is f * cos / pdf. False when the path ends here.
  bool Sample(Vec3 wo, float u1, float u2, Vec3& wi, Vec3& weight, float& pdf) const {
    if (wo.z <= 0) return false;
    if (m.kind == Material::Kind::Diffuse) {
      float r = std::sqrt(u1), s, c;
      SinCos2Pi(u2, s, c);
      wi = {r * c, r * s, std::sqrt(std::max(0.0f, 1.0f - u1))};
      pdf = wi.z / kPi;
      weight = m.albedo;
      return pdf > 0;
    }
    Ggx g{Alpha()};
    Vec3 h = g.SampleHalf(wo, u1, u2);
    float cosOH = Dot(wo, h);
    wi = h * (2.0f * cosOH) - wo;
    if (wi.z <= 0 || cosOH <= 0) return false;
    float g1 = 1.0f / (1.0f + g.Lambda(wo.z));
    float g2 = 1.0f / (1.0f + g.Lambda(wo.z) + g.Lambda(wi.z));
    weight = Schlick(m.albedo, cosOH) * (g2 / g1);
    pdf = g1 * g.D(h.z) / (4.0f * wo.z);
    return pdf > 0;
  }
  float Alpha() const { return std::max(m.roughness * m.roughness, 1e-3f); }
};

inline float PowerHeuristic(float a, float b) {
  float a2 = a * a, b2 = b * b;
  return a2 + b2 > 0 ? a2 / (a2 + b2) : 0.0f;
}

}  // namespace render
