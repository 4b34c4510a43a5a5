// korrender against clients written from korrender.proto that misbehave: each finding's test
// starts its own server on loopback and is bounded in time.
#include "ServerProcess.h"
#include "Wire.h"
#include "korrender.grpc.pb.h"

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace {

using korrender::ServerProcess;
namespace wire = korrender::wire;
using namespace std::chrono_literals;

// Resident memory of `pid` in MiB, or -1.
long ResidentMiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  }
  return -1;
}

wire::OpenJob OnRequestJob(std::uint32_t width, std::uint32_t height, std::uint32_t samples) {
  wire::OpenJob open;
  const render::Scene scene = render::BuiltInScene();
  korrender::ToWire(scene, *open.mutable_scene());
  korrender::ToWire(scene.camera, *open.mutable_camera());
  open.set_width(width);
  open.set_height(height);
  open.set_target_samples(samples);
  open.set_update_mode(wire::ON_REQUEST);
  open.set_protocol_version(wire::PROTOCOL_VERSION);
  return open;
}

wire::JobRequest Passes(std::uint32_t passes) {
  wire::JobRequest request;
  request.mutable_passes()->set_passes(passes);
  return request;
}

// A client that asks for images and never reads them: the server keeps at most one waiting,
// and a request for passes it has already sent gets nothing.
TEST(HostileClientThreadTest, UnreadRequestsKeepTheServersMemoryFlat) {
  ServerProcess server(KORRENDER_PATH, {"--threads", "2"});
  ASSERT_GT(server.Port(), 0) << server.Output();
  auto stub = wire::RenderService::NewStub(
      grpc::CreateChannel("127.0.0.1:" + std::to_string(server.Port()), grpc::InsecureChannelCredentials()));
  grpc::ClientContext context;
  context.set_deadline(std::chrono::system_clock::now() + 60s);
  auto stream = stub->Render(&context);
  wire::JobRequest open;
  *open.mutable_open() = OnRequestJob(640, 360, 100000);  // 2.6 MiB an image
  ASSERT_TRUE(stream->Write(open));
  ASSERT_TRUE(stream->Write(Passes(1)));
  wire::JobEvent event;
  while (stream->Read(&event) && !event.has_image()) {
  }
  ASSERT_TRUE(event.has_image());
  const long before = ResidentMiB(server.ServerPid());
  ASSERT_GT(before, 0);
  // 300 requests for the pass already sent, then 100 for one more pass each: unbounded, they
  // would keep some 800 and 260 MiB of images waiting.
  for (int i = 0; i < 300; ++i) {
    ASSERT_TRUE(stream->Write(Passes(1)));
    std::this_thread::sleep_for(2ms);
  }
  for (std::uint32_t passes = 2; passes < 102; ++passes) {
    ASSERT_TRUE(stream->Write(Passes(passes)));
    std::this_thread::sleep_for(10ms);
  }
  std::this_thread::sleep_for(500ms);
  const long after = ResidentMiB(server.ServerPid());
  std::printf("korrender resident: %ld MiB before the unread requests, %ld MiB after\n", before, after);
  EXPECT_LT(after - before, 64) << "resident " << before << " MiB before the flood, " << after << " MiB after";
  context.TryCancel();
  stream->Finish();
  EXPECT_EQ(server.Stop(), 0) << server.Output();
}

}  // namespace
