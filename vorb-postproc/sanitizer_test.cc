// Every payload of a public sanitizer's XSS test suite goes through the ingest pass; parsers
// independent of our rewriter (python3's html5lib and html.parser) then look for anything that
// could run script or escape the page in the output.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "vorb-postproc/ingest.h"

extern char** environ;

namespace vorb::postproc {
namespace {

nlohmann::json read_payloads() {
  std::ifstream in(VORB_TEST_DATA "/sanitizer/payloads.json");
  return nlohmann::json::parse(in);
}

int run_checker(const std::string& report_path) {
  const std::string script = VORB_SOURCE_DIR "/vorb-postproc/testdata/check_sanitized.py";
  std::array<char*, 4> argv = {const_cast<char*>("/usr/bin/python3"),
                               const_cast<char*>(script.c_str()),
                               const_cast<char*>(report_path.c_str()), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SanitizerCorpus, NoPayloadEscapes) {
  const nlohmann::json payloads = read_payloads();
  ASSERT_EQ(payloads.size(), 223u);

  BuildLinkIndex index;
  index.add_page("index.html", "");
  index.add_asset("x.png", "blake3:0123456789", 1, 1);
  constexpr std::array<std::string_view, 4> kHosts = {"www.youtube-nocookie.com", "www.youtube.com",
                                                      "youtube.com", "player.vimeo.com"};
  const IngestOptions options{
      .base = "/", .page = "index.html", .links = index, .frame_hosts = kHosts};

  nlohmann::json report = {{"outputs", nlohmann::json::array()},
                           {"refused", nlohmann::json::array()}};
  for (const nlohmann::json& payload : payloads) {
    const std::string title = payload.value("title", "");
    const std::string html = payload.at("payload").get<std::string>();
    try {
      const IngestOutput out = ingest_page(html, options);
      report["outputs"].push_back({{"title", title}, {"payload", html}, {"output", out.html}});
    } catch (const IngestError& e) {
      report["refused"].push_back({{"title", title}, {"error", e.detail()}});
    }
  }

  const std::string path = testing::TempDir() + "vorb_sanitizer_outputs.json";
  std::ofstream(path) << report.dump(1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::cout << "checked " << payloads.size() << " payloads through ingest_page ("
            << report["refused"].size() << " refused with IngestError)\n";
  EXPECT_EQ(run_checker(path), 0) << "see the checker's report above; outputs in " << path;
}

}  // namespace
}  // namespace vorb::postproc
