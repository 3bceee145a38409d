// One side of bench/render_bench.sh, which sets the render pipeline's heavy steps beside the
// command-line tools that do the same work, in paired runs of whole processes:
//   render_bench --side fixtures DIR        writes the inputs below into DIR
//   render_bench --side package BUILD OUT   package writing (peer: tar | zstd -19 -T1, then b3sum
//                                           of the package, as the writer returns its digest)
//   render_bench --side blake3 FILE         BLAKE3 of a file (peer: b3sum --num-threads 1)
//   render_bench --side plan PROJECT COPY   snapshot decision (peer: find -L PROJECT -newer INDEX)
#include <cstdio>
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

namespace {

namespace fs = std::filesystem;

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

// A build directory of about 2 MB: 20 pages of about 50 KB of text and 4 "images" of 250 KB of
// incompressible bytes (zstd at level 19 spends about a second a megabyte of text).
void write_build(const fs::path& d) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20; ++i) {
    write(d / "pages" / ("ch" + std::to_string(i % 5)) / ("p" + std::to_string(i) + ".html"),
          prose(rng, 50 * 1024));
  }
  for (int i = 0; i < 4; ++i) {
    write(d / "assets" / ("img" + std::to_string(i) + ".png"), random_bytes(rng, 250 * 1024));
  }
  write(d / "manifest.json", prose(rng, 20 * 1024));
}

// 20,000 files in 200 directories, and its copy in step.
void write_project(const fs::path& d, const fs::path& copy) {
  for (int i = 0; i < 20000; ++i) {
    write(d / ("dir" + std::to_string(i % 200)) / ("f" + std::to_string(i) + ".qmd"), "x");
  }
  vorb::render::sync_snapshot(d, copy);
}

int run_side(const std::vector<std::string>& args) {
  const std::string& what = args.at(0);
  if (what == "fixtures" && args.size() == 2) {
    const fs::path dir = args[1];
    write_build(dir / "build");
    std::mt19937_64 rng(11);
    write(dir / "big.bin", random_bytes(rng, 256u << 20));
    write_project(dir / "project", dir / "copy");
  } else if (what == "package" && args.size() == 3) {
    std::puts(vorb::render::write_build_package(args[1], args[2]).c_str());
  } else if (what == "blake3" && args.size() == 2) {
    std::puts(vorb::base::blake3_file_hex(args[1]).c_str());
  } else if (what == "plan" && args.size() == 3) {
    auto changes = vorb::render::plan_snapshot_sync(args[1], args[2]);
    if (!changes.empty()) {
      std::fputs("render_bench: the copy is not in step\n", stderr);
      return 1;
    }
  } else {
    std::fputs("render_bench: unknown side; see bench/render_bench.sh\n", stderr);
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || std::string(argv[1]) != "--side") {
    std::puts(
        "render_bench: one side of bench/render_bench.sh, which sets the render pipeline's "
        "steps beside tar | zstd, b3sum and find in paired runs; run that script");
    return 0;
  }
  try {
    return run_side(std::vector<std::string>(argv + 2, argv + argc));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "render_bench: %s\n", e.what());
    return 1;
  }
}
