// The bound korrender checks its scene limits against at start holds for the largest scene those
// limits admit, and is not far above it.
#include "MessageFit.h"
#include "korrender.pb.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

void SetLargest(korrender::wire::Vec3& v) {
  v.set_x(-1e30f);
  v.set_y(-1e30f);
  v.set_z(-1e30f);
}

TEST(MessageFitTest, BoundCoversTheLargestAdmittedScene) {
  korrender::Limits limits;
  limits.maxMeshes = 3;
  limits.maxVertices = 1000;
  limits.maxIndices = 3000;
  limits.maxMaterials = 200;
  // Every vertex in one mesh lets every index be the largest; every field is set, to its widest.
  korrender::wire::Scene scene;
  for (int m = 0; m < limits.maxMeshes; ++m) scene.add_meshes()->set_material(limits.maxMaterials - 1);
  for (std::int64_t i = 0; i < 3 * limits.maxVertices; ++i) scene.mutable_meshes(0)->add_positions(-1e30f);
  for (std::int64_t i = 0; i < limits.maxIndices; ++i)
    scene.mutable_meshes(0)->add_indices(static_cast<std::uint32_t>(limits.maxVertices - 1));
  for (int m = 0; m < limits.maxMaterials; ++m) {
    korrender::wire::Material& material = *scene.add_materials();
    material.set_kind(korrender::wire::Material::EMISSIVE);
    SetLargest(*material.mutable_albedo());
    SetLargest(*material.mutable_emission());
    material.set_roughness(1.0f);
  }
  const auto actual = static_cast<std::int64_t>(scene.ByteSizeLong());
  const std::int64_t bound = korrender::LargestSceneBytes(limits);
  EXPECT_GE(bound, actual);
  EXPECT_LE(bound, actual + actual / 10);
}

}  // namespace
