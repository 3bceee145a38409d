// Every payload of a public sanitizer's XSS test suite goes through the ingest pass; parsers
// independent of our rewriter (python3's html5lib and html.parser) then look for anything that
// could run script or escape the page in the output.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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

// Runs each (title, page) through ingest_page and the pages it writes through the checker;
// answers the checker's exit status.
int check_pages(const std::vector<std::pair<std::string, std::string>>& pages,
                const std::string& report_name) {
  BuildLinkIndex index;
  index.add_page("index.html", "");
  index.add_asset("x.png", "blake3:0123456789", 1, 1);
  constexpr std::array<std::string_view, 4> kHosts = {"www.youtube-nocookie.com", "www.youtube.com",
                                                      "youtube.com", "player.vimeo.com"};
  const IngestOptions options{
      .base = "/", .page = "index.html", .links = index, .frame_hosts = kHosts};

  nlohmann::json report = {{"outputs", nlohmann::json::array()},
                           {"refused", nlohmann::json::array()}};
  for (const auto& [title, html] : pages) {
    try {
      const IngestOutput out = ingest_page(html, options);
      report["outputs"].push_back({{"title", title}, {"payload", html}, {"output", out.html}});
    } catch (const IngestError& e) {
      report["refused"].push_back({{"title", title}, {"error", e.detail()}});
    }
  }

  // The checker reads a file of this run's own; the report takes its fixed name (which the
  // browser check looks for) only once judged, so suites running at once never read each other's
  // half-written report.
  const std::string path = testing::TempDir() + report_name;
  const std::string own = path + "." + std::to_string(::getpid());
  std::ofstream(own) << report.dump(1, ' ', false, nlohmann::json::error_handler_t::replace);
  const int status = run_checker(own);
  std::rename(own.c_str(), path.c_str());
  std::cout << "checked " << pages.size() << " pages through ingest_page ("
            << report["refused"].size() << " refused with IngestError); outputs in " << path
            << "\n";
  return status;
}

TEST(SanitizerCorpus, NoPayloadEscapes) {
  const nlohmann::json payloads = read_payloads();
  ASSERT_EQ(payloads.size(), 223u);
  std::vector<std::pair<std::string, std::string>> pages;
  for (const nlohmann::json& payload : payloads) {
    pages.emplace_back(payload.value("title", ""), payload.at("payload").get<std::string>());
  }
  EXPECT_EQ(check_pages(pages, "vorb_sanitizer_outputs.json"), 0) << "see the checker's report";
}

// Pages where a simpler model of the tree than the browser's let script through: tables closing
// foreign content, integration points, and a removed form that no longer stops an end tag.
TEST(SanitizerParse, TreeConstructionCasesRunNothing) {
  const std::string img = "<img src=x onerror=alert(1)>";
  const std::string cdata = "<![CDATA[>" + img + "]]>";
  const std::string noembed = "<noembed><b title=\"</noembed>" + img + "\"></noembed>";
  const std::vector<std::string> cases = {
      "<table><td><svg></tr>" + cdata,
      "<table><td><math></tbody>" + noembed,
      "<table><svg><desc><td></td>" + cdata,
      "<x><form><svg></x>" + cdata,
      // Variants: other table parts, nested tables, other integration points.
      "<table><tr><td><svg></td>" + cdata,
      "<table><caption><svg></caption>" + cdata,
      "<table><caption><math><td>" + noembed,
      "<table><tbody><tr><td><svg></tbody>" + cdata,
      "<table><td><table><td><svg></table>" + cdata,
      "<table><td><svg></table>" + cdata,
      "<table><math><mi><td></td>" + cdata,
      "<table><math><mtext><tr>" + cdata,
      "<table><svg><foreignObject><td>" + noembed,
      "<table><td><svg><desc></td>" + noembed,
      "<table><colgroup><svg>" + cdata,
      "<p><form><math></p>" + noembed,
      "<span><form><svg></span>" + cdata,
      "<div><form><math></div><noembed><b title=\"</noembed>" + img + "\">",
      "<form><svg></form>" + cdata,
      "<b><form><svg></b>" + cdata,
      "<svg><style><b title=\"</style>" + img + "\">",
      "<math><mtext><table><td><svg></td>" + cdata,
      "<template><td><svg></td>" + cdata,
  };
  std::vector<std::pair<std::string, std::string>> pages;
  for (const std::string& c : cases) pages.emplace_back(c, c);
  EXPECT_EQ(check_pages(pages, "vorb_tree_cases.json"), 0) << "see the checker's report";
}

// Fragments from a grammar of risky shapes, each with probes that become a live image or script
// under a parse other than the one the pass judged.
std::vector<std::pair<std::string, std::string>> generated_fragments(unsigned seed, int count) {
  static const std::vector<std::string> shapes = {
      "<table>",
      "<table><tr>",
      "<table><td>",
      "<table><caption>",
      "<table><tbody>",
      "<table><colgroup>",
      "<tr>",
      "<td>",
      "<th>",
      "<caption>",
      "<tbody>",
      "<thead>",
      "<col>",
      "<colgroup>",
      "</table>",
      "</tr>",
      "</td>",
      "</tbody>",
      "</caption>",
      "</colgroup>",
      "</th>",
      "<svg>",
      "<math>",
      "<svg><desc>",
      "<svg><foreignObject>",
      "<svg><title>",
      "<math><mi>",
      "<math><mtext>",
      "<math><annotation-xml encoding=\"text/html\">",
      "<math><annotation-xml>",
      "<mglyph>",
      "</svg>",
      "</math>",
      "</desc>",
      "</mi>",
      "<path/>",
      "<p>",
      "</p>",
      "<br>",
      "</br>",
      "<font color=red>",
      "<b>",
      "<i>",
      "</b>",
      "</i>",
      "<a href=\"#x\">",
      "</a>",
      "<nobr>",
      "</nobr>",
      "<div>",
      "</div>",
      "<x>",
      "</x>",
      "<span>",
      "</span>",
      "<style>",
      "<xmp>",
      "<noembed>",
      "<noframes>",
      "<iframe>",
      "<textarea>",
      "<title>",
      "<noscript>",
      "</style>",
      "</xmp>",
      "</noembed>",
      "</noframes>",
      "</iframe>",
      "</textarea>",
      "</title>",
      "</noscript>",
      "<select>",
      "<option>",
      "<optgroup>",
      "</select>",
      "</option>",
      "<template>",
      "</template>",
      "<form>",
      "</form>",
      "<form><svg>",
      "<!--x-->",
      "<li>",
      "<dd>",
      "<button>",
      "<object>",
      "</object>",
      "<frameset>",
      "t",
      " ",
  };
  static const std::vector<std::string> probes = {
      "<![CDATA[><img src=x onerror=alert(1)>]]>",
      "<![CDATA[</style><img src=x onerror=alert(1)>]]>",
      "<b title=\"</style><img src=x onerror=alert(1)>\">",
      "<b title=\"</noembed><img src=x onerror=alert(1)>\">",
      "<b title=\"</xmp><img src=x onerror=alert(1)>\">",
      "<b title=\"</textarea><img src=x onerror=alert(1)>\">",
      "<b title=\"</title><img src=x onerror=alert(1)>\">",
      "<b title=\"</noscript><img src=x onerror=alert(1)>\">",
      "<b title='</iframe><img src=x onerror=alert(1)>'>",
      "<!--</style><img src=x onerror=alert(1)>-->",
      "<style><img src=x onerror=alert(1)></style>",
      "<noscript><img src=x onerror=alert(1)></noscript>",
      "<a href=\"javascript:alert(1)\">x</a>",
      "<svg><script>alert(1)</script></svg>",
      "<math><style><img src=x onerror=alert(1)></style></math>",
      "<!DOCTYPE x \"</style><img src=x onerror=alert(1)>\">",
      "<img src=x onerror=alert(1)>",
      // A "<" whose markup the pass removes must not start a tag with what follows.
      "<<!--x-->img src=x onerror=alert(1)>",
      "<</x>img src=x onerror=alert(1)>",
      "<<style></style>img src=x onerror=alert(1)>",
  };
  std::mt19937 random(seed);
  auto pick = [&](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
  };
  std::vector<std::pair<std::string, std::string>> pages;
  for (int n = 0; n < count; ++n) {
    std::string page;
    const int length = std::uniform_int_distribution<int>(3, 10)(random);
    for (int k = 0; k < length; ++k) {
      page += std::uniform_int_distribution<int>(0, 3)(random) == 0 ? pick(probes) : pick(shapes);
    }
    page += pick(probes);
    pages.emplace_back("generated " + std::to_string(n), page);
  }
  return pages;
}

TEST(SanitizerParse, GeneratedFragmentsRunNothing) {
  EXPECT_EQ(check_pages(generated_fragments(14, 3000), "vorb_generated_fragments.json"), 0)
      << "see the checker's report";
}

// Fragments from a grammar of the shapes that move a page out of its article: end tags of every
// element the site's views write around a page, elements left open (tables in hidden cells,
// select, marquee, caption, template, formatting elements, foreign content, text elements), and
// what reopens formatting elements. Put inside the site's document, each must stay inside the
// article's body (the checker parses it there).
std::vector<std::pair<std::string, std::string>> generated_structures(unsigned seed, int count) {
  static const std::vector<std::string> shapes = {
      "</div>", "</article>", "</main>", "</body>", "</html>", "</aside>", "</nav>", "</header>",
      "</footer>", "</section>", "</ul>", "</li>", "</ol>", "</span>", "</p>", "</a>", "</b>",
      "</details>", "</summary>", "</label>", "</h1>", "</h2>", "</form>", "</template>",
      "</select>", "</option>", "</table>", "</td>", "</tr>", "</caption>", "</svg>", "</math>",
      "</marquee>", "</object>", "</button>", "</dl>", "</dd>", "<div>", "<article>", "<main>",
      "<aside>", "<nav>", "<header>", "<footer>", "<section>", "<ul>", "<li>", "<ol>", "<span>",
      "<p>", "<a href=\"#x\">", "<b>", "<i>", "<nobr>", "<details open>", "<summary>", "<label>",
      "<h2>", "<form>", "<template>", "<select>", "<option>", "<optgroup>", "<table>", "<tr>",
      "<td style=\"display:none\">", "<th>", "<caption>", "<colgroup>", "<col>", "<tbody>",
      "<svg>", "<svg><g>", "<math><mi>", "<svg><foreignObject>", "<marquee>", "<object>",
      "<button>", "<dl>", "<dt>", "<dd>", "<pre>", "<textarea>", "<title>", "<xmp>",
      "<noscript>", "<font color=red>", "<ruby><rt>", "<hr>", "<br>", "</br>", "<dialog open>",
      "<div class=\"vorb-mobile-bar\">", "<a class=\"vorb-toc-button\" href=\"#vorb-toc\">",
      "<aside id=\"vorb-toc\" class=\"vorb-toc-panel\">", "<header class=\"vorb-header\">", "t",
      " ", "<!--c-->", "<!-- open", "<![CDATA[c"};
  std::mt19937 random(seed);
  auto pick = [&] {
    return shapes[std::uniform_int_distribution<std::size_t>(0, shapes.size() - 1)(random)];
  };
  std::vector<std::pair<std::string, std::string>> pages;
  for (int n = 0; n < count; ++n) {
    std::string page;
    const int length = std::uniform_int_distribution<int>(2, 12)(random);
    for (int k = 0; k < length; ++k) page += pick();
    pages.emplace_back("structure " + std::to_string(n), page);
  }
  return pages;
}

TEST(SanitizerBalance, GeneratedStructuresStayInsideTheArticle) {
  EXPECT_EQ(check_pages(generated_structures(47, 2000), "vorb_generated_structures.json"), 0)
      << "see the checker's report";
}

}  // namespace
}  // namespace vorb::postproc
