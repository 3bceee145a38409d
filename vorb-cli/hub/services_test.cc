#include "vorb-cli/hub/services.h"

#include <gtest/gtest.h>

namespace vorb::cli {
namespace {

// The host that may name the netrc entry is the one the URL parser finds in the MLflow URL (lower
// case, without port); anything else, a URL without a host included, names another host.
TEST(MlflowHost, OnlyTheHostOfTheMlflowUrlItself) {
  struct Case {
    const char* url;
    const char* host;
    bool fits;
  };
  for (const Case& c : std::vector<Case>{
           {"https://m.test", "m.test", true},
           {"https://M.Test:8443/mlflow/", "m.test", true},
           {"http://127.0.0.1:5000/", "127.0.0.1", true},
           {"https://m.test", "github.com", false},
           {"https://m.test", "M.test", false},
           {"https://m.test.evil.example/", "m.test", false},
           {"not a url", "not a url", false},
           {"file:///etc/passwd", "", false},
       }) {
    EXPECT_EQ(!mlflow_host_mismatch(c.url, c.host), c.fits) << c.url << " " << c.host;
  }
  EXPECT_EQ(mlflow_host_mismatch("https://m.test", "github.com\n"),
            "the hub's MLflow host \"github.com\\n\" is not the host of its MLflow URL "
            "\"https://m.test\"");
}

}  // namespace
}  // namespace vorb::cli
