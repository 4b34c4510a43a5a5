// korrender's command-line parsing.
#include "Options.h"

#include "MemoryLimit.h"
#include "MessageFit.h"

#include <CLI/CLI.hpp>

#include <algorithm>

namespace korrender {

namespace {

// A port of digits beyond 65535 is said so; any other malformed address is left to the server's
// own "is not host:port".
std::string PortOutOfRange(const std::string& listen) {
  // The last colon is the one that ends the address, so the colons inside `[::1]:8080` do not
  // split it.
  const std::size_t colon = listen.rfind(':');
  if (colon == std::string::npos) return {};
  const std::string port = listen.substr(colon + 1);
  // An empty port, a sign or a letter gives no message here, so `host:` and `host:80a` pass on to
  // the server's own check.
  if (port.empty() || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return {};
  // Leading zeros go first, so `00080` counts as two digits. For a port of zeros only,
  // find_first_not_of returns npos; the min turns that into the port's size, giving an empty
  // string where substr would otherwise throw.
  const std::string digits = port.substr(std::min(port.find_first_not_of('0'), port.size()));
  // The port is compared as text, so a port of any length cannot overflow an integer. Five-digit
  // strings sort like their numbers: `65535` passes and `65536` does not.
  if (digits.size() < 5 || (digits.size() == 5 && digits <= "65535")) return {};
  return "korrender: --listen " + listen + ": the port " + port + " is out of range (0 to 65535)";
}

}  // namespace

// Each option is bound to a field of `o`, which the parse writes directly; an option not given
// leaves its field as it was. Checks of single values are attached to the options, while those
// that need several final values follow the parse. After a nonzero status `o` may be partly
// filled.
int ParseOptions(int argc, char** argv, Options& o, std::string& message) {
  CLI::App app{"korrender: a render server for the host's ray-traced windows. Run it alone or "
               "under mpirun; rank 0 serves clients and every rank renders a share of each pass."};
  app.add_option("--listen", o.listen, "address:port to listen on; port 0 picks a free port, "
                 "printed on stdout. Beyond loopback it needs --tls-cert, --tls-key and --token-file")
      ->capture_default_str();
  // ExistingFile looks only at the path, not at what the file holds, and does not run when the
  // option is left out: the field then stays empty.
  app.add_option("--tls-cert", o.tlsCert, "PEM certificate chain of the server")->check(CLI::ExistingFile);
  app.add_option("--tls-key", o.tlsKey, "PEM private key of the server")->check(CLI::ExistingFile);
  app.add_option("--token-file", o.tokenFile, "file whose first line is the token every client must send")
      ->check(CLI::ExistingFile);
  app.add_option("--max-jobs", o.maxJobs, "jobs served at once")->check(CLI::Range(1, 1024))->capture_default_str();
  app.add_option("--threads", o.threads, "render threads per rank (0: the cores the process may use, its CPU affinity and "
                 "its cgroup's CPU quota rounded up, shared by the machine's ranks)")
      ->check(CLI::Range(0, 4096))->capture_default_str();
  app.add_option("--max-message-mb", o.maxMessageMb, "largest request accepted, MiB (at most " +
                 std::to_string(kMaxMessageMb) + "); a job's scene comes in chunks of at most 4 MiB")
      ->check(CLI::PositiveNumber)->capture_default_str();
  app.add_option("--write-timeout-ms", o.writeTimeoutMs, "a client that takes no update for this long loses its job")
      ->check(CLI::Range(100, 3'600'000))->capture_default_str();
  app.add_option("--open-timeout-ms", o.openTimeoutMs, "a call that opens no job, or whose scene's next chunk "
                 "does not come, for this long is ended")
      ->check(CLI::Range(100, 3'600'000))->capture_default_str();
  // Working ranks report every 250 ms, so the lower bound of 500 still spans two reports.
  app.add_option("--rank-timeout-ms", o.rankTimeoutMs, "under mpirun: a rank silent this long while rank 0 waits "
                 "for it fails its jobs, and the server reports itself degraded until it answers")
      ->check(CLI::Range(500, 3'600'000))->capture_default_str();
  // Set before the option is added, because the help text below prints it; the parse replaces it
  // only when --max-memory is given.
  o.maxMemory = DefaultMemoryBudget();
  // The transform runs before the range check, so 512M is already 536870912 bytes when it is
  // compared with the bounds, 64 MiB and 1 PiB.
  app.add_option("--max-memory", o.maxMemory, "memory the server may take, e.g. 6G or 512M (K, M, G, T: powers of "
                 "1024; a bare number is bytes); a job whose estimate does not fit what is left is refused before its "
                 "scene is sent. Default: " + std::to_string(kDefaultMemoryPercent) + "% of the machine's memory, or "
                 "of its cgroup's memory limit when that is lower (here " + std::to_string(o.maxMemory >> 20) + " MiB)")
      ->transform(CLI::AsSizeValue(false))->check(CLI::Range(std::int64_t{64} << 20, std::int64_t{1} << 50));
  app.add_option("--band-rows", o.bandRows, "rows per band of the interleaved split between ranks")
      ->check(CLI::Range(1, 65536))->capture_default_str();
  // A reference, so that the options below write into `o` itself.
  Limits& l = o.limits;
  app.add_option("--max-width", l.maxWidth, "widest image")->check(CLI::Range(1, 65536))->capture_default_str();
  app.add_option("--max-height", l.maxHeight, "tallest image")->check(CLI::Range(1, 65536))->capture_default_str();
  app.add_option("--max-pixels", l.maxPixels, "largest width x height (at most " +
                 std::to_string(kMaxPixels) + ")")
      ->check(CLI::PositiveNumber)->capture_default_str();
  app.add_option("--max-samples", l.maxSamples, "largest target sample count")
      ->check(CLI::Range(1, 1 << 30))->capture_default_str();
  app.add_option("--max-meshes", l.maxMeshes, "meshes per scene")->check(CLI::Range(1, 1 << 30))->capture_default_str();
  // 1 << 34 does not fit a 32-bit int, so both bounds are spelled as 64-bit values.
  app.add_option("--max-vertices", l.maxVertices, "vertices per scene")
      ->check(CLI::Range(std::int64_t{1}, std::int64_t{1} << 34))->capture_default_str();
  // Three indices make one triangle, the least a limit can allow.
  app.add_option("--max-indices", l.maxIndices, "triangle indices per scene")
      ->check(CLI::Range(std::int64_t{3}, std::int64_t{1} << 34))->capture_default_str();
  app.add_option("--max-materials", l.maxMaterials, "materials per scene")->check(CLI::Range(1, 1 << 30))->capture_default_str();
  app.add_option("--max-emission", l.maxEmission, "largest emission per channel")
      ->check(CLI::PositiveNumber)->capture_default_str();
  app.add_option("--max-coordinate", l.maxCoordinate, "largest absolute coordinate of a vertex or the camera")
      ->check(CLI::PositiveNumber)->capture_default_str();
  app.add_option("--min-update-interval-ms", l.minUpdateIntervalMs, "shortest time between timed image updates")
      ->check(CLI::Range(1, 60000))->capture_default_str();
  // CallForHelp is itself a ParseError, so it is caught first; in the other order --help would end
  // with status 2.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    message = app.help();
    return 0;
  } catch (const CLI::ParseError& e) {
    message = std::string("korrender: ") + e.what() + "\nRun with --help for the options.";
    return 2;
  }
  // Each check returns an empty string when content, so `message` is empty again once both have
  // passed.
  if (message = PortOutOfRange(o.listen); !message.empty()) return 2;
  if (message = LimitsBeyondMessages(o); !message.empty()) return 2;
  // A --max-memory within its own range can still be too small beside --max-message-mb, so the two
  // are judged together, after the parse.
  if (JobsBudget(o.maxMemory, o.maxMessageMb) <= 0) {
    message = "korrender: --max-memory " + std::to_string(o.maxMemory >> 20) + " MiB leaves nothing for jobs: the "
              "server takes " + std::to_string(kServerBaseBytes >> 20) + " MiB, and gRPC's buffers " +
              std::to_string(TransportQuota(o.maxMemory, o.maxMessageMb) >> 20) + " MiB (four requests of "
              "--max-message-mb, or a sixteenth of the budget)";
    return 2;
  }
  // True when exactly one of the two is given; both or neither pass.
  if (o.tlsCert.empty() != o.tlsKey.empty()) {
    message = "korrender: --tls-cert and --tls-key go together";
    return 2;
  }
  // Distinct from the exit statuses 0 and 2, so the caller can tell going on from a clean exit
  // after --help.
  return -1;
}

}  // namespace korrender
