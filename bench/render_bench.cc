// The render pipeline's heavy steps next to the command-line tools that do the same work:
//   package writing   vs  tar --format=gnu -cf - . | zstd -19 -T1   (60 MB of text and images)
//   BLAKE3 of a file  vs  b3sum --num-threads 1                      (256 MB)
//   snapshot decision vs  find -L DIR -newer INDEX                    (20,000 files, no change)
// Peers run as child processes; their process start-up is part of their time, as it is for a user.
// Fixtures are generated once under $TMPDIR and removed at exit.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "vorb-base/digest.h"
#include "vorb-render/package.h"
#include "vorb-render/snapshot.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

fs::path scratch() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("vorb-bench-" + std::to_string(::getpid()));
    fs::create_directories(d);
    std::atexit([] {
      fs::remove_all(fs::temp_directory_path() / ("vorb-bench-" + std::to_string(::getpid())));
    });
    return d;
  }();
  return dir;
}

void write(const fs::path& file, const std::string& data) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << data;
}

std::string random_bytes(std::mt19937_64& rng, std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    std::uint64_t v = rng();
    std::memcpy(&s[i], &v, 8);
  }
  return s;
}

std::string prose(std::mt19937_64& rng, std::size_t n) {
  static const char* words[] = {"the",    "entropy",  "of",       "a",
                                "random", "variable", "measures", "<p>",
                                "</p>",   "section",  "figure",   "class=\"vorb-term\"",
                                "model",  "data",     "sampling", "\n"};
  std::string s;
  while (s.size() < n) {
    s += words[rng() % 16];
    s += ' ';
  }
  return s;
}

// A build directory of about 60 MB: 400 pages of about 50 KB and 160 "images" of 250 KB of
// incompressible bytes.
const fs::path& build_fixture() {
  static const fs::path dir = [] {
    fs::path d = scratch() / "build";
    std::mt19937_64 rng(7);
    for (int i = 0; i < 400; ++i) {
      write(d / "pages" / ("ch" + std::to_string(i % 20)) / ("p" + std::to_string(i) + ".html"),
            prose(rng, 50 * 1024));
    }
    for (int i = 0; i < 160; ++i) {
      write(d / "assets" / ("img" + std::to_string(i) + ".png"), random_bytes(rng, 250 * 1024));
    }
    write(d / "manifest.json", prose(rng, 100 * 1024));
    return d;
  }();
  return dir;
}

const fs::path& big_file() {
  static const fs::path file = [] {
    fs::path f = scratch() / "big.bin";
    std::mt19937_64 rng(11);
    write(f, random_bytes(rng, 256u << 20));
    return f;
  }();
  return file;
}

// 20,000 files in 200 directories, with its copy already in step.
const fs::path& project_fixture() {
  static const fs::path dir = [] {
    fs::path d = scratch() / "project";
    for (int i = 0; i < 20000; ++i) {
      write(d / ("dir" + std::to_string(i % 200)) / ("f" + std::to_string(i) + ".qmd"), "x");
    }
    vorb::render::sync_snapshot(d, scratch() / "copy");
    return d;
  }();
  return dir;
}

// Runs argv[0] (found on PATH); with `then` set, pipes the first's output into the second. Output
// goes to /dev/null.
void run(std::vector<std::string> first, std::vector<std::string> then = {},
         const fs::path& cwd = {}) {
  auto argv_of = [](std::vector<std::string>& args) {
    std::vector<char*> v;
    for (auto& a : args) v.push_back(a.data());
    v.push_back(nullptr);
    return v;
  };
  int null = ::open("/dev/null", O_WRONLY);
  int pipefd[2] = {-1, -1};
  if (!then.empty() && ::pipe(pipefd) != 0) std::abort();
  std::string old = fs::current_path();
  if (!cwd.empty()) fs::current_path(cwd);
  posix_spawn_file_actions_t a1, a2;
  posix_spawn_file_actions_init(&a1);
  posix_spawn_file_actions_adddup2(&a1, then.empty() ? null : pipefd[1], 1);
  if (!then.empty()) posix_spawn_file_actions_addclose(&a1, pipefd[0]);
  auto v1 = argv_of(first);
  pid_t p1, p2 = -1;
  if (posix_spawnp(&p1, v1[0], &a1, nullptr, v1.data(), environ) != 0) std::abort();
  if (!then.empty()) {
    posix_spawn_file_actions_init(&a2);
    posix_spawn_file_actions_adddup2(&a2, pipefd[0], 0);
    posix_spawn_file_actions_adddup2(&a2, null, 1);
    posix_spawn_file_actions_addclose(&a2, pipefd[1]);
    auto v2 = argv_of(then);
    if (posix_spawnp(&p2, v2[0], &a2, nullptr, v2.data(), environ) != 0) std::abort();
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    posix_spawn_file_actions_destroy(&a2);
  }
  posix_spawn_file_actions_destroy(&a1);
  if (!cwd.empty()) fs::current_path(old);
  ::waitpid(p1, nullptr, 0);
  if (p2 > 0) ::waitpid(p2, nullptr, 0);
  ::close(null);
}

void BM_WriteBuildPackage(benchmark::State& state) {
  const fs::path& build = build_fixture();
  for (auto _ : state) {
    benchmark::DoNotOptimize(vorb::render::write_build_package(build, scratch() / "build.tar.zst"));
  }
}
BENCHMARK(BM_WriteBuildPackage)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_TarZstdCli(benchmark::State& state) {
  const fs::path& build = build_fixture();
  for (auto _ : state) {
    run({"tar", "--format=gnu", "-cf", "-", "."}, {"zstd", "-19", "-T1", "-q", "-c"}, build);
  }
}
BENCHMARK(BM_TarZstdCli)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_Blake3File(benchmark::State& state) {
  const fs::path& file = big_file();
  for (auto _ : state) benchmark::DoNotOptimize(vorb::base::blake3_file_hex(file));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (256 << 20));
}
BENCHMARK(BM_Blake3File)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_B3sumCli(benchmark::State& state) {
  const fs::path& file = big_file();
  for (auto _ : state) run({"b3sum", "--num-threads", "1", file.string()});
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (256 << 20));
}
BENCHMARK(BM_B3sumCli)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlanSnapshotSyncNoChange(benchmark::State& state) {
  const fs::path& project = project_fixture();
  for (auto _ : state) {
    auto changes = vorb::render::plan_snapshot_sync(project, scratch() / "copy");
    if (!changes.empty()) state.SkipWithError("the copy is not in step");
  }
}
BENCHMARK(BM_PlanSnapshotSyncNoChange)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FindNewerCli(benchmark::State& state) {
  const fs::path& project = project_fixture();
  std::string index = (scratch() / "copy/.vorb/snapshot").string();
  for (auto _ : state) run({"find", "-L", project.string(), "-newer", index});
}
BENCHMARK(BM_FindNewerCli)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
