// Light transport against a quadrature: a floor under a square lamp, lit directly. Light
// sampling and BSDF sampling both find the lamp here; their weights must add up to one, or the
// floor comes out too bright (light counted twice) or too dark (light lost).
#include "../../renderer/src/Bsdf.h"
#include "render/Renderer.h"

#include <gtest/gtest.h>

namespace {

using render::Material;
using render::Vec3;

// Radiance leaving the floor's centre straight up: the lamp's radiance times the integral of
// f * cos over the lamp, on a fine grid of the lamp's area.
double Expected(const Material& floor, float lampHalf, float lampHeight, float lampRadiance) {
  render::Bsdf bsdf{floor};
  const int n = 400;
  const double cell = (2.0 * lampHalf / n) * (2.0 * lampHalf / n);
  double total = 0;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      // Local frame of the floor: z up. The lamp lies in the plane z = height.
      Vec3 p{-lampHalf + (i + 0.5f) * 2 * lampHalf / n, -lampHalf + (j + 0.5f) * 2 * lampHalf / n, lampHeight};
      float d2 = render::Dot(p, p);
      Vec3 wi = p * (1.0f / std::sqrt(d2));
      Vec3 value;
      float pdf;
      bsdf.Eval({0, 0, 1}, wi, value, pdf);
      total += value.x * wi.z / d2 * cell;  // value holds f * cos at the floor; cos at the lamp is wi.z
    }
  }
  return total * lampRadiance;
}

TEST(EngineConvergence, DirectLightMatchesTheIntegralUnderASquareLamp) {
  struct Case {
    Material::Kind kind;
    float roughness;
  };
  const Case cases[] = {{Material::Kind::Diffuse, 1.0f}, {Material::Kind::Glossy, 0.3f}, {Material::Kind::Glossy, 0.7f}};
  const float half = 1.0f, height = 1.0f, radiance = 1.0f;
  for (const Case& c : cases) {
    render::Scene scene;
    Material floor;
    floor.kind = c.kind;
    floor.roughness = c.roughness;
    floor.albedo = {0.5f, 0.5f, 0.5f};
    Material lamp;
    lamp.kind = Material::Kind::Emissive;
    lamp.emission = {radiance, radiance, radiance};
    scene.materials = {floor, lamp};
    render::Mesh ground, light;
    ground.positions = {{-20, 0, -20}, {20, 0, -20}, {20, 0, 20}, {-20, 0, 20}};
    ground.indices = {0, 1, 2, 0, 2, 3};
    light.positions = {{-half, height, -half}, {half, height, -half}, {half, height, half}, {-half, height, half}};
    light.indices = {0, 1, 2, 0, 2, 3};
    light.material = 1;
    scene.meshes = {ground, light};
    // Between floor and lamp, looking straight down at a tiny patch of floor.
    scene.camera = {{0, 0.5f, 0}, {0, 0, 0}, {0, 0, -1}, 1.0f};
    render::RenderSettings s;
    s.width = 8;
    s.height = 8;
    s.threads = 2;
    s.maxBounces = 1;  // direct light only
    std::string error;
    auto engine = render::Engine::Create(scene, s, error);
    ASSERT_NE(engine, nullptr) << error;
    render::Image image = engine->NewImage();
    for (int p = 0; p < 256; ++p) engine->RenderPass(image);
    double mean = 0;
    for (float v : image.sum) mean += v;
    mean /= static_cast<double>(image.sum.size()) * image.passes;
    const double expected = Expected(floor, half, height, radiance);
    EXPECT_NEAR(mean, expected, 0.015 * expected) << "kind " << static_cast<int>(c.kind) << " roughness " << c.roughness;
  }
}

}  // namespace
