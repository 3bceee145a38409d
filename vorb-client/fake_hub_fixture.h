#pragma once

// For tests: the fake hub of tests/hub/ running in a scratch directory for the life of the object.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "vorb-base/test_dir.h"

namespace vorb::client {

class FakeHub {
 public:
  FakeHub() : dir_("fake-hub") {
    std::string script = std::string(VORB_SOURCE_DIR) + "/tests/hub/fake_hub.py";
    std::string state = dir_.path().string();
    std::vector<char*> argv{const_cast<char*>("/usr/bin/python3"), script.data(), state.data(),
                            nullptr};
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    for (int i = 0; i < 200 && pid_ > 0; ++i) {
      std::ifstream port(dir_ / "port");
      if (port >> port_) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~FakeHub() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  FakeHub(const FakeHub&) = delete;
  FakeHub& operator=(const FakeHub&) = delete;

  bool running() const { return port_ != 0; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }

  // Replaces the scripted answers (a JSON list of rules, tests/hub/README.md).
  void script(const std::string& rules) const {
    std::ofstream(dir_ / "script.json.tmp") << rules;
    std::filesystem::rename(dir_ / "script.json.tmp", dir_ / "script.json");
  }

  // The requests recorded so far, in arrival order.
  std::vector<nlohmann::json> requests() const {
    std::vector<nlohmann::json> all;
    std::ifstream in(dir_ / "requests.jsonl");
    for (std::string line; std::getline(in, line);) all.push_back(nlohmann::json::parse(line));
    return all;
  }

 private:
  base::TestDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace vorb::client
