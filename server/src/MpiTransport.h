// korrender as an MPI job: rank 0 serves clients and leads, every rank renders its rows.
#pragma once

#include "Cluster.h"

#include <memory>

namespace korrender {

// True when the process was started by an MPI launcher.
bool LaunchedByMpi();

struct MpiWorld {
  int rank = 0;
  int ranks = 1;
  int ranksOnThisMachine = 1;
};

// Initialises MPI (only the main thread makes MPI calls); false when it cannot.
bool InitMpi(int& argc, char**& argv, MpiWorld& world);
void FinalizeMpi();

// Rank 0's cluster; its Serve runs the collective steps, its stop tells every rank to quit.
std::unique_ptr<Cluster> MakeMpiCluster(const MpiWorld& world, int threads, int bandRows);

// The loop of ranks above 0: follows rank 0's steps until it says quit; returns the exit status.
int RunMpiWorker(const MpiWorld& world, int threads, int bandRows);

}  // namespace korrender
