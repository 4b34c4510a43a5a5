// korrender's command line: where it listens, its security settings and the limits every job
// is checked against.
#pragma once

#include "render/ImageLimits.h"

#include <cstdint>
#include <string>

namespace korrender {

// Documented in server/README.md; every one can be given on the command line.
struct Limits {
  int maxWidth = render::kDefaultImageLimits.maxWidth;
  int maxHeight = render::kDefaultImageLimits.maxHeight;
  std::int64_t maxPixels = render::kDefaultImageLimits.maxPixels;
  int maxSamples = 1 << 20;
  int maxMeshes = 100000;
  std::int64_t maxVertices = 20'000'000;   // over all meshes
  std::int64_t maxIndices = 60'000'000;    // over all meshes
  int maxMaterials = 4096;
  float maxEmission = 1e6f;                // per channel
  float maxCoordinate = 1e7f;              // absolute value of any position or camera coordinate
  int minUpdateIntervalMs = 200;           // timed updates come at most this often
};

struct Options {
  std::string listen = "127.0.0.1:0";
  std::string tlsCert;
  std::string tlsKey;
  std::string tokenFile;
  int maxJobs = 2;
  int threads = 0;          // per rank; 0: the cores the process may use, shared by the machine's ranks
  int maxMessageMb = 16;    // largest request accepted, in MiB (a scene comes in chunks of 4 MiB at most)
  int bandRows = 16;        // rows per band when ranks share a pass (one row of the engine's tiles)
  // A client that takes no update for this long loses its job; longer than a 4K update takes
  // over a slow link (100 MB at 100 Mbit/s: 8 s).
  int writeTimeoutMs = 20000;
  // A call that opens no job, or whose scene's next chunk does not come, for this long is ended:
  // a silent client holds nothing beyond it.
  int openTimeoutMs = 10000;
  // Under mpirun, a rank silent for this long while rank 0 waits for it fails the jobs it
  // shares. Working ranks report every 250 ms, so this is 40 reports missed (room for a loaded
  // machine), and it is well within a client's 30 s stall deadline, so the client hears why.
  int rankTimeoutMs = 10000;
  // Bytes the server as a whole may take: each job's estimated cost is reserved from it before
  // its scene is sent. ParseOptions sets the default (DefaultMemoryBudget) when none is given.
  std::int64_t maxMemory = 0;
  Limits limits;
};

// Parses argv. Returns -1 to go on, else the exit status (0 after --help, 2 on bad options)
// with what to print in `message`.
int ParseOptions(int argc, char** argv, Options& options, std::string& message);

}  // namespace korrender
