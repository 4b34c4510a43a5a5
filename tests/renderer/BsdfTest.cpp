// Surface scattering: what the sampler draws agrees with what Eval says, and no lobe adds light.
#include "../../renderer/src/Bsdf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using render::Bsdf;
using render::Material;
using render::Vec3;

Vec3 Direction(float cosTheta, float phi) {
  float s = std::sqrt(1 - cosTheta * cosTheta);
  return {s * std::cos(phi), s * std::sin(phi), cosTheta};
}

// Estimates the reflected fraction two ways: from the sampler's weights, and by integrating
// Eval over the hemisphere with uniform directions. A weight that is not f*cos/pdf, or a pdf
// that disagrees with Eval's, makes the two differ (and MIS then counts light twice or never).
TEST(EngineBsdf, SamplingAgreesWithEvaluationAndConservesEnergy) {
  struct Case {
    Material::Kind kind;
    float roughness;
    float cosOut;
  };
  const Case cases[] = {
      {Material::Kind::Diffuse, 1.0f, 0.7f}, {Material::Kind::Glossy, 0.3f, 0.9f},
      {Material::Kind::Glossy, 0.5f, 0.5f},  {Material::Kind::Glossy, 0.9f, 0.3f},
      {Material::Kind::Glossy, 0.35f, 0.15f},
  };
  for (const Case& c : cases) {
    Material m;
    m.kind = c.kind;
    m.roughness = c.roughness;
    m.albedo = {0.9f, 0.6f, 0.3f};
    Bsdf bsdf{m};
    const Vec3 wo = Direction(c.cosOut, 0.4f);
    render::Sampler rng(7, 11);
    const int n = 200000;
    double sampled = 0, integrated = 0, pdfMass = 0, worstPdf = 0, worstWeight = 0;
    for (int i = 0; i < n; ++i) {
      Vec3 wi, weight, value;
      float pdf, evalPdf;
      if (bsdf.Sample(wo, rng.Next(), rng.Next(), wi, weight, pdf)) {
        sampled += weight.x;
        bsdf.Eval(wo, wi, value, evalPdf);
        worstPdf = std::max(worstPdf, static_cast<double>(std::fabs(evalPdf - pdf) / pdf));
        worstWeight = std::max(worstWeight, std::fabs(weight.x - value.x / pdf) / (1.0 + weight.x));
      }
      // Uniform over the hemisphere: density 1 / (2 pi).
      Vec3 u = Direction(rng.Next(), 2 * render::kPi * rng.Next());
      bsdf.Eval(wo, u, value, evalPdf);
      integrated += value.x * 2 * render::kPi;
      pdfMass += evalPdf * 2 * render::kPi;
    }
    sampled /= n;
    integrated /= n;
    pdfMass /= n;
    SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(c.kind) << " roughness " << c.roughness
                                    << " cos " << c.cosOut);
    EXPECT_LT(worstPdf, 1e-3);
    EXPECT_LT(worstWeight, 1e-3);
    EXPECT_NEAR(sampled, integrated, 0.03 * integrated + 0.005);
    EXPECT_LE(sampled, 1.0);  // Fresnel lifts grazing reflection towards one, never past it
    EXPECT_LE(pdfMass, 1.03);
  }
}

}  // namespace
