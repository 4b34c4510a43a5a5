// glTF scenes: small files written by the test, each showing one thing the loader reads or
// refuses, and the choice of the loader by extension.
#include "render/SceneFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Builds tiny glTF scenes on disk and checks what the loader makes of them. TriangleBytes and
// TriangleFile give a valid buffer and the JSON that describes it; a test case edits that JSON
// through its change function, the fixture writes it into the scene folder, and LoadSceneFile
// reads it back. Accepted scenes must also pass ValidateScene before their own check runs, while
// refused ones must name the file and the reason. The last two tests write their files by hand,
// for an oversized data: URI and for the binary container.
std::string Base64(const std::vector<unsigned char>& bytes) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Packs up to three bytes into 24 bits, with zeros for those past the end. A lone 0x4D gives
    // 0x4D0000, whose first two digits are 19 and 16, so the result is "TQ==".
    const unsigned v = bytes[i] << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) | (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    out += digits[v >> 18];
    out += digits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? digits[v & 63] : '=';
  }
  return out;
}

// One triangle, (0,0,0) (1,0,0) (0,1,0), with 16-bit indices: 36 bytes of positions, 6 of
// indices, 2 of padding.
std::vector<unsigned char> TriangleBytes(std::uint16_t lastIndex = 2) {
  const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  // The fourth index is the padding: it brings the copy to 8 bytes and the buffer to 44, while the
  // accessor counts three indices.
  const std::uint16_t indices[4] = {0, 1, lastIndex, 0};
  std::vector<unsigned char> bytes(44);
  std::memcpy(bytes.data(), positions, 36);
  std::memcpy(bytes.data() + 36, indices, 8);
  return bytes;
}

// In these nested lists a list of key and value pairs becomes an object, and one more pair of
// braces around it makes an array of one. Accessor 0 covers 3 vertices of 3 floats, 36 bytes, and
// accessor 1 the 6 bytes of indices after them; a case that changes a count or a view must keep
// these sums in mind.
json TriangleFile(const std::string& bufferUri) {
  return {{"asset", {{"version", "2.0"}}},
          {"scene", 0},
          {"scenes", {{{"nodes", {0}}}}},
          {"nodes", {{{"mesh", 0}}}},
          {"meshes", {{{"primitives", {{{"attributes", {{"POSITION", 0}}}, {"indices", 1}}}}}}},
          {"accessors",
           {{{"bufferView", 0}, {"componentType", 5126}, {"count", 3}, {"type", "VEC3"}},
            {{"bufferView", 1}, {"componentType", 5123}, {"count", 3}, {"type", "SCALAR"}}}},
          {"bufferViews",
           {{{"buffer", 0}, {"byteOffset", 0}, {"byteLength", 36}}, {{"buffer", 0}, {"byteOffset", 36}, {"byteLength", 6}}}},
          {"buffers", {{{"byteLength", 44}, {"uri", bufferUri}}}}};
}

// Gives a test its own folder, with the scene in a subfolder so that there is a place outside it
// to point to. Write takes names relative to root_, but Path and WriteGltf take names relative to
// root_/scene.
class GltfFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(::testing::TempDir()) / ("gltf_" + std::to_string(getpid()));
    // A folder left by an earlier process with the same id would otherwise mix its files with
    // these.
    fs::remove_all(root_);
    fs::create_directories(root_ / "scene");
    Write("scene/triangle.bin", TriangleBytes());
    // The same valid bytes as the buffer inside, so a case that points here can be refused for the
    // place alone, not for the content.
    Write("outside.bin", TriangleBytes());
  }
  void TearDown() override { fs::remove_all(root_); }

  void Write(const std::string& name, const std::vector<unsigned char>& bytes) {
    std::ofstream(root_ / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                        static_cast<std::streamsize>(bytes.size()));
  }
  std::string Path(const std::string& name) const { return (root_ / "scene" / name).string(); }
  std::string WriteGltf(const json& file, const std::string& name = "scene.gltf") {
    std::ofstream(Path(name)) << file.dump();
    return Path(name);
  }

  fs::path root_;
};

// The at() calls throw on a missing mesh or vertex, which fails the test instead of reading past
// the end. The reference points into the scene and lasts no longer than it.
const render::Vec3& Vertex(const render::Scene& scene, std::size_t i) { return scene.meshes.at(0).positions.at(i); }

TEST_F(GltfFiles, ReadsMeshesTransformsMaterialsAndCameras) {
  struct Case {
    const char* what;
    std::function<void(json&)> change;
    std::function<void(const render::Scene&)> check;
  };
  const Case cases[] = {
      {"one triangle, buffer beside it", [](json&) {},
       [](const render::Scene& s) {
         // A failed ASSERT returns from this lambda alone, which is why the checks return void;
         // the loop then goes on to the next case.
         ASSERT_EQ(s.meshes.size(), 1u);
         EXPECT_EQ(s.meshes[0].indices, (std::vector<std::uint32_t>{0, 1, 2}));
         EXPECT_EQ(Vertex(s, 1).x, 1.0f);
         EXPECT_EQ(s.materials.at(s.meshes[0].material).kind, render::Material::Kind::Diffuse);
         EXPECT_GT(s.camera.eye.z, 1.0f);  // framed from the front without a camera of its own
       }},
      {"one triangle, buffer in a data: URI",
       [](json& f) { f["buffers"][0]["uri"] = "data:application/octet-stream;base64," + Base64(TriangleBytes()); },
       [](const render::Scene& s) { EXPECT_EQ(Vertex(s, 2).y, 1.0f); }},
      {"a node transform under a parent's",
       [](json& f) {
         // Node 0 stays the scene's root and reaches the mesh through its child. Vertex 1 goes
         // from (1,0,0) to (2,0,0) by the scale, to (0,2,0) by the quarter turn and to (10,2,0) by
         // the parent's translation; another order would give another point.
         f["nodes"] = {{{"children", {1}}, {"translation", {10, 0, 0}}},
                       {{"mesh", 0}, {"scale", {2, 2, 2}}, {"rotation", {0, 0, 0.7071067811865476, 0.7071067811865476}}}};
       },
       [](const render::Scene& s) {  // (1,0,0) scaled, turned a quarter about z, moved
         EXPECT_NEAR(Vertex(s, 1).x, 10.0f, 1e-5f);
         EXPECT_NEAR(Vertex(s, 1).y, 2.0f, 1e-5f);
       }},
      {"a node matrix", [](json& f) { f["nodes"][0]["matrix"] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -3, 1}; },
       [](const render::Scene& s) { EXPECT_EQ(Vertex(s, 0).z, -3.0f); }},
      {"an emissive material with its strength",
       [](json& f) {
         // Listed as required too, so the loader has to accept this extension rather than refuse
         // the file.
         f["extensionsUsed"] = f["extensionsRequired"] = {"KHR_materials_emissive_strength"};
         f["materials"] = {{{"emissiveFactor", {1, 0.5, 0.25}},
                            {"extensions", {{"KHR_materials_emissive_strength", {{"emissiveStrength", 4}}}}}}};
         f["meshes"][0]["primitives"][0]["material"] = 0;
       },
       [](const render::Scene& s) {
         const render::Material& m = s.materials.at(s.meshes[0].material);
         EXPECT_EQ(m.kind, render::Material::Kind::Emissive);
         // The factor times the strength: 1 * 4 = 4 for red and 0.25 * 4 = 1 for blue.
         EXPECT_EQ(m.emission.x, 4.0f);
         EXPECT_EQ(m.emission.z, 1.0f);
       }},
      {"a metal and a dielectric",
       [](json& f) {
         f["materials"] = {{{"pbrMetallicRoughness", {{"baseColorFactor", {0.9, 0.8, 0.1, 1}}, {"roughnessFactor", 0.3}}}},
                           {{"pbrMetallicRoughness", {{"baseColorFactor", {0.2, 0.4, 0.6, 1}}, {"metallicFactor", 0}}}}};
         f["meshes"][0]["primitives"][0]["material"] = 0;
         // The copy shares the first primitive's accessors, and the next line changes just its
         // material. Both primitives belong to one glTF mesh but are expected as two scene meshes,
         // in file order.
         f["meshes"][0]["primitives"].push_back(f["meshes"][0]["primitives"][0]);
         f["meshes"][0]["primitives"][1]["material"] = 1;
       },
       [](const render::Scene& s) {
         ASSERT_EQ(s.meshes.size(), 2u);
         const render::Material& metal = s.materials.at(s.meshes[0].material);
         EXPECT_EQ(metal.kind, render::Material::Kind::Glossy);  // metallic 1 by default
         EXPECT_FLOAT_EQ(metal.albedo.y, 0.8f);
         EXPECT_FLOAT_EQ(metal.roughness, 0.3f);
         const render::Material& paint = s.materials.at(s.meshes[1].material);
         EXPECT_EQ(paint.kind, render::Material::Kind::Diffuse);
         EXPECT_FLOAT_EQ(paint.albedo.z, 0.6f);
       }},
      {"a perspective camera",
       [](json& f) {
         f["nodes"] = {{{"mesh", 0}}, {{"camera", 0}, {"translation", {0.25, 0.25, 5}}}};
         // The camera's node is nobody's child, so it has to be listed as a root for the scene to
         // contain it.
         f["scenes"][0]["nodes"] = {0, 1};
         f["cameras"] = {{{"type", "perspective"}, {"perspective", {{"yfov", 0.5}, {"znear", 0.1}}}}};
       },
       [](const render::Scene& s) {
         EXPECT_EQ(s.camera.projection, render::Camera::Projection::Perspective);
         EXPECT_EQ(s.camera.eye.z, 5.0f);
         // Its axis, x = y = 0.25, passes nearest the box's centre (0.5, 0.5, 0) at z = 0.
         EXPECT_NEAR(s.camera.target.z, 0.0f, 1e-6f);
         EXPECT_EQ(s.camera.target.x, 0.25f);
         // glTF gives the angle in radians: 0.5 * 180 / pi = 28.6479 degrees.
         EXPECT_NEAR(s.camera.fovYDegrees, 28.6479f, 1e-3f);
         EXPECT_EQ(s.camera.up.y, 1.0f);
       }},
      {"an orthographic camera looking down",
       [](json& f) {
         // The camera hangs below the mesh node, so the scene's root list can stay as it is. A
         // glTF camera looks along its -z with +y up; the turn of -90 degrees about x sends these
         // to -y and -z, hence the up vector checked below.
         f["nodes"] = {{{"mesh", 0}, {"children", {1}}},
                       {{"camera", 0}, {"translation", {0, 4, 0}}, {"rotation", {-0.7071067811865476, 0, 0, 0.7071067811865476}}}};
         f["cameras"] = {{{"type", "orthographic"}, {"orthographic", {{"xmag", 2}, {"ymag", 1.5}, {"znear", 0.1}, {"zfar", 9}}}}};
       },
       [](const render::Scene& s) {
         EXPECT_EQ(s.camera.projection, render::Camera::Projection::Orthographic);
         // ymag is half the height of the view, so 1.5 becomes 3.
         EXPECT_EQ(s.camera.orthoHeight, 3.0f);
         EXPECT_NEAR(s.camera.target.y, 0.5f, 1e-5f);  // level with the box's centre
         EXPECT_NEAR(s.camera.up.z, -1.0f, 1e-5f);
       }},
      {"an image beside it, never decoded",
       [](json& f) { f["images"] = {{{"uri", "triangle.bin"}}}; },
       [](const render::Scene& s) { EXPECT_EQ(s.meshes.size(), 1u); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts from a fresh valid file, so no case sees the edits of the one before it; scene.gltf
    // itself is overwritten each time round.
    json file = TriangleFile("triangle.bin");
    c.change(file);
    std::string error;
    const auto scene = render::LoadSceneFile(WriteGltf(file), error);
    ASSERT_TRUE(scene.has_value()) << error;
    EXPECT_EQ(render::ValidateScene(*scene), "");
    c.check(*scene);
  }
}

TEST_F(GltfFiles, RefusesWhatItCannotReadSafely) {
  // The last index becomes 7 where the triangle has vertices 0 to 2, so the error is to name index
  // 2 and its value.
  Write("scene/bad_index.bin", TriangleBytes(7));
  struct Case {
    const char* what;
    std::function<void(json&)> change;
    const char* expected;  // a part of the message
  };
  // A case breaks one thing in a file that otherwise loads. Two rest on sums: a count of 4 needs 4
  // * 12 = 48 bytes from a view of 36, and a scale of 1e20 takes vertex 1 to x = 1e20, still
  // finite but over the limit of 1e15.
  const Case cases[] = {
      {"an index out of range", [](json& f) { f["buffers"][0]["uri"] = "bad_index.bin"; },
       "index 2 is 7, beyond its 3 vertices"},
      {"a missing buffer", [](json& f) { f["buffers"][0]["uri"] = "missing.bin"; }, "missing.bin"},
      {"a buffer path leaving its folder", [](json& f) { f["buffers"][0]["uri"] = "../outside.bin"; },
       "'../outside.bin' is outside the scene's folder"},
      {"an absolute buffer path", [&](json& f) { f["buffers"][0]["uri"] = (root_ / "outside.bin").string(); },
       "is outside the scene's folder"},
      {"a folder as its buffer", [](json& f) { f["buffers"][0]["uri"] = "."; }, "is not a regular file"},
      {"an image leaving its folder", [](json& f) { f["images"] = {{{"uri", "../outside.bin"}}}; },
       "is outside the scene's folder"},
      {"a cycle", [](json& f) { f["nodes"] = {{{"children", {1}}}, {{"children", {0}}, {"mesh", 0}}}; }, "cycle"},
      {"its own child", [](json& f) { f["nodes"][0]["children"] = {0}; }, "cycle"},
      {"two parents",
       [](json& f) { f["nodes"] = {{{"children", {2}}}, {{"children", {2}}}, {{"mesh", 0}}}; }, "more than one parent"},
      {"nodes too deep",
       [](json& f) {
         // Emptied first, so that node n gets index n and its child is n + 1. Nodes 0 to 69 form
         // the chain and node 70 holds the mesh, 71 levels in all.
         f["nodes"] = json::array();
         for (int n = 0; n < 70; ++n) f["nodes"].push_back({{"children", {n + 1}}});
         f["nodes"].push_back({{"mesh", 0}});
       },
       "deeper than 64"},
      {"lines", [](json& f) { f["meshes"][0]["primitives"][0]["mode"] = 1; }, "not triangles"},
      {"an unsupported required extension", [](json& f) { f["extensionsRequired"] = {"KHR_draco_mesh_compression"}; },
       "requires the extension KHR_draco_mesh_compression"},
      {"a transform that overflows",  // JSON has no infinity, but a product of two finite scales does
       [](json& f) {
         // Both factors are finite doubles, but their product, 1e600, exceeds the largest double,
         // about 1.8e308, and becomes infinite. It arises at the child, so the message names node
         // 1.
         f["nodes"] = {{{"matrix", {1e300, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}, {"children", {1}}},
                       {{"scale", {1e300, 1, 1}}, {"mesh", 0}}};
       },
       "node 1: its transform is not finite"},
      {"an accessor past its buffer view", [](json& f) { f["accessors"][0]["count"] = 4; }, "past the end"},
      {"a position beyond the scene limit", [](json& f) { f["nodes"][0]["scale"] = {1e20, 1, 1}; }, "beyond 1e15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    json file = TriangleFile("triangle.bin");
    c.change(file);
    std::string error;
    const std::string path = WriteGltf(file);
    EXPECT_FALSE(render::LoadSceneFile(path, error).has_value());
    // The message has to name the scene file as well as the reason, whichever part of the file was
    // at fault.
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  }
}

TEST_F(GltfFiles, DataUriOverTheLimitIsRefusedBeforeDecoding) {
  const std::string path = Path("huge.gltf");
  {
    // The "@" marks where the payload goes once the JSON is text. The block ends before loading,
    // which frees the large strings first.
    json file = TriangleFile("@");
    std::string text = file.dump();
    // 64 MiB is 67108864 bytes; a third, rounded down, times 4 is 89478484 characters, and 8 more
    // decode to 67108869 bytes, 5 over the limit. The length stays a multiple of four and 'A' is a
    // valid digit, so size is the one thing wrong with it.
    const std::string payload((std::size_t{64} << 20) / 3 * 4 + 8, 'A');  // just over 64 MiB decoded
    text.replace(text.find("\"@\""), 3, "\"data:application/octet-stream;base64," + payload + "\"");
    std::ofstream(path) << text;
  }
  std::string error;
  EXPECT_FALSE(render::LoadGltfScene(path, error).has_value());
  EXPECT_NE(error.find("data: URI holds more than 64 MiB"), std::string::npos) << error;
}

// A .glb in any case of its extension; other extensions are no scene.
TEST_F(GltfFiles, LoaderIsChosenByExtension) {
  json file = TriangleFile("");
  // In a binary glTF, a first buffer without a uri takes its bytes from the BIN chunk.
  file["buffers"][0].erase("uri");
  std::string text = file.dump();
  // Chunks must end on a multiple of four bytes, and JSON may be padded with spaces: 701 bytes
  // become 704, and 704 stay 704. The 44 bytes of the buffer need no padding.
  text.resize((text.size() + 3) / 4 * 4, ' ');
  const std::vector<unsigned char> bin = TriangleBytes();
  // Room for the header, filled in last because it holds the total length, these 12 bytes
  // included.
  std::vector<unsigned char> glb(12);
  auto word = [&](std::uint32_t v) {
    const auto* p = reinterpret_cast<const unsigned char*>(&v);
    glb.insert(glb.end(), p, p + 4);
  };
  word(static_cast<std::uint32_t>(text.size()));
  word(0x4E4F534A);  // JSON
  glb.insert(glb.end(), text.begin(), text.end());
  word(static_cast<std::uint32_t>(bin.size()));
  word(0x004E4942);  // BIN
  glb.insert(glb.end(), bin.begin(), bin.end());
  const std::uint32_t header[3] = {0x46546C67, 2, static_cast<std::uint32_t>(glb.size())};
  std::memcpy(glb.data(), header, 12);
  Write("scene/binary.GLB", glb);
  std::ofstream(Path("upper.GLTF")) << TriangleFile("triangle.bin").dump();
  fs::copy_file(fs::path(RENDER_TEST_DATA) / "room.obj", Path("room.Obj"));
  // The content is a valid glTF scene, so the refusal below can come from the extension alone.
  fs::copy_file(Path("upper.GLTF"), Path("scene.txt"));
  for (const char* name : {"binary.GLB", "upper.GLTF", "room.Obj"}) {
    std::string error;
    const auto scene = render::LoadSceneFile(Path(name), error);
    ASSERT_TRUE(scene.has_value()) << name << ": " << error;
    EXPECT_EQ(render::ValidateScene(*scene), "") << name;
  }
  std::string error;
  EXPECT_FALSE(render::LoadSceneFile(Path("scene.txt"), error).has_value());
  EXPECT_NE(error.find("not a scene file"), std::string::npos) << error;
}

}  // namespace
