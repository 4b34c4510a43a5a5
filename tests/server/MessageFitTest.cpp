// The bound korrender checks its scene limits against at start holds for the largest request
// those limits admit, and is not far above it.
#include "MessageFit.h"
#include "korrender.pb.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

void SetLargest(korrender::wire::Vec3& v) {
  v.set_x(-1e30f);
  v.set_y(-1e30f);
  v.set_z(-1e30f);
}

TEST(MessageFitTest, BoundCoversTheLargestAdmittedRequest) {
  korrender::Limits limits;
  limits.maxMeshes = 3;
  limits.maxVertices = 1000;
  limits.maxIndices = 3000;
  limits.maxMaterials = 200;
  // Every vertex in one mesh lets every index be the largest; every field is set, to its widest.
  korrender::wire::JobRequest request;
  korrender::wire::OpenJob& open = *request.mutable_open();
  korrender::wire::Scene& scene = *open.mutable_scene();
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
  SetLargest(*open.mutable_camera()->mutable_eye());
  SetLargest(*open.mutable_camera()->mutable_target());
  SetLargest(*open.mutable_camera()->mutable_up());
  open.mutable_camera()->set_fov_y_degrees(179.0f);
  open.mutable_camera()->set_projection(korrender::wire::Camera::ORTHOGRAPHIC);
  open.mutable_camera()->set_ortho_height(-1e30f);
  open.mutable_camera()->set_near_distance(-1e30f);
  const std::uint32_t widest = std::numeric_limits<std::uint32_t>::max();
  open.set_width(widest);
  open.set_height(widest);
  open.set_target_samples(widest);
  open.set_hardware(korrender::wire::GPU);
  open.set_update_mode(korrender::wire::ON_REQUEST);
  open.set_update_interval_ms(widest);
  open.set_protocol_version(widest);

  const auto actual = static_cast<std::int64_t>(request.ByteSizeLong());
  const std::int64_t bound = korrender::LargestOpenRequestBytes(limits);
  EXPECT_GE(bound, actual);
  EXPECT_LE(bound, actual + actual / 10 + 256);
}

}  // namespace
