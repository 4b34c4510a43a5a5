// korrender as an MPI job: rank 0 serves clients and leads, every rank renders its rows.
#pragma once

#include "Cluster.h"

#include <chrono>
#include <memory>
#include <vector>

namespace korrender {

// True when the process was started by an MPI launcher.
bool LaunchedByMpi();

struct MpiWorld {
  int rank = 0;
  int ranks = 1;
  int ranksOnThisMachine = 1;
  // On rank 0: each rank's process id, and whether it runs on rank 0's machine.
  std::vector<int> pids;
  std::vector<bool> besideRankZero;
};

// Initialises MPI (only the main thread makes MPI calls); false when it cannot.
bool InitMpi(int& argc, char**& argv, MpiWorld& world);
void FinalizeMpi();

// Rank 0's cluster; its Serve thread makes every MPI call of rank 0, none of them blocking, and
// fails the renders of ranks silent for `rankTimeout`; its stop tells every rank to quit.
std::unique_ptr<Cluster> MakeMpiCluster(const MpiWorld& world, int threads, int bandRows,
                                        std::chrono::milliseconds rankTimeout);

// The loop of ranks above 0: follows rank 0's steps until it says quit; returns the exit status.
int RunMpiWorker(const MpiWorld& world, int threads, int bandRows);

}  // namespace korrender
