#include "vorb-render/yaml_tree.h"

#include <gtest/gtest.h>

#include <string>

namespace vorb::render {
namespace {

std::string error_of(const std::string& text) {
  try {
    parse_yaml_document(text);
  } catch (const base::ChainedError& e) {
    return e.display();
  }
  return "no error";
}

std::string flow(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

std::string block(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += std::string(i * 2, ' ') + "k:\n";
  return text + std::string(levels * 2, ' ') + "v\n";
}

// The tree is built and freed recursively: nesting past the limit is refused before it can
// exhaust the stack, in flow and in block style.
TEST(YamlTree, NestingIsLimited) {
  EXPECT_EQ(error_of(flow(128)), "no error");
  EXPECT_EQ(error_of(block(128)), "no error");
  EXPECT_EQ(error_of(flow(129)), "nesting deeper than 128 levels at line 1 column 129");
  EXPECT_EQ(error_of(block(129)), "nesting deeper than 128 levels at line 129 column 257");
  EXPECT_EQ(error_of("a:\n  definition: " + flow(20000)),
            "nesting deeper than 128 levels at line 2 column 141");
  EXPECT_EQ(error_of("- &a " + flow(100) + "\n- [*a, *a]\n"), "no error");  // aliases add no depth
}

}  // namespace
}  // namespace vorb::render
