#pragma once

// The timing that bench/paired_runs.py --self-timed reads from a benchmark program: the CPU time
// (user + system of the whole process, all threads, and of the children it waited for) and the
// wall-clock time of a piece of work, printed as "CPU_SECONDS WALL_SECONDS" on a line of standard
// output. What the program does before it (start-up, reading its inputs) is left out.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>

namespace vorb::bench {

inline double process_cpu_seconds() {
  double total = 0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage u{};
    getrusage(who, &u);
    total += static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
             1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
  }
  return total;
}

// Runs `work` and prints its CPU and wall-clock seconds.
template <typename Work>
void print_self_timed(Work&& work) {
  const double cpu = process_cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  work();
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  std::printf("%.6f %.6f\n", process_cpu_seconds() - cpu, wall.count());
}

}  // namespace vorb::bench
