// korrender's protocol as a client written from korrender.proto sees it: the version every
// request must state, and the typed events a job opens and fails with.
#include "RawUpload.h"
#include "ServerProcess.h"
#include "Wire.h"
#include "korrender.grpc.pb.h"

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

using korrender::ServerProcess;
namespace wire = korrender::wire;
using namespace std::chrono_literals;

// Each call gets its own channel. A gRPC channel connects on first use, so a server that is not
// there shows up as the status of the first RPC, not here.
std::unique_ptr<wire::RenderService::Stub> StubFor(int port) {
  return wire::RenderService::NewStub(
      grpc::CreateChannel("127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials()));
}

// Built once, on the first call, and shared by all tests. It supplies the declaration, the scene's
// answer and the expected counts, so a test that alters a job's declaration leaves what is
// uploaded unchanged.
const korrender::testing::RawUpload& BuiltInUpload() {
  static const korrender::testing::RawUpload upload(render::BuiltInScene());
  return upload;
}

// A small job of the built-in scene stating `version`.
wire::OpenJob SmallJob(std::uint32_t version, wire::HardwareMode hardware = wire::CPU) {
  wire::OpenJob open;
  const render::Scene scene = render::BuiltInScene();
  // Only the declaration goes into the opening request. The scene follows on the stream if the
  // server asks for it, see RenderCall.
  BuiltInUpload().Declare(open);
  korrender::ToWire(scene.camera, *open.mutable_camera());
  // Tests below repeat these values: 16 x 16 pixels give the expected image sizes, and 2 samples
  // the expected pass count.
  open.set_width(16);
  open.set_height(16);
  open.set_target_samples(2);
  open.set_hardware(hardware);
  open.set_protocol_version(version);
  return open;
}

// One finished Render call: its events in order of arrival, heartbeats included, and the status
// the stream closed with.
struct Call {
  std::vector<wire::JobEvent> events;
  grpc::Status status;
};

// Opens `open` and reads the stream to its end, closing our side once the last pass arrived.
Call RenderCall(int port, const wire::OpenJob& open) {
  auto stub = StubFor(port);
  grpc::ClientContext context;
  // A server that hangs ends the call with a deadline error instead of blocking Read, and with it
  // the test, forever.
  context.set_deadline(std::chrono::system_clock::now() + 60s);
  auto stream = stub->Render(&context);
  wire::JobRequest request;
  *request.mutable_open() = open;
  // The result is not checked: if the server has already ended the stream, Finish below tells why.
  stream->Write(request);
  Call call;
  wire::JobEvent event;
  while (stream->Read(&event)) {
    call.events.push_back(event);
    BuiltInUpload().AnswerIfWanted(event, *stream);
    // With a target of 2, an update of 1 pass leaves our side open and one of 2 closes it. Closing
    // ends only our writing, so the loop goes on to read the records that follow the last image. A
    // refused job gets no image and leaves the loop when Read returns false.
    if (event.has_image() && event.image().passes() >= open.target_samples()) stream->WritesDone();
  }
  call.status = stream->Finish();
  return call;
}

// The caller must check the returned status before using `reply`, which holds an answer only when
// the call succeeded.
grpc::Status StatusCall(int port, std::uint32_t version, wire::StatusReply& reply) {
  auto stub = StubFor(port);
  grpc::ClientContext context;
  context.set_deadline(std::chrono::system_clock::now() + 20s);
  wire::StatusRequest request;
  request.set_protocol_version(version);
  return stub->Status(&context, request, &reply);
}

TEST(ProtocolThreadTest, AnotherVersionIsRefusedNamingBoth) {
  ServerProcess server(KORRENDER_PATH, {"--threads", "1"});
  ASSERT_GT(server.Port(), 0) << server.Output();
  // 0: a client from before versions, which states none.
  const std::uint32_t ours = wire::PROTOCOL_VERSION;
  // The two neighbours of our version show that the match is exact: neither a slightly older nor a
  // slightly newer client is let in.
  for (const std::uint32_t version : {0u, ours - 1, ours + 1, 1000u}) {
    const std::string named =
        "protocol version " + std::to_string(version) + ", this server speaks version " + std::to_string(ours);
    const Call call = RenderCall(server.Port(), SmallJob(version));
    EXPECT_EQ(call.status.error_code(), grpc::StatusCode::FAILED_PRECONDITION) << version;
    EXPECT_NE(call.status.error_message().find(named), std::string::npos) << call.status.error_message();
    // The single event also shows that the refusal comes before the scene is asked for. The
    // assertion must precede events[0], which an empty list does not have.
    ASSERT_EQ(call.events.size(), 1u) << version;
    EXPECT_EQ(call.events[0].failed().reason(), call.status.error_message());

    wire::StatusReply reply;
    const grpc::Status status = StatusCall(server.Port(), version, reply);
    EXPECT_EQ(status.error_code(), grpc::StatusCode::FAILED_PRECONDITION) << version;
    EXPECT_NE(status.error_message().find(named), std::string::npos) << status.error_message();
  }
  // Asked of the same server after the loop, so the count of jobs served would show any of the
  // four refused ones.
  wire::StatusReply reply;
  ASSERT_TRUE(StatusCall(server.Port(), wire::PROTOCOL_VERSION, reply).ok());
  EXPECT_EQ(reply.protocol_version(), ours);
  EXPECT_EQ(reply.jobs_served(), 0u) << "no refused job was served";
}

// What a job's events were, in order, as one letter each: scene wanted, digest, log, started,
// image, failed.
std::string Shape(const Call& call) {
  std::string shape;
  for (const wire::JobEvent& e : call.events) {
    // Heartbeats depend on timing; counting them would make the shape differ from run to run.
    if (e.has_heartbeat()) continue;
    // The digest is the remaining case, so an event of any other kind also reads as 'd'. A scene
    // asked for and then refused gives "wf".
    shape += e.has_scene_wanted() ? 'w'
             : e.has_log()        ? 'l'
             : e.has_started()    ? 's'
             : e.has_image()      ? 'i'
             : e.has_failed()     ? 'f'
                                  : 'd';
  }
  return shape;
}

TEST(ProtocolThreadTest, AJobStartsWithItsConfigurationAfterItsOpeningRecords) {
  ServerProcess server(KORRENDER_PATH, {"--threads", "1"});
  ASSERT_GT(server.Port(), 0) << server.Output();
  struct Case {
    wire::HardwareMode hardware;
    const char* opening;  // scene wanted, digest, Initialization, three configurations (and the GPU warning)
  } cases[] = {{wire::CPU, "wdllll"}, {wire::GPU, "dlllll"}};  // the second: the scene is held
  // The order matters: both jobs go to one server, and the first uploads the scene that the second
  // then finds held. Swapped, the GPU job would open with 'w' and the CPU job without it.
  for (const Case& c : cases) {
    const Call call = RenderCall(server.Port(), SmallJob(wire::PROTOCOL_VERSION, c.hardware));
    ASSERT_TRUE(call.status.ok()) << call.status.error_message();
    // The number of updates is left open, from one up. The CPU job reads "wdllllslill" with one
    // update and "wdllllslilill" with two.
    const std::string shape = Shape(call);
    // Then each update's progress record and image, the target, and the communication figures.
    EXPECT_TRUE(std::regex_match(shape, std::regex(std::string(c.opening) + "s(li)+ll"))) << shape;
    // Points into call.events, so it is good only while `call` lives and its events stay
    // unchanged.
    const wire::JobStarted* started = nullptr;
    for (const wire::JobEvent& e : call.events) {
      if (e.has_started()) started = &e.started();
      if (e.has_log()) {
        EXPECT_NE(e.log().level(), 7) << "failures travel as failed events: " << e.log().text();
      }
    }
    ASSERT_NE(started, nullptr);
    EXPECT_EQ(started->renderer(), "distributed, 1 rank x 1 thread");
    EXPECT_EQ(started->width(), 16u);
    EXPECT_EQ(started->height(), 16u);
    EXPECT_EQ(started->target_samples(), 2u);
    EXPECT_EQ(started->hardware(), wire::CPU) << "the server renders on the CPU whatever was asked";
    EXPECT_EQ(started->protocol_version(), static_cast<std::uint32_t>(wire::PROTOCOL_VERSION));
  }
}

// Each update carries the image as the job asked, and only so: the 8-bit mean is the local
// conversion of the sum sent for the same passes.
TEST(ProtocolThreadTest, EachImageUpdateCarriesTheEncodingAsked) {
  ServerProcess server(KORRENDER_PATH, {"--threads", "1"});
  ASSERT_GT(server.Port(), 0) << server.Output();
  std::vector<wire::ImageUpdate> last;
  for (const wire::ImageEncoding encoding : {wire::SUM_BINARY32, wire::MEAN_SRGB8}) {
    wire::OpenJob open = SmallJob(wire::PROTOCOL_VERSION);
    open.set_image_encoding(encoding);
    const Call call = RenderCall(server.Port(), open);
    ASSERT_TRUE(call.status.ok()) << call.status.error_message();
    const bool mean = encoding == wire::MEAN_SRGB8;
    for (const wire::JobEvent& e : call.events) {
      if (!e.has_image()) continue;
      // The sum takes 16 x 16 x 3 floats of 4 bytes, 3072 in all, and the mean one byte per
      // channel, 768. The field not asked for must be empty.
      EXPECT_EQ(e.image().sum().size(), mean ? 0u : 16u * 16 * 3 * 4) << encoding;
      EXPECT_EQ(e.image().mean_srgb8().size(), mean ? 16u * 16 * 3 : 0u) << encoding;
      // Indexed by the encoding's value, and each update overwrites the one before, so the final
      // image stays. The sum must come first in the loop: resizing for it after the mean would cut
      // the mean off.
      last.resize(encoding + 1);
      last[encoding] = e.image();
    }
  }
  ASSERT_EQ(last.size(), 2u);
  render::Image sum;
  ASSERT_TRUE(korrender::FromWire(last[wire::SUM_BINARY32], sum));
  const std::vector<std::uint8_t> rgb = render::ToRgb8(sum);
  // Both images must stand at the same pass count to be comparable. They come from two separate
  // jobs, so equal bytes also require that a render of the same scene repeats exactly.
  EXPECT_EQ(last[wire::MEAN_SRGB8].passes(), 2u);
  EXPECT_EQ(last[wire::MEAN_SRGB8].mean_srgb8(), std::string(rgb.begin(), rgb.end()));
}

// A client reads only the encoding it asked for, of the size the update states.
TEST(ImageUpdateTest, ReadersRefuseTheOtherEncodingAndAWrongSize) {
  render::Image image;
  image.width = 4;
  image.height = 2;
  image.passes = 3;
  image.sum.assign(4 * 2 * 3, 1.5f);
  wire::ImageUpdate sum, mean, shortMean;
  korrender::ToWire(image, wire::SUM_BINARY32, sum);
  korrender::ToWire(image, wire::MEAN_SRGB8, mean);
  // The copy still states 4 x 2 pixels, which need 24 bytes, but holds 23.
  shortMean = mean;
  shortMean.mutable_mean_srgb8()->pop_back();
  struct Case {
    const char* name;
    const wire::ImageUpdate& update;
    bool asSum, asMean;
  } cases[] = {
      {"sum", sum, true, false},
      {"mean", mean, false, true},
      {"mean a byte short", shortMean, false, false},
  };
  // Each update goes through both readers: the first overload takes the sum, the second the mean.
  // The outputs are compared only where the mean is accepted.
  for (const Case& c : cases) {
    render::Image read;
    int width = 0, height = 0, passes = 0;
    std::vector<std::uint8_t> rgb;
    EXPECT_EQ(korrender::FromWire(c.update, read), c.asSum) << c.name;
    EXPECT_EQ(korrender::FromWire(c.update, width, height, passes, rgb), c.asMean) << c.name;
    if (c.asMean) {
      EXPECT_EQ(rgb, render::ToRgb8(image)) << "clamped to white";
      EXPECT_EQ(width, 4);
      EXPECT_EQ(height, 2);
      EXPECT_EQ(passes, 3);
    }
  }
}

TEST(ProtocolThreadTest, ARefusedJobGetsOneFailedEventWithTheStatusReason) {
  // The limit equals SmallJob's width, so 17 is the first width refused while the other three jobs
  // pass this check and fail for their own reason.
  ServerProcess server(KORRENDER_PATH, {"--threads", "1", "--max-width", "16"});
  ASSERT_GT(server.Port(), 0) << server.Output();
  wire::OpenJob tooWide = SmallJob(wire::PROTOCOL_VERSION);
  tooWide.set_width(17);
  wire::OpenJob noSamples = SmallJob(wire::PROTOCOL_VERSION);
  noSamples.set_target_samples(0);
  // A projection of a later protocol must not be taken for a known one.
  wire::OpenJob unknownProjection = SmallJob(wire::PROTOCOL_VERSION);
  // No enumerator has this value. Cut to 8 bits it would become 0, so the check has to see the
  // whole number.
  unknownProjection.mutable_camera()->set_projection(static_cast<wire::Camera::Projection>(256));
  wire::OpenJob unknownEncoding = SmallJob(wire::PROTOCOL_VERSION);
  unknownEncoding.set_image_encoding(static_cast<wire::ImageEncoding>(7));
  struct Case {
    const char* name;
    wire::OpenJob open;
    const char* reason;
  } cases[] = {
      {"too wide", tooWide, "exceeds the server's limit"},
      {"no samples", noSamples, "target samples 0"},
      {"unknown projection", unknownProjection, "camera: unknown projection"},
      {"unknown image encoding", unknownEncoding, "unknown image encoding"},
  };
  for (const Case& c : cases) {
    const Call call = RenderCall(server.Port(), c.open);
    EXPECT_EQ(call.status.error_code(), grpc::StatusCode::INVALID_ARGUMENT) << c.name;
    // No 'w' comes first: these jobs are refused on their opening request, before the scene is
    // uploaded.
    EXPECT_EQ(Shape(call), "f") << c.name;
    ASSERT_FALSE(call.events.empty()) << c.name;
    EXPECT_NE(call.events[0].failed().reason().find(c.reason), std::string::npos) << call.events[0].failed().reason();
    EXPECT_EQ(call.events[0].failed().reason(), call.status.error_message()) << c.name;
  }
}

// The scene that follows its declaration must be the one declared: each difference is refused,
// named, before the job renders.
TEST(ProtocolThreadTest, ASceneUnlikeItsDeclarationIsRefusedNamingWhatDiffers) {
  ServerProcess server(KORRENDER_PATH, {"--threads", "1"});
  ASSERT_GT(server.Port(), 0) << server.Output();
  const wire::SceneDeclaration& real = BuiltInUpload().upload.declaration;
  struct Case {
    const char* name;
    // Alters the declaration inside the job; the upload that answers the server stays the real
    // scene.
    std::function<void(wire::SceneDeclaration&)> change;
    std::string reason;
  };
  // Were the real scene 24 vertices, the first row would declare 25 and expect "24 vertices
  // (declared 25)". The second row changes two counts to show that the reason lists both. The
  // false digest has the 32 bytes of a SHA-256, so only its value is wrong. The last row declares
  // one byte too few, so the real scene runs over.
  const std::vector<Case> cases = {
      {"vertices", [](wire::SceneDeclaration& d) { d.set_vertices(d.vertices() + 1); },
       std::to_string(real.vertices()) + " vertices (declared " + std::to_string(real.vertices() + 1) + ")"},
      {"indices and materials", [](wire::SceneDeclaration& d) { d.set_indices(d.indices() - 3); d.set_materials(1); },
       std::to_string(real.indices()) + " indices (declared " + std::to_string(real.indices() - 3) + "), " +
           std::to_string(real.materials()) + " materials (declared 1)"},
      {"digest", [](wire::SceneDeclaration& d) { d.set_digest(std::string(32, 'x')); }, "its SHA-256 digest"},
      {"longer", [](wire::SceneDeclaration& d) { d.set_bytes(d.bytes() - 1); },
       "more than its " + std::to_string(real.bytes() - 1) + " bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wire::OpenJob open = SmallJob(wire::PROTOCOL_VERSION);
    c.change(*open.mutable_scene());
    const Call call = RenderCall(server.Port(), open);
    EXPECT_EQ(call.status.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
    // The server must ask for the scene in every case. The first two rows declare the same digest,
    // so this also shows that a refused scene is not held for the next job.
    EXPECT_EQ(Shape(call), "wf");
    EXPECT_NE(call.status.error_message().find("the scene differs from its declaration: " + c.reason),
              std::string::npos)
        << call.status.error_message();
  }
}

}  // namespace
