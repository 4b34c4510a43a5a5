// For clients written from the protocol file: a job's scene declared in its opening, and its
// chunks sent when the server asks for them.
#pragma once

#include "../../server/client/src/SceneUpload.h"
#include "korrender.grpc.pb.h"

#include <grpcpp/grpcpp.h>

namespace korrender::testing {

using JobStream = grpc::ClientReaderWriter<wire::JobRequest, wire::JobEvent>;

struct RawUpload {
  SceneUpload upload;
  explicit RawUpload(const render::Scene& scene) : upload(MakeSceneUpload(scene)) {}
  void Declare(wire::OpenJob& open) const { *open.mutable_scene() = upload.declaration; }
  // When `event` asks for the scene, sends it; false when it was asked and a write failed.
  bool AnswerIfWanted(const wire::JobEvent& event, JobStream& stream) const {
    if (!event.has_scene_wanted()) return true;
    const std::size_t chunk = static_cast<std::size_t>(event.scene_wanted().chunk_bytes());
    for (std::size_t i = 0, n = upload.ChunkCount(chunk); i < n; ++i)
      if (!stream.Write(upload.Chunk(i, chunk))) return false;
    return true;
  }
};

}  // namespace korrender::testing
