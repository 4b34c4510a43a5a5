// Checks a job from the network against the server's limits before anything is allocated
// for it.
#pragma once

#include "Options.h"
#include "korrender.pb.h"

#include <cstdint>
#include <string>

namespace korrender {

// Empty when the job's size, sampling and camera are within `limits`, else what is wrong.
std::string ValidateJobSettings(const wire::OpenJob& job, const Limits& limits);

// Empty when a view (a job's first or a change of it) is within `limits`, else what is wrong.
std::string ValidateView(const wire::Camera& camera, std::uint32_t width, std::uint32_t height, const Limits& limits);

// Empty when the scene's counts, indices and material values are sound and within `limits`,
// else what is wrong (naming the mesh or material).
std::string ValidateWireScene(const wire::Scene& scene, const Limits& limits);

// Empty when a job's declared scene is within `limits` (its bytes within `maxSceneBytes`, the
// most the limits admit), else what is wrong.
std::string ValidateDeclaration(const wire::SceneDeclaration& declared, const Limits& limits,
                                std::int64_t maxSceneBytes);

// Empty when `actual` (DeclareScene of the scene received) is what was declared, else what
// differs, naming each count.
std::string DeclarationMismatch(const wire::SceneDeclaration& declared, const wire::SceneDeclaration& actual);

}  // namespace korrender
