// Scene files: glTF 2.0, and the choice of a loader by a file's extension.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "render/Renderer.h"

namespace render {

// Reads a glTF 2.0 file, .gltf (JSON, with its buffer files) or .glb (binary): the triangle
// meshes of the default scene (else the first, else every root node), placed by their nodes'
// transforms; metallic-roughness materials mapped onto ours (an emissive factor, times
// KHR_materials_emissive_strength, makes an emitter; a metallic factor of at least 0.5 a glossy
// surface of the base colour and roughness; anything else is diffuse with the base colour;
// primitives without a material get the default). Textures are ignored and images never
// decoded. The camera is the first one met in the node trees, depth first (its target the
// point of its view axis nearest the box's centre; orthographic when the file's is); without
// one, as for OBJ scenes. Buffer and image files are read only as regular files in the file's
// folder or below it. Empty with `error` naming the file and what is wrong when it cannot be
// read or parsed, a primitive is not made of triangles, it requires an extension we do not
// support, its nodes have a cycle, a node with two parents or are nested deeper than 64
// levels, a transform or material value is not finite, an index or accessor is out of range,
// a buffer or image is outside the folder or not a regular file, a data: URI holds more than
// 64 MiB, the node instances hold more than 2^27 vertices, or the scene fails ValidateScene.
// The second form also gives the parser's warnings (e.g. an image file that is missing).
std::optional<Scene> LoadGltfScene(const std::string& path, std::string& error);
std::optional<Scene> LoadGltfScene(const std::string& path, std::string& error, std::vector<std::string>& warnings);

// LoadObjScene or LoadGltfScene by the file's extension (.obj, .gltf, .glb, in any case); any
// other extension is refused.
std::optional<Scene> LoadSceneFile(const std::string& path, std::string& error);
std::optional<Scene> LoadSceneFile(const std::string& path, std::string& error, std::vector<std::string>& warnings);

}  // namespace render
