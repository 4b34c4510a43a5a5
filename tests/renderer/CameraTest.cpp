// The camera: the shared check on extreme vectors, the orthographic projection and the near
// clipping plane of primary rays.
#include "render/Renderer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A red square (side 1) at z = 0 in front of a green one (side 4) at z = -1, lit by the sky.
render::Scene TwoSquares() {
  render::Scene scene;
  scene.materials = {{}, {}};
  scene.materials[0].albedo = {0.9f, 0.1f, 0.1f};
  scene.materials[1].albedo = {0.1f, 0.9f, 0.1f};
  auto square = [](float half, float z, std::uint32_t material) {
    render::Mesh mesh;
    mesh.positions = {{-half, -half, z}, {half, -half, z}, {half, half, z}, {-half, half, z}};
    mesh.indices = {0, 1, 2, 0, 2, 3};
    mesh.material = material;
    return mesh;
  };
  scene.meshes = {square(0.5f, 0, 0), square(2, -1, 1)};
  scene.camera = {{0, 0, 3}, {0, 0, 0}, {0, 1, 0}, 40};
  return scene;
}

std::vector<std::uint8_t> PreviewOf(const render::Scene& scene, int width = 32, int height = 32) {
  render::RenderSettings settings;
  settings.width = width;
  settings.height = height;
  settings.threads = 1;
  std::string error;
  auto engine = render::Engine::Create(scene, settings, error);
  EXPECT_NE(engine, nullptr) << error;
  return engine ? engine->Preview() : std::vector<std::uint8_t>{};
}

// Red dominant at pixel (x, y) of a 32-wide preview.
bool RedAt(const std::vector<std::uint8_t>& rgb, int x, int y) {
  const std::size_t i = 3 * (static_cast<std::size_t>(y) * 32 + static_cast<std::size_t>(x));
  return rgb[i] > rgb[i + 1];
}

TEST(EngineCamera, ShortVectorsAreSoundAndRenderAsTheirDirection) {
  render::Scene scene = TwoSquares();
  const auto reference = PreviewOf(scene);
  struct Case {
    const char* what;
    render::Vec3 up;
  } cases[] = {{"up of length 1e-30", {0, 1e-30f, 0}},
               {"up of length 2^-100", {0, 0x1p-100f, 0}},
               {"up of length 2^100", {0, 0x1p100f, 0}}};
  for (const Case& c : cases) {
    scene.camera.up = c.up;
    EXPECT_EQ(render::CameraError(scene.camera), "") << c.what;
    EXPECT_EQ(PreviewOf(scene), reference) << c.what;
  }
  // An eye a few float steps from its target still has a direction.
  scene.camera = {{0, 0, 1e-30f}, {0, 0, 0}, {0, 1, 0}, 40};
  EXPECT_EQ(render::CameraError(scene.camera), "");
  EXPECT_TRUE(RedAt(PreviewOf(scene), 16, 16));
}

TEST(EngineCamera, OrthographicViewKeepsItsSizeAtAnyDistance) {
  render::Scene scene = TwoSquares();
  scene.camera.projection = render::Camera::Projection::Orthographic;
  scene.camera.orthoHeight = 2;  // the red square fills the middle half of the view
  const auto near = PreviewOf(scene);
  scene.camera.eye.z = 30;
  EXPECT_EQ(PreviewOf(scene), near);
  EXPECT_TRUE(RedAt(near, 9, 16));
  EXPECT_TRUE(RedAt(near, 22, 22));
  EXPECT_FALSE(RedAt(near, 6, 16));
  EXPECT_FALSE(RedAt(near, 16, 25));
  // A perspective camera from the same place sees the square far smaller.
  scene.camera.projection = render::Camera::Projection::Perspective;
  EXPECT_FALSE(RedAt(PreviewOf(scene), 9, 16));
}

TEST(EngineCamera, NearPlaneHidesOnlyWhatIsInFrontOfIt) {
  for (auto projection : {render::Camera::Projection::Perspective, render::Camera::Projection::Orthographic}) {
    render::Scene scene = TwoSquares();
    scene.camera.projection = projection;
    scene.camera.nearDistance = 2.9f;
    EXPECT_TRUE(RedAt(PreviewOf(scene), 16, 16));
    EXPECT_TRUE(RedAt(PreviewOf(scene), 12, 13));  // off the axis too
    scene.camera.nearDistance = 3.1f;
    EXPECT_FALSE(RedAt(PreviewOf(scene), 16, 16));
    EXPECT_FALSE(RedAt(PreviewOf(scene), 12, 13));
  }
  // The clip applies to primary rays only: a square behind the plane still casts its shadow.
  render::Scene scene = TwoSquares();
  render::RenderSettings settings;
  settings.width = 16;
  settings.height = 16;
  settings.threads = 1;
  std::string error;
  auto unclipped = render::Engine::Create(scene, settings, error);
  scene.camera.nearDistance = 3.1f;
  auto clipped = render::Engine::Create(scene, settings, error);
  ASSERT_NE(clipped, nullptr) << error;
  render::Image a = unclipped->NewImage(), b = clipped->NewImage();
  for (int i = 0; i < 4; ++i) {
    unclipped->RenderPass(a);
    clipped->RenderPass(b);
  }
  // The green square behind the red one is darker where the red one shades it from the sky
  // than at its corners, with and without the clip.
  auto green = [](const render::Image& image, int x, int y) {
    return image.sum[3 * (static_cast<std::size_t>(y) * 16 + static_cast<std::size_t>(x)) + 1];
  };
  EXPECT_LT(green(b, 8, 8), green(b, 1, 1));
  EXPECT_GT(green(b, 8, 8), 0.0f);
  EXPECT_NE(a.sum, b.sum);
}

}  // namespace

namespace {

render::Image Passes(render::Engine& engine, int passes) {
  render::Image image = engine.NewImage();
  for (int i = 0; i < passes; ++i) engine.RenderPass(image);
  return image;
}

// A view set on a running engine renders the bits of an engine made with it, whatever the
// engine rendered before; a refused view changes nothing.
TEST(EngineCamera, AViewSetLaterRendersTheBitsOfAFreshEngine) {
  const render::Scene scene = TwoSquares();
  render::Camera ortho = scene.camera;
  ortho.projection = render::Camera::Projection::Orthographic;
  ortho.orthoHeight = 3;
  render::Camera nearer = scene.camera;
  nearer.eye = {0.5f, 0.5f, 2};
  nearer.nearDistance = 2.5f;
  struct Case {
    const char* what;
    render::Camera camera;
    int width, height;
  } cases[] = {{"another size", scene.camera, 24, 10},
               {"orthographic", ortho, 16, 16},
               {"another eye and a near plane", nearer, 20, 12}};
  render::RenderSettings settings;
  settings.width = 16;
  settings.height = 16;
  settings.threads = 2;
  std::string error;
  auto running = render::Engine::Create(scene, settings, error);
  ASSERT_NE(running, nullptr) << error;
  Passes(*running, 2);
  for (const Case& c : cases) {
    ASSERT_TRUE(running->SetView(c.camera, c.width, c.height, error)) << c.what << ": " << error;
    render::Scene fresh = scene;
    fresh.camera = c.camera;
    render::RenderSettings size = settings;
    size.width = c.width;
    size.height = c.height;
    auto reference = render::Engine::Create(fresh, size, error);
    ASSERT_NE(reference, nullptr) << error;
    EXPECT_EQ(Passes(*running, 3).sum, Passes(*reference, 3).sum) << c.what;
    EXPECT_EQ(running->Preview(), reference->Preview()) << c.what;
  }
  render::Camera onTarget = scene.camera;
  onTarget.eye = onTarget.target;
  EXPECT_FALSE(running->SetView(onTarget, 8, 8, error));
  EXPECT_FALSE(running->SetView(scene.camera, 0, 8, error));
  EXPECT_EQ(running->Settings().width, 20) << "a refused view leaves the last one";
}

}  // namespace
