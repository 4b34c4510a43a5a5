// What the render server and its clients share: scenes, cameras, images and log records to and
// from the wire, the scene digest, the token rules and which addresses count as loopback.
#pragma once

#include "korrender.pb.h"
#include "render/Renderer.h"
#include "renderlog/Record.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korrender {

// Call metadata key that carries the shared token.
inline constexpr const char* kTokenMetadataKey = "x-korrender-token";

void ToWire(const render::Scene& scene, wire::Scene& out);
void ToWire(const render::Camera& camera, wire::Camera& out);
// The scene's meshes and materials; the camera is left as it is.
void FromWire(const wire::Scene& in, render::Scene& scene);
render::Camera FromWire(const wire::Camera& in);

// The image as an update message: its sum as little-endian binary32, or render::ToRgb8 of it.
void ToWire(const render::Image& image, wire::ImageEncoding encoding, wire::ImageUpdate& out);
// False when the update carries no sum or its size and its sum disagree.
bool FromWire(const wire::ImageUpdate& in, render::Image& image);
// An update's 8-bit mean: false when it carries none or its size and its pixels disagree.
bool FromWire(const wire::ImageUpdate& in, int& width, int& height, int& passes, std::vector<std::uint8_t>& rgb);

// A coarse preview (one pass, at each side divided by `scale`) as its 8-bit sRGB.
void ToWire(const render::Image& coarse, int scale, wire::CoarsePreview& out);
// False when the preview's size and its pixels disagree or it is larger than `width` x `height`,
// the view it previews.
bool FromWire(const wire::CoarsePreview& in, int width, int height, int& previewWidth, int& previewHeight,
              std::vector<std::uint8_t>& rgb);

// A log record to and from the wire (a level outside the host's counts as Info).
void ToWire(const renderlog::Record& record, wire::LogRecord& out);
renderlog::Record FromWire(const wire::LogRecord& in);

// The scene's deterministic serialization: what the ranks receive, and what its digest is of.
std::string SceneBytes(const wire::Scene& scene);
// SHA-256 of `bytes`.
std::string Sha256(std::string_view bytes);
// SHA-256 of SceneBytes(scene).
std::string SceneDigest(const wire::Scene& scene);

// What `bytes`, the serialization of `scene`, holds: the declaration a job opens with.
wire::SceneDeclaration DeclareScene(const wire::Scene& scene, const std::string& bytes);
// The same without the digest, of a scene serialized in `bytes` bytes.
wire::SceneDeclaration CountScene(const wire::Scene& scene, std::uint64_t bytes);

// Equal contents, in time that depends only on the lengths.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

// Reads a token file: its first line without trailing white space. Empty with `error` set when
// the file cannot be read or holds no token.
std::string ReadTokenFile(const std::string& path, std::string& error);

// "127.0.0.1", "::1", "[::1]", "localhost" and the rest of 127.0.0.0/8.
bool IsLoopbackHost(std::string_view host);

// Splits "host:port" or "[v6]:port"; false when malformed or the port is not 0..65535.
bool SplitAddress(std::string_view address, std::string& host, int& port);

}  // namespace korrender
