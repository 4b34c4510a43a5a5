// Scenes: the soundness checks, the built-in scene, and OBJ files with their materials.
#include "render/Renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace {

// Checks scenes as data and on their way into the engine. Hand-made ones start from a sound
// triangle that is spoiled one way at a time, and both ValidateScene and Engine::Create have to
// refuse the result. OBJ files go through LoadObjScene, whose meshes, materials, camera, warnings
// or error text are then compared with what the file should give. The room is also rendered for
// one pass, to show that a loaded scene yields light. kData, taken from the RENDER_TEST_DATA
// macro, is the folder those files are read from.
const std::string kData = RENDER_TEST_DATA;

// The smallest sound scene: one default material and one mesh whose three indices use its three
// vertices, so 3 is the first vertex index out of range and 1 the first material index. Returned
// by value, so a case can spoil its scene without touching the next one.
render::Scene Triangle() {
  render::Scene scene;
  scene.materials.push_back({});
  render::Mesh mesh;
  mesh.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  mesh.indices = {0, 1, 2};
  scene.meshes.push_back(mesh);
  return scene;
}

TEST(EngineScene, BuiltInSceneIsSoundAndLit) {
  render::Scene scene = render::BuiltInScene();
  EXPECT_EQ(render::ValidateScene(scene), "");
  int emissive = 0, glossy = 0;
  for (const auto& m : scene.materials) {
    // Adding a bool adds 0 or 1, so these count materials in the list, whether or not a mesh uses
    // them.
    emissive += m.kind == render::Material::Kind::Emissive;
    glossy += m.kind == render::Material::Kind::Glossy;
  }
  EXPECT_GE(emissive, 1);
  EXPECT_GE(glossy, 1);
}

TEST(EngineScene, ValidateNamesWhatIsWrong) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    // A std::function, not a function pointer, because some rows capture nan or inf by reference,
    // and a capturing lambda does not convert to a pointer.
    std::function<void(render::Scene&)> spoil;
    const char* expected;  // a part of the message
  };
  // NaN has rows of its own because its comparisons are false: a check such as x < 0 || x > 1
  // would let it through. 1e30f is finite, so a test for infinity alone would miss it. An up of
  // {0, 1e-7f, -1} against the view {0, 0, -1} has a cross product of length 1e-7, small but not
  // zero, so the parallel check needs a tolerance.
  const Case cases[] = {
      {"no meshes", [](render::Scene& s) { s.meshes.clear(); }, "no triangles"},
      {"empty mesh", [](render::Scene& s) { s.meshes[0].indices.clear(); }, "no triangles"},
      {"index past the vertices", [](render::Scene& s) { s.meshes[0].indices[2] = 3; }, "vertex index"},
      {"ragged index list", [](render::Scene& s) { s.meshes[0].indices.push_back(0); }, "multiple of three"},
      {"NaN position", [&](render::Scene& s) { s.meshes[0].positions[1].y = nan; }, "position"},
      {"infinite position", [&](render::Scene& s) { s.meshes[0].positions[0].x = -inf; }, "position"},
      {"position beyond range", [](render::Scene& s) { s.meshes[0].positions[2].z = 1e30f; }, "position"},
      {"material index", [](render::Scene& s) { s.meshes[0].material = 1; }, "material index"},
      {"albedo above one", [](render::Scene& s) { s.materials[0].albedo.x = 1.5f; }, "albedo"},
      {"NaN albedo", [&](render::Scene& s) { s.materials[0].albedo.z = nan; }, "albedo"},
      {"negative emission", [](render::Scene& s) { s.materials[0].emission.y = -1; }, "emission"},
      {"infinite emission", [&](render::Scene& s) { s.materials[0].emission.x = inf; }, "emission"},
      {"emission beyond range", [](render::Scene& s) { s.materials[0].emission.y = 1e30f; }, "emission"},
      {"zero roughness", [](render::Scene& s) { s.materials[0].roughness = 0; }, "roughness"},
      {"NaN roughness", [&](render::Scene& s) { s.materials[0].roughness = nan; }, "roughness"},
      {"unknown kind", [](render::Scene& s) { s.materials[0].kind = static_cast<render::Material::Kind>(7); }, "kind"},
      {"camera inside its target", [](render::Scene& s) { s.camera.target = s.camera.eye; }, "camera"},
      {"camera up along the view", [](render::Scene& s) { s.camera.up = {0, 0, -1}; }, "camera"},
      {"NaN camera", [&](render::Scene& s) { s.camera.eye.z = nan; }, "camera"},
      {"field of view", [](render::Scene& s) { s.camera.fovYDegrees = 180; }, "field of view"},
      {"up a ten-millionth of a radian off the view",
       [](render::Scene& s) { s.camera.up = {0, 1e-7f, -1}; }, "along the view direction"},
      {"zero up", [](render::Scene& s) { s.camera.up = {}; }, "up vector is zero"},
      {"orthographic height",
       [](render::Scene& s) {
         // Both fields are set so that the zero height meets an orthographic camera; the row says
         // nothing about a zero height under another projection.
         s.camera.projection = render::Camera::Projection::Orthographic;
         s.camera.orthoHeight = 0;
       },
       "orthographic height"},
      {"negative near distance", [](render::Scene& s) { s.camera.nearDistance = -1; }, "near distance"},
      {"unknown projection",
       [](render::Scene& s) { s.camera.projection = static_cast<render::Camera::Projection>(5); }, "projection"},
  };
  // The unspoiled triangle has to pass first; otherwise a row could be refused for a defect it did
  // not introduce.
  ASSERT_EQ(render::ValidateScene(Triangle()), "");
  for (const Case& c : cases) {
    render::Scene scene = Triangle();
    // Looks from +z down the -z axis, which the rows with a spoiled up vector rely on. It has to
    // come before spoil, or it would overwrite the camera defects.
    scene.camera = {{0, 0, 3}, {0, 0, 0}, {0, 1, 0}, 45};
    c.spoil(scene);
    std::string problem = render::ValidateScene(scene);
    // An empty message, meaning a sound scene, contains none of the expected parts, so a defect
    // that goes unnoticed fails here too.
    EXPECT_NE(problem.find(c.expected), std::string::npos) << c.what << ": \"" << problem << "\"";
    std::string error;
    // The engine has to refuse the scene itself, so a caller who skips ValidateScene still gets
    // null.
    EXPECT_EQ(render::Engine::Create(scene, render::RenderSettings{}, error), nullptr) << c.what;
  }
}

TEST(EngineScene, ObjWithMaterialsLoads) {
  std::string error;
  auto scene = render::LoadObjScene(kData + "/room.obj", error);
  // ASSERT rather than EXPECT, since the lines below dereference the optional.
  ASSERT_TRUE(scene.has_value()) << error;
  EXPECT_EQ(render::ValidateScene(*scene), "");
  std::size_t triangles = 0;
  int emissive = 0, glossy = 0, diffuse = 0;
  for (const auto& mesh : scene->meshes) {
    triangles += mesh.indices.size() / 3;
    const auto& m = scene->materials[mesh.material];
    // Counts meshes by the kind of their material. With the counts of one below, it also shows
    // that the two glossy quads were gathered into a single mesh: 12 indices, 4 triangles.
    switch (m.kind) {
      case render::Material::Kind::Emissive:
        ++emissive;
        EXPECT_FLOAT_EQ(m.emission.x, 8);
        EXPECT_FLOAT_EQ(m.emission.z, 7);
        break;
      case render::Material::Kind::Glossy:
        ++glossy;
        EXPECT_FLOAT_EQ(m.albedo.x, 0.9f);  // the specular colour
        EXPECT_GT(m.roughness, 0.1f);       // Ns 400: a tight but not mirror-like lobe
        EXPECT_LT(m.roughness, 0.4f);
        EXPECT_EQ(mesh.indices.size(), 12u);  // both quads
        break;
      case render::Material::Kind::Diffuse:
        ++diffuse;  // Ks 0.5 beside a stronger Kd stays diffuse
        EXPECT_FLOAT_EQ(m.albedo.y, 0.5f);
        break;
    }
  }
  // Eight triangles in all; the 4 is the glossy mesh, the other two meshes share the rest.
  EXPECT_EQ(triangles, 2u + 2u + 4u);
  EXPECT_EQ(emissive, 1);
  EXPECT_EQ(glossy, 1);
  EXPECT_EQ(diffuse, 1);
  // The camera looks at the middle of the bounding box from outside it.
  EXPECT_NEAR(scene->camera.target.y, 1.0f, 1e-5f);
  EXPECT_GT(scene->camera.eye.z, 2.0f);

  render::RenderSettings s;
  s.width = 32;
  s.height = 18;
  s.threads = 1;
  auto engine = render::Engine::Create(*scene, s, error);
  ASSERT_NE(engine, nullptr) << error;
  render::Image image = engine->NewImage();
  engine->RenderPass(image);
  // Adds up all 32 * 18 * 3 channel sums. One lit pixel makes the total positive, while a NaN
  // anywhere makes it NaN, and the comparison fails.
  double total = 0;
  for (float v : image.sum) total += v;
  EXPECT_GT(total, 0.0);
}

// A missing material library is no reason to refuse the geometry: plain diffuse, lit by the sky.
TEST(EngineScene, ObjWithoutItsMaterialsLoadsAsDiffuse) {
  std::string error;
  auto scene = render::LoadObjScene(kData + "/plain.obj", error);
  ASSERT_TRUE(scene.has_value()) << error;
  // Stops the test if the count is wrong, because meshes[0] is used next.
  ASSERT_EQ(scene->meshes.size(), 1u);
  EXPECT_EQ(scene->meshes[0].indices.size(), 6u);
  const auto& m = scene->materials[scene->meshes[0].material];
  EXPECT_EQ(m.kind, render::Material::Kind::Diffuse);
  // The target is the middle of the bounding box, so 0.5 fits a side that runs from 0 to 1.
  EXPECT_NEAR(scene->camera.target.x, 0.5f, 1e-6f);
  EXPECT_NEAR(scene->camera.target.y, 0.5f, 1e-6f);
}

// A library named by a path that leaves the scene's folder is not read (the lamp it defines
// stays unknown; /dev/zero would never end).
TEST(EngineScene, ObjMaterialLibrariesOutsideItsFolderAreNotRead) {
  std::string error;
  auto scene = render::LoadObjScene(kData + "/outside.obj", error);
  ASSERT_TRUE(scene.has_value()) << error;
  ASSERT_EQ(scene->meshes.size(), 1u);
  // Had the library been read, the lamp's material would be Emissive here.
  EXPECT_EQ(scene->materials[scene->meshes[0].material].kind, render::Material::Kind::Diffuse);
}

// What the loader refuses or changes is said once per kind and file, with its first line and
// how many times; a sound scene says nothing.
TEST(EngineScene, ObjLoaderWarnsOfWhatItRefusedOrChanged) {
  struct Case {
    const char* file;
    // Written without the folder, which depends on the build; the loop below puts it in front.
    std::vector<std::string> warnings;  // each after kData + "/"
  };
  const Case cases[] = {
      {"room.obj", {}},
      {"plain.obj", {"plain.obj:2: material library 'not_there.mtl' refused: no such file beside the scene; "
                     "its materials are the default (1 time)"}},
      {"outside.obj", {"outside.obj:2: material library '../data/room.mtl' refused: it leads out of the scene's "
                       "folder; its materials are the default (2 times)"}},
      {"absolute.obj", {"absolute.obj:3: material library '/dev/zero' refused: an absolute path; its materials "
                        "are the default (1 time)"}},
      {"bright.obj", {"bright.mtl:3: a colour outside 0 to 1 clamped into it (2 times)"}},
  };
  for (const Case& c : cases) {
    std::string error;
    std::vector<std::string> warnings;
    auto scene = render::LoadObjScene(kData + "/" + c.file, error, warnings);
    ASSERT_TRUE(scene.has_value()) << c.file << ": " << error;
    std::vector<std::string> expected;
    for (const std::string& w : c.warnings) expected.push_back(kData + "/" + w);
    EXPECT_EQ(warnings, expected) << c.file;
  }
}

TEST(EngineScene, BrokenObjFilesAreRefusedWithAReason) {
  struct Case {
    const char* file;
    const char* expected;
  };
  // Expected texts are parts of the message. The row "." becomes the data folder itself, which
  // exists but cannot be read as a file.
  const Case cases[] = {
      {"missing_vertex.obj", "vertex"},
      {"no_faces.obj", "no triangles"},
      {"huge_vertex.obj", "position"},
      {"does_not_exist.obj", "does_not_exist.obj"},
      {".", "not a file"},
      // Read as 0 by the parser, a coordinate that is no finite number would render quietly.
      {"not_finite.obj", "not_finite.obj:3: a vertex coordinate that is not a finite number ('v nan 1 0'): "
                         "the scene is refused (2 times)"},
  };
  for (const Case& c : cases) {
    std::string error;
    auto scene = render::LoadObjScene(kData + "/" + c.file, error);
    // EXPECT lets the loop go on, so one run reports all the files that were wrongly accepted.
    EXPECT_FALSE(scene.has_value()) << c.file;
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.file << ": \"" << error << "\"";
  }
}

}  // namespace
